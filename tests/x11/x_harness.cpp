/*
 * Runs the X side of the tests. It starts Xvfb, or Xephyr hosted on Xvfb for two heads, plus an
 * optional window manager, all as quiet helper processes, and runs the program under test in its
 * own process group with its stderr in a file. Window queries go through without_x_error, which
 * relies on the counting handler that virtual_display installs before opening its connection, so a
 * window that vanished gives an empty answer instead of ending the test. Pixels grabbed from a
 * window are scaled back to the text picture and read as text by matching each cell against the
 * CP437 glyph table. Keys are faked through XTest, and process figures come from /proc.
 */
#include "tests/x11/x_harness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xinerama.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "runtime/x11/cp437_font.h"

namespace flagpatch::xtest {
namespace {

// The pause between polls in wait_until and holds_for, so a condition is seen at most about this
// long after it changes.
constexpr milliseconds POLL_INTERVAL{5};
// The user and group id that an unprivileged run switches to in program_run's child.
constexpr uid_t NOBODY = 65534;
// screen_ink counts a pixel as ink only when each of red, green and blue is above this value.
constexpr int LIGHT_GREY_HALF = 85;
// How long press_keys waits, with the server grabbed, for the window's own copy of the first key's
// release.
constexpr milliseconds KEY_DELIVERY_DEADLINE{5000};
// The text screen's picture: 80x25 cells of 8x16 pixels.
constexpr int PICTURE_WIDTH = 80 * GLYPH_WIDTH;
constexpr int PICTURE_HEIGHT = 25 * GLYPH_HEIGHT;

// Xlib reports protocol errors through one process-wide handler; a window
// that vanished between two requests is normal here, so errors are only
// counted.
int g_x_errors = 0;
// Returning instead of exiting keeps the process alive; each error adds one, whatever request
// caused it.
int count_x_error(Display*, XErrorEvent*) {
  ++g_x_errors;
  return 0;
}

// Runs `request` and tells whether the server answered it without an error.
bool without_x_error(Display* display, const std::function<void()>& request) {
  // The first sync makes the server answer every earlier request, so their errors are counted
  // before `before` is taken and are not blamed on `request`.
  XSync(display, False);
  const int before = g_x_errors;
  request();
  // Errors arrive asynchronously; this second sync makes the server answer `request` and run the
  // handler for any error before the comparison.
  XSync(display, False);
  return g_x_errors == before;
}

[[noreturn]] void fail(const std::string& what) {
  // Appends the text of the current errno, so it must be called straight after the failing system
  // call.
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Kills the whole group through the negative pid, then the process itself even if it is no longer
// in that group, and blocks in waitpid until it is reaped so no zombie stays.
void kill_group_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Reads the display number an X server writes to its -displayfd pipe, one byte at a time up to the
// newline, for at most GENEROUS_DEADLINE; an empty result means no full number came.
std::string read_display_number(int fd) {
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + GENEROUS_DEADLINE;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    // Polls in 100 ms slices so the deadline is checked even while the server writes nothing.
    if (::poll(&ready, 1, 100) <= 0) continue;
    char c = 0;
    // End of file, because the server closed the pipe or died, or a read error gives up; the
    // partial number is dropped.
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') return number;
    number += c;
  }
  return {};
}

}  // namespace

// Reads up to 4096 32-bit units of the named property without deleting it; it returns nothing when
// the window is gone, the property is unset or its type differs from `type`.
std::optional<property_value> read_property(Display* display, Window window, const char* name,
                                            Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  // Any value but Success leaves the result empty.
  int status = BadWindow;
  without_x_error(display, [&] {
    // XInternAtom with False creates the atom if it is new, so an unknown name simply finds no
    // property.
    status = XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False,
                                type, &actual, &format, &count, &left, &data);
  });
  std::optional<property_value> value;
  // `actual` is None when the property does not exist, and on a type mismatch Xlib reports the
  // real type with no data, so the type is compared as well.
  if (status == Success && actual != None && (type == AnyPropertyType || actual == type)) {
    value = property_value{actual, format, {}, {}};
    // Format 8 keeps `count` bytes as a string; format 16 leaves both bytes and items empty.
    if (format == 8) value->bytes.assign(reinterpret_cast<const char*>(data), count);
    // Xlib hands 32-bit items over as longs.
    if (format == 32) {
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      value->items.assign(items, items + count);
    }
  }
  // Freed on every path, including a type mismatch.
  if (data != nullptr) XFree(data);
  return value;
}

// Polls `done` until it is true or the deadline passes; the final check after the deadline gives a
// condition that turned true during the last sleep one more chance.
bool wait_until(const std::function<bool()>& done, milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
  return true;
}

