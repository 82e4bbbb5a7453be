#include "tests/x11/x_server.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/x11/program_run.h"
#include "tests/x11/x_errors.h"

namespace flagpatch::xtest {
namespace {

void kill_group_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

std::string read_display_number(int fd) {
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + GENEROUS_DEADLINE;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char c = 0;
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') return number;
    number += c;
  }
  return {};
}

// Connections whose server was killed under them: libX11 cannot close a
// broken connection, so they stay open, and reachable, until the end.
std::vector<Display*>& connections_left_open() {
  static auto* const left = new std::vector<Display*>;  // never destroyed
  return *left;
}

constexpr char HOST_SCREEN[] = "3840x1080x24";
constexpr char HEAD_SIZE[] = "1920x1080";
constexpr milliseconds STOP_DEADLINE{5000};

// openbox with one desktop and otherwise its defaults; no session manager,
// no autostart.
constexpr char OPENBOX_CONFIG[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <desktops><number>1</number></desktops>
</openbox_config>
)";

struct environment_entry {
  const char* name;
  std::string value;
};

// Starts a helper process in a process group of its own, quiet, ended with
// the test process. `environment` is added to the test's own.
pid_t start_helper(std::vector<std::string> words,
                   const std::vector<environment_entry>& environment) {
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw_system_error("fork");
  if (pid > 0) return pid;
  ::setpgid(0, 0);
  // A test process that dies leaves no helper behind.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  const int quiet = ::open("/dev/null", O_RDWR);
  ::dup2(quiet, 0);
  ::dup2(quiet, 1);
  ::dup2(quiet, 2);
  for (const auto& entry : environment) ::setenv(entry.name, entry.value.c_str(), 1);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// SIGTERM first; SIGKILL for the whole group when it does not end soon.
void stop_helper(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const bool ended =
      wait_until([pid] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, STOP_DEADLINE);
  if (!ended) kill_group_and_reap(pid);
}

// Starts an X server that picks a free display and names it through
// -displayfd; returns the display's name and sets `pid`.
std::string start_server(std::vector<std::string> words,
                         const std::vector<environment_entry>& environment, pid_t& pid) {
  int ready[2];
  if (::pipe(ready) != 0) throw_system_error("pipe");
  // Only the write end goes to the server.
  ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
  words.insert(words.begin() + 1, {"-displayfd", std::to_string(ready[1])});
  const std::string server = words.front();
  pid = start_helper(std::move(words), environment);
  ::close(ready[1]);
  const std::string number = read_display_number(ready[0]);
  ::close(ready[0]);
  if (number.empty()) {
    kill_group_and_reap(pid);
    pid = -1;
    throw std::runtime_error(server + " did not report a display");
  }
  return ":" + number;
}

std::optional<Window> window_property(Display* display, Window window, const char* name) {
  const auto value = read_property(display, window, name, XA_WINDOW);
  if (!value || value->items.size() != 1) return std::nullopt;
  return static_cast<Window>(value->items.front());
}

// twm's own defaults would have the user place each new window by hand, and
// want the "variable" font, which a bare server may lack.
constexpr char TWM_CONFIG[] = R"(RandomPlacement
NoGrabServer
TitleFont "fixed"
ResizeFont "fixed"
MenuFont "fixed"
IconFont "fixed"
IconManagerFont "fixed"
)";

bool root_redirected(Display* display) {
  XWindowAttributes root{};
  XGetWindowAttributes(display, DefaultRootWindow(display), &root);
  return (root.all_event_masks & SubstructureRedirectMask) != 0;
}

// A window manager that follows EWMH names a live window of its own on the
// root window, and that window names itself, and lists what it supports;
// openbox sets them once it holds the root window's redirection. One that
// follows neither EWMH nor the ICCCM's manager selection (twm) is ready once
// it holds the redirection; the others take the selection first.
bool window_manager_ready(Display* display) {
  const Window root = DefaultRootWindow(display);
  const auto check = window_property(display, root, "_NET_SUPPORTING_WM_CHECK");
  if (check) {
    return read_property(display, root, "_NET_SUPPORTED") &&
           window_property(display, *check, "_NET_SUPPORTING_WM_CHECK") == check;
  }
  const std::string selection = "WM_S" + std::to_string(DefaultScreen(display));
  return root_redirected(display) &&
         XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) == None;
}

}  // namespace

