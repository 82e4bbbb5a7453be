// What the window tests need to drive the real programs in a real X server:
// a private Xvfb, a program copied into a folder of its own and started from
// another one, and Xlib helpers that find windows, read them back as pixels
// and text, and send keys and close requests the way a user would.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace flagpatch::xtest {

using std::chrono::milliseconds;

// Every wait is a poll against a deadline this long; a run that misses it
// is broken, not slow.
constexpr milliseconds GENEROUS_DEADLINE{30000};
// How long a program is watched to see that it keeps waiting (for an
// answer, a key) after something that must not end the wait.
constexpr milliseconds STILL_WAITING{1000};

// Polls `done` until it is true or the deadline passes; returns its last value.
bool wait_until(const std::function<bool()>& done, milliseconds deadline = GENEROUS_DEADLINE);
// Watches `holds` over the whole period; false as soon as it fails once.
bool holds_for(const std::function<bool()>& holds, milliseconds period);

// The desktop a display offers; the default is a bare 1024x768 Xvfb.
struct display_setup {
  // openbox manages the windows; it holds the root window before the
  // display's constructor returns.
  bool window_manager = false;
  // Two 1920x1080 heads side by side: a nested Xephyr with Xinerama on a
  // 3840x1080 Xvfb. XineramaQueryScreens reports both heads; RandR's
  // XRRGetMonitors reports the first one alone.
  bool two_monitors = false;
  // The size of the one screen when there are not two monitors.
  int screen_width = 1024;
  int screen_height = 768;
};

// An X server of its own on a free display (Xvfb, or Xephyr nested in an
// Xvfb), an optional window manager, and one client connection to it.
class virtual_display {
 public:
  virtual_display();
  explicit virtual_display(const display_setup& setup);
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
  void start_window_manager();
  void stop_all();

  pid_t host_server_ = -1;  // the Xvfb under a nested Xephyr
  pid_t server_ = -1;
  pid_t window_manager_ = -1;
  std::string window_manager_folder_;  // its configuration and home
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

// The client windows at the top: each child of the root window, or under a
// window manager the window inside each frame that it marked with WM_STATE.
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

struct rectangle {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const rectangle& other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height;
  }
};
void PrintTo(const rectangle& area, std::ostream* out);

// The window's place on the root window and its size; none once it is gone.
std::optional<rectangle> root_geometry(Display* display, Window window);
// The child of the root window that holds the window: the window manager's
// frame, or the window itself when nothing reparented it.
Window frame_of(Display* display, Window window);
// Asks the server to resize the window and waits until it has that size;
// with no window manager to redirect it, the request is carried out as is.
bool resize_window(Display* display, Window window, int width, int height);

// WM_CLASS as the server holds it.
struct class_names {
  std::string instance;
  std::string window_class;
};
std::optional<class_names> window_class(Display* display, Window window);
// WM_NORMAL_HINTS as the server holds it.
std::optional<XSizeHints> normal_hints(Display* display, Window window);
// The heads that Xinerama reports, empty when it is not active.
std::vector<rectangle> xinerama_heads(Display* display);
// A property as the server holds it: its type, and its items (format 32,
// as Xlib's longs) or its bytes (format 8). None when the window or the
// property is missing, or the type is not `type` (AnyPropertyType: any).
struct property_value {
  Atom type = None;
  int format = 0;
  std::vector<unsigned long> items;
  std::string bytes;
};
std::optional<property_value> read_property(Display* display, Window window, const char* name,
                                            Atom type = AnyPropertyType);
// The functions field of _MOTIF_WM_HINTS, when its flags say it is given.
std::optional<unsigned long> motif_functions(Display* display, Window window);
// The names of the atoms in a list property such as _NET_WM_STATE.
std::vector<std::string> atom_names(Display* display, Window window, const char* property);

// What a window held when it first asked to be mapped.
struct first_map {
  Window window = None;
  std::optional<class_names> window_class;
  std::optional<XSizeHints> normal_hints;
};

// Stands in for a window manager on a connection of its own: it takes the
// map requests of the root window's children and maps each window once it
// has read what the window held at that moment. A display with a real
// window manager refuses it.
class map_request_watch {
 public:
  explicit map_request_watch(const std::string& display_name);
  ~map_request_watch();
  map_request_watch(const map_request_watch&) = delete;
  map_request_watch& operator=(const map_request_watch&) = delete;

  // The next window that asks to be mapped; none by the deadline.
  std::optional<first_map> next_map(milliseconds deadline = GENEROUS_DEADLINE);

 private:
  Display* connection_ = nullptr;
};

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

// Where the programs draw their 640x400 picture in a window of this size: as
// large as fits, centred on whole pixels, black around it.
struct picture_area {
  rectangle place;
  double scale = 1;
};
picture_area fitted_picture(int window_width, int window_height);
// The 640x400 picture read back from a window that shows it fitted: each
// picture pixel is sampled at the middle of the window pixels it covers.
pixel_image unscaled_picture(const pixel_image& window);
std::string trim_right(const std::string& line);

// ---- Input ---------------------------------------------------------------

// Gives the window the keyboard focus (there is no window manager to do it).
bool focus(Display* display, Window window);
// The window that holds the keyboard focus now.
Window input_focus(Display* display);
// Asks the window manager to activate the window, as a user's click on it
// in a taskbar does; true once the window holds the keyboard focus.
bool activate(Display* display, Window window);
// Asks the window manager to minimise the window, as its minimise button
// does; true once the window manager has hidden it (the window may show
// itself again right after), false when it has not within `deadline`.
bool minimise(Display* display, Window window, milliseconds deadline = milliseconds{5000});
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