// Unlike wait_until, requires `holds` to stay true at every poll through `period` and once more at
// the end; a single false returns false at once.
bool holds_for(const std::function<bool()>& holds, milliseconds period) {
  const auto end = std::chrono::steady_clock::now() + period;
  while (std::chrono::steady_clock::now() < end) {
    if (!holds()) return false;
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
  return holds();
}

// ---- virtual_display -----------------------------------------------------

namespace {

// The Xvfb screen that hosts Xephyr in the two-monitor setup, wide enough for two HEAD_SIZE heads
// side by side.
constexpr char HOST_SCREEN[] = "3840x1080x24";
// Size of each of Xephyr's two screens, joined by +xinerama into one display with two heads.
constexpr char HEAD_SIZE[] = "1920x1080";
// How long stop_helper waits after SIGTERM before it kills the whole group.
constexpr milliseconds STOP_DEADLINE{5000};

// openbox with one desktop and otherwise its defaults; no session manager,
// no autostart.
constexpr char OPENBOX_CONFIG[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <desktops><number>1</number></desktops>
</openbox_config>
)";

// One variable that start_helper sets in the child before exec, replacing any inherited value of
// that name.
struct environment_entry {
  const char* name;
  std::string value;
};

// Starts a helper process in a process group of its own, quiet, ended with
// the test process. `environment` is added to the test's own.
pid_t start_helper(std::vector<std::string> words,
                   const std::vector<environment_entry>& environment) {
  // argv points into `words`, which is taken by value, so the pointers stay valid in the child
  // until exec.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  // fail throws in the test process; past the next line only the child runs.
  if (pid < 0) fail("fork");
  if (pid > 0) return pid;
  ::setpgid(0, 0);
  // A test process that dies leaves no helper behind.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Standard input, output and error all go to /dev/null, so a chatty server or window manager
  // does not mix into the test's output.
  const int quiet = ::open("/dev/null", O_RDWR);
  ::dup2(quiet, 0);
  ::dup2(quiet, 1);
  ::dup2(quiet, 2);
  // Set after fork, so the test process's own environment is left as it was.
  for (const auto& entry : environment) ::setenv(entry.name, entry.value.c_str(), 1);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// SIGTERM first; SIGKILL for the whole group when it does not end soon.
void stop_helper(pid_t pid) {
  // A pid of zero or below means the helper never started or was already stopped, so nothing is
  // signalled.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // Polls with WNOHANG, so a helper that ignores SIGTERM cannot hold up teardown beyond
  // STOP_DEADLINE.
  const bool ended =
      wait_until([pid] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, STOP_DEADLINE);
  if (!ended) kill_group_and_reap(pid);
}

// Starts an X server that picks a free display and names it through
// -displayfd; returns the display's name and sets `pid`.
std::string start_server(std::vector<std::string> words,
                         const std::vector<environment_entry>& environment, pid_t& pid) {
  // The server writes its display number into ready[1] once it is ready for clients; the test
  // reads it from ready[0].
  int ready[2];
  if (::pipe(ready) != 0) fail("pipe");
  // Only the write end goes to the server.
  ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
  // The option goes right after the server's name: {"Xvfb", "-screen", ...} becomes {"Xvfb",
  // "-displayfd", "7", "-screen", ...} when the write end is descriptor 7.
  words.insert(words.begin() + 1, {"-displayfd", std::to_string(ready[1])});
  // Copied before `words` is moved away, for the error message.
  const std::string server = words.front();
  pid = start_helper(std::move(words), environment);
  ::close(ready[1]);
  // The parent's write end is already closed, so this read sees end of file and stops early if the
  // server dies without naming a display.
  const std::string number = read_display_number(ready[0]);
  ::close(ready[0]);
  // With no number the server is killed and `pid` is reset to -1, so stop_all does not try to stop
  // it again.
  if (number.empty()) {
    kill_group_and_reap(pid);
    pid = -1;
    throw std::runtime_error(server + " did not report a display");
  }
  // A reported 99 gives ":99".
  return ":" + number;
}

// A WINDOW property that holds exactly one id; any other count gives nothing.
std::optional<Window> window_property(Display* display, Window window, const char* name) {
  const auto value = read_property(display, window, name, XA_WINDOW);
  if (!value || value->items.size() != 1) return std::nullopt;
  return static_cast<Window>(value->items.front());
}

// A window manager that follows EWMH names a live window of its own on the
// root window, and that window names itself; openbox sets it once it holds
// the root window's redirection.
bool window_manager_ready(Display* display) {
  const auto check =
      window_property(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK");
  // The second read must name the same window, so a root property left behind by a window manager
  // whose check window has gone does not count as ready.
  return check && window_property(display, *check, "_NET_SUPPORTING_WM_CHECK") == check;
}

}  // namespace

virtual_display::virtual_display() : virtual_display(display_setup{}) {}

// Starts the server or servers, installs the counting handler, opens the test's own connection and
// then the optional window manager, in that order; the readiness check for the window manager
// needs the connection.
virtual_display::virtual_display(const display_setup& setup) {
  try {
    // An Xvfb host carries an Xephyr server whose two screens become two Xinerama heads;
    // host_server_ keeps the Xvfb so stop_all can end it after Xephyr.
    if (setup.two_monitors) {
      const std::string host =
          start_server({"Xvfb", "-screen", "0", HOST_SCREEN, "-nolisten", "tcp"}, {}, host_server_);
      // Its own keyboard and pointer, not the host's; a window on the host
      // for each head.
      name_ = start_server({"Xephyr", "-screen", HEAD_SIZE, "-screen", HEAD_SIZE, "+xinerama",
                            "-no-host-grab", "-nolisten", "tcp"},
                           {{"DISPLAY", host}}, server_);
    } else {
      // A 1024 by 768 setup gives "1024x768x24", a screen of depth 24.
      const std::string screen =
          std::to_string(setup.screen_width) + "x" + std::to_string(setup.screen_height) + "x24";
      name_ = start_server({"Xvfb", "-screen", "0", screen, "-nolisten", "tcp"}, {}, server_);
    }
    // Installed before any connection is opened, so an error on the test's own connection is
    // counted instead of ending the process.
    XSetErrorHandler(count_x_error);
    connection_ = XOpenDisplay(name_.c_str());
    if (connection_ == nullptr) throw std::runtime_error("cannot connect to " + name_);
    if (setup.window_manager) start_window_manager();
  } catch (...) {
    // A constructor that throws runs no destructor, so whatever was started so far is stopped here
    // before the exception goes on.
    stop_all();
    throw;
  }
}

// Closes the test's connection before the server goes, then kills the server's group at once
// without SIGTERM; the window manager and any host server keep running until stop_all.
void virtual_display::kill_server() {
  if (connection_ != nullptr) XCloseDisplay(connection_);
  connection_ = nullptr;
  if (server_ > 0) kill_group_and_reap(server_);
  server_ = -1;
}

void virtual_display::start_window_manager() {
  // A fresh folder for each display holds the config and whatever the window manager writes;
  // stop_all removes it.
  std::string pattern = (std::filesystem::temp_directory_path() / "flagpatch-wm-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  window_manager_folder_ = pattern;
  const std::string config = window_manager_folder_ + "/rc.xml";
  write_file(config, OPENBOX_CONFIG);
  // FLAGPATCH_TEST_WINDOW_MANAGER names another window manager to try the
  // desktop tests under by hand (e.g. "icewm"); openbox otherwise.
  std::vector<std::string> command{"openbox", "--sm-disable", "--config-file", config};
  // The variable replaces the whole command, config and flags included, split at blanks.
  if (const char* other = std::getenv("FLAGPATCH_TEST_WINDOW_MANAGER")) {
    std::istringstream words(other);
    command.assign(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
  }
  // Whatever it keeps of its own goes into the folder, not the user's home.
  window_manager_ = start_helper(command, {{"DISPLAY", name_},
                                           {"HOME", window_manager_folder_},
                                           {"XDG_CONFIG_HOME", window_manager_folder_},
                                           {"XDG_CACHE_HOME", window_manager_folder_},
                                           {"XDG_DATA_HOME", window_manager_folder_}});
  // Waits until the window manager either exits or announces itself, recording which.
  bool exited = false;
  wait_until([&] {
    exited = ::waitpid(window_manager_, nullptr, WNOHANG) == window_manager_;
    return exited || window_manager_ready(connection_);
  });
  // Already reaped, so -1 keeps stop_helper from signalling a pid that may have been reused.
  if (exited) window_manager_ = -1;
  // Checked again after the wait, so both a timeout and an early exit throw, and the constructor's
  // catch stops the rest.
  if (!window_manager_ready(connection_)) throw std::runtime_error(command[0] + " did not start");
}

// Closes the connection while the server still runs, then stops the window manager before the
// server it runs on and Xephyr before its Xvfb host; afterwards every pid reads -1, so a second
// call signals nothing.
void virtual_display::stop_all() {
  if (connection_ != nullptr) XCloseDisplay(connection_);
  connection_ = nullptr;
  stop_helper(window_manager_);
  stop_helper(server_);
  stop_helper(host_server_);
  window_manager_ = server_ = host_server_ = -1;
  if (!window_manager_folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(window_manager_folder_, ignored);
  }
}

// The same cleanup that the failing constructor uses.
virtual_display::~virtual_display() { stop_all(); }

// ---- sandbox -------------------------------------------------------------

sandbox::sandbox() {
  // A fresh, uniquely named root under the temporary directory for each sandbox, holding program/
  // and caller/.
  std::string pattern = (std::filesystem::temp_directory_path() / "flagpatch-x11-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  root_ = pattern;
  program_folder_ = root_ + "/program";
  caller_folder_ = root_ + "/caller";
  std::filesystem::create_directory(program_folder_);
  std::filesystem::create_directory(caller_folder_);
  // An unprivileged run must reach the program and its files.
  for (const auto& folder : {root_, program_folder_, caller_folder_}) ::chmod(folder.c_str(), 0755);
}

// Copies the executable into program/ under its own file name and makes it executable by everyone;
// copy_file throws if a copy with that name already exists.
std::string sandbox::install(const std::string& executable) const {
  const std::string copy =
      program_folder_ + "/" + std::filesystem::path(executable).filename().string();
  std::filesystem::copy_file(executable, copy);
  ::chmod(copy.c_str(), 0755);
  return copy;
}

// Owner read, write and search are added back to the root first, so remove_all can enter and empty
// it even when its mode was narrowed.
sandbox::~sandbox() {
  std::error_code ignored;
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(root_, ignored);
}

// The whole file as bytes, or nothing when it cannot be opened, so a missing file differs from an
// empty one.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Unlinking first makes a fresh file instead of writing through an existing one; the mode is set
// only after writing, so a read-only mode does not stop the write itself.
void write_file(const std::string& path, const std::string& bytes, unsigned mode) {
  ::unlink(path.c_str());
  {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    // Tested before the stream closes at the end of the block and before the mode is applied.
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

// ---- program_run ---------------------------------------------------------

program_run::program_run(const std::string& executable, const std::string& working_folder,
                         const std::string& stderr_path, const run_options& options)
    : stderr_path_(stderr_path) {
  // The command is the prefix, then the executable, then the arguments; `words` outlives the fork,
  // so the argv pointers stay valid in the child.
  std::vector<std::string> words = options.command_prefix;
  words.push_back(executable);
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) fail("fork");
  // The parent returns with pid_ set; everything below runs only in the child.
  if (pid_ > 0) return;

  // The child: its own process group, so that TearDown can kill it whole.
  ::setpgid(0, 0);
  // The child's own exit codes mark where it failed before the program ran: 126 for the folder,
  // 125 for the change of user, 127 for exec.
  if (::chdir(working_folder.c_str()) != 0) ::_exit(126);
  // With no display, DISPLAY is removed, so the program sees none rather than inheriting the
  // test's.
  if (options.display) {
    ::setenv("DISPLAY", options.display->c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
  const int quiet = ::open("/dev/null", O_RDWR);
  // Truncated, so stderr_text shows this run only; the file is opened before any change of user.
  const int errors = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(quiet, 0);
  ::dup2(quiet, 1);
  ::dup2(errors, 2);
  // Root ignores file modes, so a read-only file needs an ordinary user.
  if (options.unprivileged && ::geteuid() == 0) {
    // Supplementary groups, then the group, then the user: once the user is nobody, the groups
    // could no longer be changed.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
        ::setresuid(NOBODY, NOBODY, NOBODY) != 0) {
      ::_exit(125);
    }
  }
  // No life of its own should the test process die (set after the change
  // of user, which clears it).
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// No program outlives the object that started it.
program_run::~program_run() { kill_now(); }

// Records the exit code once, and later calls return at once. A death by signal reads as 128 plus
// the signal number, so SIGKILL gives 137.
void program_run::reap(int wait_flags) {
  if (exit_code_ || pid_ <= 0) return;
  int status = 0;
  // With WNOHANG a still running child gives 0 here, and exit_code_ stays empty.
  if (::waitpid(pid_, &status, wait_flags) != pid_) return;
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reaps without blocking, so a child that has finished is recorded the first time anyone asks.
bool program_run::running() {
  reap(WNOHANG);
  return !exit_code_;
}

// Gives nothing when the program still runs at the deadline; it is left running.
std::optional<int> program_run::wait_for_exit(milliseconds deadline) {
  wait_until([this] { return !running(); }, deadline);
  return exit_code_;
}

// Kills the child's process group, and with it whatever the child started, then reaps it with a
// blocking wait.
void program_run::kill_now() {
  // A program that has already exited is reaped here and not signalled, so a pid that may have
  // been reused is left alone.
  if (pid_ <= 0 || !running()) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  reap(0);
}

// Reads the file afresh on each call, so it shows what the program has written so far; an
// unreadable file gives empty text.
std::string program_run::stderr_text() const { return read_file(stderr_path_).value_or(""); }

// ---- Windows -------------------------------------------------------------

namespace {

// Direct children in stacking order, bottom first; empty when the query fails, for example for a
// window that is gone.
std::vector<Window> children_of(Display* display, Window window) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Window> windows;
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
    windows.assign(children, children + count);
  }
  if (children != nullptr) XFree(children);
  return windows;
}

// A window manager sets WM_STATE on the windows it manages, so the property marks a client window.
bool has_wm_state(Display* display, Window window) {
  return read_property(display, window, "WM_STATE").has_value();
}

// The window in a frame that the window manager marked as its client, found
// breadth first; the frame itself when no window in it is marked.
Window client_in(Display* display, Window top) {
  std::deque<Window> waiting{top};
  while (!waiting.empty()) {
    const Window window = waiting.front();
    waiting.pop_front();
    if (has_wm_state(display, window)) return window;
    const auto children = children_of(display, window);
    waiting.insert(waiting.end(), children.begin(), children.end());
  }
  // With no window manager nothing is marked, so the top-level window itself is the answer.
  return top;
}

}  // namespace

// One entry per child of the root, in the root's stacking order, each replaced by its client
// window when it is a frame.
std::vector<Window> top_level_windows(Display* display) {
  std::vector<Window> windows;
  for (const Window top : children_of(display, DefaultRootWindow(display))) {
    windows.push_back(client_in(display, top));
  }
  return windows;
}

// WM_NAME as text; empty when it is unset or the request fails.
std::string window_name(Display* display, Window window) {
  char* name = nullptr;
  std::string result;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) result = name;
  if (name != nullptr) XFree(name);
  return result;
}

// IsViewable needs the window and all its ancestors mapped; a missing window reads as not
// viewable.
bool is_viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  bool found = false;
  without_x_error(display,
                  [&] { found = XGetWindowAttributes(display, window, &attributes) != 0; });
  return found && attributes.map_state == IsViewable;
}

// True only when the WM hints carry a state and that state is IconicState; missing hints or a
// missing window give false.
bool asks_to_start_iconic(Display* display, Window window) {
  XWMHints* hints = nullptr;
  without_x_error(display, [&] { hints = XGetWMHints(display, window); });
  if (hints == nullptr) return false;
  const bool iconic = (hints->flags & StateHint) != 0 && hints->initial_state == IconicState;
  XFree(hints);
  return iconic;
}

// Needs both the absence of an error and a nonzero answer from XGetWindowAttributes.
bool window_exists(Display* display, Window window) {
  XWindowAttributes attributes{};
  bool found = false;
  const bool no_error = without_x_error(
      display, [&] { found = XGetWindowAttributes(display, window, &attributes) != 0; });
  return no_error && found;
}

// The first top-level client, bottom of the stack first, whose name matches and, when asked, is
// viewable; None otherwise.
Window find_window(Display* display, const std::function<bool(const std::string&)>& name_matches,
                   bool viewable_only) {
  for (const Window window : top_level_windows(display)) {
    if (!name_matches(window_name(display, window))) continue;
    if (viewable_only && !is_viewable(display, window)) continue;
    return window;
  }
  return None;
}

// Scans the whole tree again on each poll, so a window that appears or gets its name later is
// still found.
Window wait_for_window(Display* display, const std::string& name, milliseconds deadline) {
  Window found = None;
  wait_until(
      [&] {
        found = find_window(
            display, [&](const std::string& candidate) { return candidate == name; }, true);
        return found != None;
      },
      deadline);
  return found;
}

// gtest prints a rectangle with this in X geometry form, for example 640x400+10+20.
void PrintTo(const rectangle& area, std::ostream* out) {
  *out << area.width << "x" << area.height << "+" << area.x << "+" << area.y;
}

// The window's top-left corner in root coordinates together with its inside size; an error in
// either request gives nothing.
std::optional<rectangle> root_geometry(Display* display, Window window) {
  XWindowAttributes attributes{};
  Window child = None;
  rectangle place;
  // Both requests share one check, so a window that vanishes between them still reads as missing.
  const bool found = without_x_error(display, [&] {
    XGetWindowAttributes(display, window, &attributes);
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &place.x, &place.y,
                          &child);
  });
  if (!found) return std::nullopt;
  place.width = attributes.width;
  place.height = attributes.height;
  return place;
}

// Climbs through parents to the window whose parent is the root: the window manager's frame, or
// the window itself when it is not framed; None when a query fails.
Window frame_of(Display* display, Window window) {
  const Window root = DefaultRootWindow(display);
  Window current = window;
  for (;;) {
    Window root_found = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, current, &root_found, &parent, &children, &count) == 0) return None;
    if (children != nullptr) XFree(children);
    if (parent == root) return current;
    current = parent;
  }
}

// Waits until the server reports the new inside size; if a window manager refuses or changes it,
// this returns false at the deadline.
bool resize_window(Display* display, Window window, int width, int height) {
  XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(display, False);
  return wait_until([&] {
    const auto place = root_geometry(display, window);
    return place && place->width == width && place->height == height;
  });
}

// WM_CLASS instance and class names, each empty when unset; nothing when the hint or the window is
// missing.
std::optional<class_names> window_class(Display* display, Window window) {
  XClassHint hint{};
  Status found = 0;
  without_x_error(display, [&] { found = XGetClassHint(display, window, &hint); });
  if (found == 0) return std::nullopt;
  class_names names{hint.res_name != nullptr ? hint.res_name : "",
                    hint.res_class != nullptr ? hint.res_class : ""};
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return names;
}

// `supplied` is dropped, so callers must go by hints.flags to see which fields were set.
std::optional<XSizeHints> normal_hints(Display* display, Window window) {
  XSizeHints hints{};
  long supplied = 0;
  Status found = 0;
  without_x_error(display, [&] { found = XGetWMNormalHints(display, window, &hints, &supplied); });
  if (found == 0) return std::nullopt;
  return hints;
}

// Each atom of an ATOM property turned into its name, in the property's order, for example the
// entries of _NET_WM_STATE.
std::vector<std::string> atom_names(Display* display, Window window, const char* property) {
  std::vector<std::string> names;
  const auto value = read_property(display, window, property, XA_ATOM);
  if (!value) return names;
  for (const unsigned long atom : value->items) {
    char* atom_name = XGetAtomName(display, static_cast<Atom>(atom));
    names.emplace_back(atom_name != nullptr ? atom_name : "");
    if (atom_name != nullptr) XFree(atom_name);
  }
  return names;
}

// The functions word of _MOTIF_WM_HINTS, given only when the first word has its functions bit set;
// the property may be of any type.
std::optional<unsigned long> motif_functions(Display* display, Window window) {
  constexpr unsigned long FUNCTIONS_GIVEN = 1;
  const auto value = read_property(display, window, "_MOTIF_WM_HINTS");
  if (!value || value->items.size() < 2 || (value->items[0] & FUNCTIONS_GIVEN) == 0) {
    return std::nullopt;
  }
  return value->items[1];
}

// Empty without Xinerama; otherwise one rectangle per head in the order the server reports them.
std::vector<rectangle> xinerama_heads(Display* display) {
  std::vector<rectangle> heads;
  if (!XineramaIsActive(display)) return heads;
  int count = 0;
  XineramaScreenInfo* screens = XineramaQueryScreens(display, &count);
  for (int index = 0; index < count; ++index) {
    heads.push_back(
        {screens[index].x_org, screens[index].y_org, screens[index].width, screens[index].height});
  }
  if (screens != nullptr) XFree(screens);
  return heads;
}

// ---- map_request_watch ---------------------------------------------------

map_request_watch::map_request_watch(const std::string& display_name)
    : connection_(XOpenDisplay(display_name.c_str())) {
  // Only one client at a time may select SubstructureRedirectMask on the root, so an error means a
  // window manager already holds it.
  if (connection_ == nullptr) throw std::runtime_error("cannot connect to " + display_name);
  const bool redirected = without_x_error(connection_, [&] {
    XSelectInput(connection_, DefaultRootWindow(connection_), SubstructureRedirectMask);
  });
  if (!redirected) {
    XCloseDisplay(connection_);
    throw std::runtime_error("another client manages the windows of " + display_name);
  }
}

map_request_watch::~map_request_watch() { XCloseDisplay(connection_); }

// Takes one MapRequest per call: records the window's class and size hints as they were when it
// asked, then maps it so the program can go on. Other events read before it are thrown away.
std::optional<first_map> map_request_watch::next_map(milliseconds deadline) {
  std::optional<first_map> seen;
  wait_until(
      [&] {
        while (XPending(connection_) > 0) {
          XEvent event{};
          XNextEvent(connection_, &event);
          if (event.type != MapRequest) continue;
          const Window window = event.xmaprequest.window;
          seen = first_map{window, window_class(connection_, window),
                           normal_hints(connection_, window)};
          // The redirecting client's own map request is not redirected, so this really maps the
          // window.
          XMapWindow(connection_, window);
          // Flushed, not synced, so the watch does not wait for the server's answer.
          XFlush(connection_);
          return true;
        }
        return false;
      },
      deadline);
  return seen;
}

// XGetImage fails on a window that is not viewable, so that is checked first. Each pixel keeps its
// low 24 bits, which screen_ink reads as red, green and blue bytes.
std::optional<pixel_image> grab(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!is_viewable(display, window)) return std::nullopt;
  // The size is read at each grab, so a window resized between grabs is followed.
  if (!without_x_error(display, [&] { XGetWindowAttributes(display, window, &attributes); })) {
    return std::nullopt;
  }
  XImage* image = nullptr;
  without_x_error(display, [&] {
    image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                      static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  });
  if (image == nullptr) return std::nullopt;
  pixel_image result;
  result.width = image->width;
  result.height = image->height;
  result.pixels.reserve(static_cast<std::size_t>(image->width) *
                        static_cast<std::size_t>(image->height));
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      result.pixels.push_back(static_cast<std::uint32_t>(pixel & 0xFFFFFFUL));
    }
  }
  XDestroyImage(image);
  return result;
}

