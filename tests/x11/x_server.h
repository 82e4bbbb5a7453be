// The X servers a test runs on: a private Xvfb (or two heads in an Xephyr
// nested in one), openbox when a test needs a window manager, and a stand-in
// that takes the map requests to see what a window holds when first mapped.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "tests/x11/waits.h"
#include "tests/x11/x_windows.h"

namespace flagpatch::xtest {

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
  // Xvfb's client limit (-maxclients, 64 at least); 0 keeps its default.
  int max_clients = 0;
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
  // Ends the server at once while the test's connection may hold it grabbed,
  // so that no other client is served in between; that connection is left
  // unclosed, as libX11 cannot close a broken one.
  void kill_server_in_place();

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
// What a window held when it first asked to be mapped.
struct first_map {
  Window window = None;
  std::optional<class_names> window_class;
  std::optional<XSizeHints> normal_hints;
};

enum class map_requests { granted, held };

// Stands in for a window manager on a connection of its own: it takes the
// map requests of the root window's children and maps each window once it
// has read what the window held at that moment, or holds every request and
// never maps. A display with a real window manager refuses it.
class map_request_watch {
 public:
  explicit map_request_watch(const std::string& display_name,
                             map_requests answer = map_requests::granted);
  ~map_request_watch();
  map_request_watch(const map_request_watch&) = delete;
  map_request_watch& operator=(const map_request_watch&) = delete;

  // The next window that asks to be mapped; none by the deadline.
  std::optional<first_map> next_map(milliseconds deadline = GENEROUS_DEADLINE);
  // The server was killed under it: its connection is left unclosed.
  void forget_server();

 private:
  Display* connection_ = nullptr;
  map_requests answer_;
};

}  // namespace flagpatch::xtest
