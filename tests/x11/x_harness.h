// What the window tests need to drive the real programs in a real X server:
// a private Xvfb, a program copied into a folder of its own and started from
// another one, and Xlib helpers that find windows, read them back as pixels
// and text, and send keys and close requests the way a user would.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace flagpatch::xtest {

using std::chrono::milliseconds;

// Every wait is a poll against a deadline this long; a run that misses it
// is broken, not slow.
constexpr milliseconds GENEROUS_DEADLINE{30000};

// Polls `done` until it is true or the deadline passes; returns its last value.
bool wait_until(const std::function<bool()>& done, milliseconds deadline = GENEROUS_DEADLINE);
// Watches `holds` over the whole period; false as soon as it fails once.
bool holds_for(const std::function<bool()>& holds, milliseconds period);

// An Xvfb of its own on a free display, and one client connection to it.
class virtual_display {
 public:
  virtual_display();
  ~virtual_display();
  virtual_display(const virtual_display&) = delete;
  virtual_display& operator=(const virtual_display&) = delete;

  const std::string& name() const { return name_; }
  // The test's own connection; nullptr once the server has been killed.
  Display* connection() const { return connection_; }
  // Ends the server at once, as a crash would; the test's connection is
  // closed first.
  void kill_server();

 private:
  pid_t server_ = -1;
  std::string name_;
  Display* connection_ = nullptr;
};

// A fresh temporary folder with a folder for the program ("program/", its
// working folder once it runs) and an empty folder to start it from
// ("caller/"). Readable and traversable by every user.
class sandbox {
 public:
  sandbox();
  ~sandbox();
  sandbox(const sandbox&) = delete;
  sandbox& operator=(const sandbox&) = delete;

  // Copies the executable into the program's folder; returns the copy's path.
  std::string install(const std::string& executable) const;
  const std::string& program_folder() const { return program_folder_; }
  const std::string& caller_folder() const { return caller_folder_; }
  std::string stderr_path() const { return root_ + "/stderr.txt"; }

 private:
  std::string root_;
  std::string program_folder_;
  std::string caller_folder_;
};

std::optional<std::string> read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes, unsigned mode = 0644);

struct run_options {
  std::vector<std::string> arguments;
  // A command the program runs under, such as strace slowing its writes.
  std::vector<std::string> command_prefix;
  std::optional<std::string> display;  // no value: DISPLAY is removed
  bool unprivileged = false;           // as nobody when the test runs as root
};

// One started program; killed with its process group when still running at
// destruction.
class program_run {
 public:
  program_run(const std::string& executable, const std::string& working_folder,
              const std::string& stderr_path, const run_options& options);
  ~program_run();
  program_run(const program_run&) = delete;
  program_run& operator=(const program_run&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // The exit code (128 + signal for a killed program), or none while it runs.
  std::optional<int> wait_for_exit(milliseconds deadline = GENEROUS_DEADLINE);
  void kill_now();
  std::string stderr_text() const;

 private:
  void reap(int wait_flags);

  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  std::string stderr_path_;
};

// ---- Windows -------------------------------------------------------------

std::vector<Window> top_level_windows(Display* display);
std::string window_name(Display* display, Window window);
bool is_viewable(Display* display, Window window);
// Whether the window's WM_HINTS ask a window manager to start it as an icon.
bool asks_to_start_iconic(Display* display, Window window);
bool window_exists(Display* display, Window window);
// The first top-level window whose WM_NAME matches, or None.
Window find_window(Display* display, const std::function<bool(const std::string&)>& name_matches,
                   bool viewable_only);
// Polls for a viewable top-level window with this WM_NAME; None on timeout.
Window wait_for_window(Display* display, const std::string& name,
                       milliseconds deadline = GENEROUS_DEADLINE);

struct pixel_image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row-major
  std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};
// The window's pixels, or none when it is gone or not viewable.
std::optional<pixel_image> grab(Display* display, Window window);

// ---- Text read back from pixels ------------------------------------------

using ink_test = std::function<bool(std::uint32_t pixel)>;
// The text screen's light grey on black.
bool screen_ink(std::uint32_t pixel);

// Decodes `count` lines of `columns` 8x16 cells from (x, y) on, one line per
// `line_pitch` pixels, by matching each cell against the glyph table. Blank
// cells give spaces; a cell that matches no glyph gives '?'.
std::vector<std::string> decode_lines(const pixel_image& image, int x, int y, int line_pitch,
                                      int count, int columns, const ink_test& is_ink);
// The 25 rows of 80 cells of the text screen window.
std::vector<std::string> decode_screen(const pixel_image& image);
std::string trim_right(const std::string& line);

// ---- Input ---------------------------------------------------------------

// Gives the window the keyboard focus (there is no window manager to do it).
bool focus(Display* display, Window window);
// Gives the window the focus and presses and releases a key combination
// such as "y", "Return" or "ctrl+Pause" (X key names joined by '+') via
// XTest; true once the server has delivered the keys to that window.
bool press_keys(Display* display, Window window, const std::string& combination);
// Presses and releases a key combination via XTest wherever the keyboard
// focus is now, as a user typing would; does not move the focus.
void type_keys(Display* display, const std::string& combination);

// A window of the test's own, standing for another program: mapped, and
// collecting what is typed into it.
class typing_target {
 public:
  typing_target(Display* display, int x, int y, int width, int height);
  ~typing_target();
  typing_target(const typing_target&) = delete;
  typing_target& operator=(const typing_target&) = delete;

  Window window() const { return window_; }
  // The characters of the key presses it has received so far.
  std::string typed();

 private:
  Display* display_;
  Window window_;
  std::string typed_;
};

// The window manager's close request: a WM_DELETE_WINDOW client message.
void send_close_request(Display* display, Window window);
// Sets the server's keyboard layout (an XKB layout name such as "ru");
// true when it took.
bool set_keyboard_layout(const std::string& display_name, const std::string& layout);

// ---- Process figures -----------------------------------------------------

struct cpu_times {
  double user_seconds = 0;
  double system_seconds = 0;
};
std::optional<cpu_times> process_cpu(pid_t pid);
// One line per thread: its id, name, CPU time and how often it has been
// switched out (each wake-up of a sleeping thread ends in one).
struct thread_cpu {
  pid_t id = 0;
  std::string name;
  cpu_times times;
  long context_switches = 0;
};
std::vector<thread_cpu> thread_cpu_times(pid_t pid);
std::optional<long> peak_resident_kib(pid_t pid);

}  // namespace flagpatch::xtest