// ---- Text read back from pixels ------------------------------------------

namespace {

using glyph_bits = std::array<unsigned char, GLYPH_HEIGHT>;

struct glyph_bits_hash {
  std::size_t operator()(const glyph_bits& bits) const {
    std::size_t hash = 0;
    // Rows are folded in order, so the same rows in another order give a different hash.
    for (const unsigned char row : bits) hash = hash * 131 + row;
    return hash;
  }
};

// Bitmap to byte. Several bytes share a picture (the blanks 0, 32 and 255);
// printable ASCII wins, so a blank cell reads as a space.
const std::unordered_map<glyph_bits, char, glyph_bits_hash>& glyph_lookup() {
  // Built once, on first use, and shared by every later lookup.
  static const auto table = [] {
    std::unordered_map<glyph_bits, char, glyph_bits_hash> lookup;
    const auto add = [&](int code) {
      glyph_bits bits{};
      std::copy(std::begin(CP437_GLYPHS[code]), std::end(CP437_GLYPHS[code]), bits.begin());
      lookup.emplace(bits, static_cast<char>(code));
    };
    // emplace keeps the first entry for a bitmap, so adding printable ASCII first makes it win
    // over control and high codes that share its picture.
    for (int code = 0x20; code < 0x7F; ++code) add(code);
    for (int code = 0; code < 0x100; ++code) add(code);
    return lookup;
  }();
  return table;
}

// Packs each cell row into one byte, leftmost pixel as the high bit, so ink only in columns 0 and
// 7 gives 0x81; a bitmap not in the table reads as '?'.
char decode_cell(const pixel_image& image, int left, int top, const ink_test& is_ink) {
  glyph_bits bits{};
  for (int row = 0; row < GLYPH_HEIGHT; ++row) {
    unsigned char line = 0;
    for (int column = 0; column < GLYPH_WIDTH; ++column) {
      if (is_ink(image.at(left + column, top + row))) {
        line = static_cast<unsigned char>(line | (0x80U >> column));
      }
    }
    bits[static_cast<std::size_t>(row)] = line;
  }
  const auto& lookup = glyph_lookup();
  const auto found = lookup.find(bits);
  return found == lookup.end() ? '?' : found->second;
}

}  // namespace