virtual_display::virtual_display() : virtual_display(display_setup{}) {}

virtual_display::virtual_display(const display_setup& setup) {
  try {
    if (setup.two_monitors) {
      const std::string host =
          start_server({"Xvfb", "-screen", "0", HOST_SCREEN, "-nolisten", "tcp"}, {}, host_server_);
      // Its own keyboard and pointer, not the host's; a window on the host
      // for each head.
      name_ = start_server({"Xephyr", "-screen", HEAD_SIZE, "-screen", HEAD_SIZE, "+xinerama",
                            "-no-host-grab", "-nolisten", "tcp"},
                           {{"DISPLAY", host}}, server_);
    } else {
      const std::string screen =
          std::to_string(setup.screen_width) + "x" + std::to_string(setup.screen_height) + "x24";
      std::vector<std::string> words{"Xvfb", "-screen", "0", screen, "-nolisten", "tcp"};
      if (setup.max_clients > 0)
        words.insert(words.end(), {"-maxclients", std::to_string(setup.max_clients)});
      name_ = start_server(words, {}, server_);
    }
    count_x_errors();
    connection_ = XOpenDisplay(name_.c_str());
    if (connection_ == nullptr) throw std::runtime_error("cannot connect to " + name_);
    if (setup.window_manager) start_window_manager();
  } catch (...) {
    stop_all();
    throw;
  }
}

void virtual_display::kill_server() {
  if (connection_ != nullptr) XCloseDisplay(connection_);
  connection_ = nullptr;
  if (server_ > 0) kill_group_and_reap(server_);
  server_ = -1;
}

void virtual_display::kill_server_in_place() {
  if (server_ > 0) kill_group_and_reap(server_);
  server_ = -1;
  if (connection_ != nullptr) connections_left_open().push_back(connection_);
  connection_ = nullptr;
}

void virtual_display::start_window_manager() {
  std::string pattern = (std::filesystem::temp_directory_path() / "flagpatch-wm-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw_system_error("mkdtemp");
  window_manager_folder_ = pattern;
  const std::string config = window_manager_folder_ + "/rc.xml";
  write_file(config, OPENBOX_CONFIG);
  write_file(window_manager_folder_ + "/.twmrc", TWM_CONFIG);
  // FLAGPATCH_TEST_WINDOW_MANAGER names another window manager to try the
  // desktop tests under by hand (e.g. "icewm" or "twm"); openbox otherwise.
  std::vector<std::string> command{"openbox", "--sm-disable", "--config-file", config};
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
  bool exited = false;
  bool ready = false;
  wait_until([&] {
    exited = ::waitpid(window_manager_, nullptr, WNOHANG) == window_manager_;
    ready = !exited && window_manager_ready(connection_);
    return exited || ready;
  });
  if (exited) window_manager_ = -1;
  if (!ready) throw std::runtime_error(command[0] + " did not start");
}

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

virtual_display::~virtual_display() { stop_all(); }

map_request_watch::map_request_watch(const std::string& display_name, map_requests answer)
    : connection_(XOpenDisplay(display_name.c_str())), answer_(answer) {
  if (connection_ == nullptr) throw std::runtime_error("cannot connect to " + display_name);
  const bool redirected = without_x_error(connection_, [&] {
    XSelectInput(connection_, DefaultRootWindow(connection_), SubstructureRedirectMask);
  });
  if (!redirected) {
    XCloseDisplay(connection_);
    throw std::runtime_error("another client manages the windows of " + display_name);
  }
}

void map_request_watch::forget_server() {
  if (connection_ != nullptr) connections_left_open().push_back(connection_);
  connection_ = nullptr;
}

map_request_watch::~map_request_watch() {
  if (connection_ != nullptr) XCloseDisplay(connection_);
}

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
          if (answer_ == map_requests::granted) XMapWindow(connection_, window);
          XFlush(connection_);
          return true;
        }
        return false;
      },
      deadline);
  return seen;
}

}  // namespace flagpatch::xtest