// Ink is a pixel bright in all three channels, so a saturated colour such as pure red 0xFF0000
// counts as background.
bool screen_ink(std::uint32_t pixel) {
  const int red = static_cast<int>((pixel >> 16) & 0xFF);
  const int green = static_cast<int>((pixel >> 8) & 0xFF);
  const int blue = static_cast<int>(pixel & 0xFF);
  return red > LIGHT_GREY_HALF && green > LIGHT_GREY_HALF && blue > LIGHT_GREY_HALF;
}

// Reads `count` lines of `columns` cells from (x, y), lines `line_pitch` apart; with y 4 and pitch
// 20 the third line starts at 44. A line past the bottom ends the list and a cell past the right
// edge ends its line, so the result can be shorter than asked.
std::vector<std::string> decode_lines(const pixel_image& image, int x, int y, int line_pitch,
                                      int count, int columns, const ink_test& is_ink) {
  std::vector<std::string> lines;
  for (int line = 0; line < count; ++line) {
    const int top = y + line * line_pitch;
    if (top < 0 || top + GLYPH_HEIGHT > image.height) break;
    std::string text;
    for (int column = 0; column < columns; ++column) {
      const int left = x + column * GLYPH_WIDTH;
      if (left < 0 || left + GLYPH_WIDTH > image.width) break;
      text += decode_cell(image, left, top, is_ink);
    }
    lines.push_back(text);
  }
  return lines;
}

// Meant for an unscaled picture, such as the one unscaled_picture returns, read as a plain grid of
// 25 rows of 80 cells.
std::vector<std::string> decode_screen(const pixel_image& image) {
  constexpr int ROWS = 25;
  constexpr int COLUMNS = 80;
  return decode_lines(image, 0, 0, GLYPH_HEIGHT, ROWS, COLUMNS, screen_ink);
}

// The largest scale that keeps the picture's proportions inside the window, with the picture
// centred. A window twice the picture's width and three times its height gets scale 2, x 0 and y
// half a picture height; an odd leftover pixel goes to the right or bottom.
picture_area fitted_picture(int window_width, int window_height) {
  picture_area area;
  area.scale = std::min(static_cast<double>(window_width) / PICTURE_WIDTH,
                        static_cast<double>(window_height) / PICTURE_HEIGHT);
  area.place.width = static_cast<int>(std::lround(PICTURE_WIDTH * area.scale));
  area.place.height = static_cast<int>(std::lround(PICTURE_HEIGHT * area.scale));
  area.place.x = (window_width - area.place.width) / 2;
  area.place.y = (window_height - area.place.height) / 2;
  return area;
}

// Takes the window pixel at the centre of each picture pixel's scaled area, without averaging.
// With scale 2 and x offset 10, picture column 3 covers window columns 16 and 17, and 10 plus
// floor(3.5 times 2) picks 17.
pixel_image unscaled_picture(const pixel_image& window) {
  const picture_area area = fitted_picture(window.width, window.height);
  const auto sample = [&](int offset, int picture_pixel) {
    return offset + static_cast<int>(std::floor((picture_pixel + 0.5) * area.scale));
  };
  pixel_image picture;
  picture.width = PICTURE_WIDTH;
  picture.height = PICTURE_HEIGHT;
  picture.pixels.reserve(static_cast<std::size_t>(picture.width * picture.height));
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      picture.pixels.push_back(window.at(sample(area.place.x, x), sample(area.place.y, y)));
    }
  }
  return picture;
}

// Drops trailing spaces only; an empty or all-space line gives an empty string.
std::string trim_right(const std::string& line) {
  const auto end = line.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

// ---- Input ---------------------------------------------------------------

bool focus(Display* display, Window window) {
  // A window that is not viewable cannot take the focus, so none is requested.
  if (!is_viewable(display, window)) return false;
  const bool set = without_x_error(
      display, [&] { XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime); });
  // The focus is read back after the request to confirm that it landed on this window.
  return set && input_focus(display) == window;
}

namespace {

// The keys of a combination such as "ctrl+Pause", in the order pressed.
std::vector<KeyCode> key_codes(Display* display, const std::string& combination) {
  // Names are keysym names as XStringToKeysym knows them, with "ctrl" and "shift" meaning the left
  // keys; an unknown name, or a keysym with no key in the current layout, throws.
  std::vector<KeyCode> codes;
  std::stringstream names(combination);
  std::string name;
  while (std::getline(names, name, '+')) {
    if (name == "ctrl") name = "Control_L";
    if (name == "shift") name = "Shift_L";
    const KeySym symbol = XStringToKeysym(name.c_str());
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (code == 0) throw std::runtime_error("no key for " + name);
    codes.push_back(code);
  }
  return codes;
}

// Presses in order and releases in reverse, so modifiers stay down around the key: ctrl+Pause
// gives Control down, Pause down, Pause up, Control up.
void fake_keys(Display* display, const std::vector<KeyCode>& codes) {
  for (const KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
  for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
    XTestFakeKeyEvent(display, *code, False, CurrentTime);
  }
}

}  // namespace

// The keys go to whichever window has the focus; the sync only makes the server take the requests,
// not deliver the events.
void type_keys(Display* display, const std::string& combination) {
  fake_keys(display, key_codes(display, combination));
  XSync(display, False);
}

// A plain, mapped window that collects the key presses sent to it.
typing_target::typing_target(Display* display, int x, int y, int width, int height)
    : display_(display) {
  const int screen = DefaultScreen(display);
  window_ = XCreateSimpleWindow(display, RootWindow(display, screen), x, y,
                                static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                BlackPixel(display, screen), WhitePixel(display, screen));
  XStoreName(display, window_, "typing target");
  // Only KeyPress is selected, so releases never reach typed().
  XSelectInput(display, window_, KeyPressMask);
  XMapWindow(display, window_);
  XSync(display, False);
}

typing_target::~typing_target() {
  XDestroyWindow(display_, window_);
  XSync(display_, False);
}

// Appends the characters of every queued KeyPress and returns the whole text so far; keys without
// characters, such as Shift, add nothing.
std::string typing_target::typed() {
  XSync(display_, False);
  XEvent event{};
  while (XCheckWindowEvent(display_, window_, KeyPressMask, &event)) {
    char characters[8];
    // At most 8 bytes per key.
    const int count = XLookupString(&event.xkey, characters, sizeof characters, nullptr, nullptr);
    typed_.append(characters, static_cast<std::size_t>(count > 0 ? count : 0));
  }
  return typed_;
}

// May be None or PointerRoot instead of a real window.
Window input_focus(Display* display) {
  Window focused = None;
  int revert = 0;
  XGetInputFocus(display, &focused, &revert);
  return focused;
}

// Asks an EWMH window manager to activate the window, with a _NET_ACTIVE_WINDOW message to the
// root marked as coming from a pager, and waits for the focus to follow.
bool activate(Display* display, Window window) {
  constexpr long SOURCE_PAGER = 2;
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = window;
  request.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  request.xclient.format = 32;
  request.xclient.data.l[0] = SOURCE_PAGER;
  request.xclient.data.l[1] = CurrentTime;
  // Sent to the root with both substructure masks, as EWMH expects for requests to the window
  // manager.
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XSync(display, False);
  return wait_until([&] { return input_focus(display) == window; });
}

bool minimise(Display* display, Window window, milliseconds deadline) {
  // The window may show itself again at once: its unmap notice tells that
  // it was hidden.
  without_x_error(display, [&] { XSelectInput(display, window, StructureNotifyMask); });
  // XIconifyWindow sends a WM_CHANGE_STATE request to the window manager; with no window manager
  // nothing hides the window, and the wait times out.
  XIconifyWindow(display, window, DefaultScreen(display));
  return wait_until(
      [&] {
        // Syncing first brings any unmap notice into the queue before it is checked.
        XSync(display, False);
        XEvent event{};
        return XCheckTypedWindowEvent(display, window, UnmapNotify, &event) == True;
      },
      deadline);
}

bool press_keys(Display* display, Window window, const std::string& combination) {
  const std::vector<KeyCode> codes = key_codes(display, combination);
  // Our own copy of the window's key events tells when the server has
  // delivered the keys: fake input is queued, not handled with the request.
  without_x_error(display, [&] { XSelectInput(display, window, KeyPressMask | KeyReleaseMask); });
  // With the server held, no other client (a box taking the focus as it
  // shows) can move the focus before the keys have gone to this window.
  XGrabServer(display);
  // Focus is set inside the grab, so nothing else can take it before the keys go out.
  const bool focused = focus(display, window);
  bool delivered = false;
  if (focused) {
    fake_keys(display, codes);
    delivered = wait_until(
        [&] {
          XSync(display, False);
          XEvent event{};
          while (XCheckWindowEvent(display, window, KeyPressMask | KeyReleaseMask, &event)) {
            // The first key is released last of all, so its release means every key has reached
            // the window.
            if (event.type == KeyRelease && event.xkey.keycode == codes.front()) return true;
          }
          return false;
        },
        KEY_DELIVERY_DEADLINE);
  }
  // Released on every path, whether the focus failed or the keys timed out.
  XUngrabServer(display);
  XSync(display, False);
  return delivered;
}

// Sends WM_DELETE_WINDOW in a WM_PROTOCOLS message straight to the window, as a window manager
// does for its close button.
void send_close_request(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
}

// Runs setxkbmap through the shell with both names in single quotes, so the names must not contain
// one; true only when the command exits with 0.
bool set_keyboard_layout(const std::string& display_name, const std::string& layout) {
  const std::string command =
      "setxkbmap -display '" + display_name + "' -layout '" + layout + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// ---- Process figures -----------------------------------------------------

namespace {

// utime and stime of a /proc stat line; the name in parentheses may hold
// blanks, so the fields are counted from its closing parenthesis.
std::optional<cpu_times> cpu_from_stat(const std::string& path, std::string* name) {
  const auto line = read_file(path);
  if (!line) return std::nullopt;
  const auto open = line->find('(');
  const auto close = line->rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  if (name != nullptr) *name = line->substr(open + 1, close - open - 1);
  // close + 2 skips the parenthesis and the blank after it, so the first field read is the state.
  std::istringstream fields(line->substr(close + 2));
  std::string field;
  std::vector<std::string> values;
  while (fields >> field) values.push_back(field);
  // After the name: state is field 3, utime 14 and stime 15.
  constexpr std::size_t UTIME = 14 - 3;
  constexpr std::size_t STIME = 15 - 3;
  // A line with too few fields gives nothing.
  if (values.size() <= STIME) return std::nullopt;
  // Converts ticks to seconds: 250 ticks at 100 per second give 2.5.
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return cpu_times{std::stod(values[UTIME]) / ticks, std::stod(values[STIME]) / ticks};
}

// Voluntary and involuntary switches of one thread, from its status file.
long context_switches(const std::string& status_path) {
  // Adds the two counts; an unreadable file gives 0.
  std::ifstream status(status_path);
  std::string line;
  long switches = 0;
  while (std::getline(status, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    if (key == "voluntary_ctxt_switches" || key == "nonvoluntary_ctxt_switches") {
      switches += std::stol(line.substr(colon + 1));
    }
  }
  return switches;
}

}  // namespace

// User and system seconds for the whole process; nothing once it is gone.
std::optional<cpu_times> process_cpu(pid_t pid) {
  return cpu_from_stat("/proc/" + std::to_string(pid) + "/stat", nullptr);
}

// One entry per thread whose stat could still be read, so a thread that ends during the listing is
// skipped. With the error_code form of the iterator, an unreadable task folder gives an empty list
// and no exception.
std::vector<thread_cpu> thread_cpu_times(pid_t pid) {
  std::vector<thread_cpu> threads;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
    thread_cpu thread;
    thread.id = static_cast<pid_t>(std::stol(entry.path().filename().string()));
    const auto times = cpu_from_stat(entry.path().string() + "/stat", &thread.name);
    if (!times) continue;
    thread.times = *times;
    thread.context_switches = context_switches(entry.path().string() + "/status");
    threads.push_back(thread);
  }
  return threads;
}

std::optional<long> peak_resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // stol skips the blanks after the key and stops at the unit, so "VmHWM:   10240 kB" gives
    // 10240.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

}  // namespace flagpatch::xtest
