// What a user does with the keyboard and the window manager: keys sent
// through XTest to a window or wherever the focus is, a window of the test's
// own to type into, and the requests to focus, activate, minimise and close.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "tests/x11/waits.h"

namespace flagpatch::xtest {

// Gives the window the keyboard focus (there is no window manager to do it).
bool focus(Display* display, Window window);
// Asks the window manager to activate the window, as a user's click on it
// in a taskbar does (a click on the window itself where the window manager
// offers no such request); true once the window holds the keyboard focus.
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

// Moves the pointer via XTest to (x, y) in the window, as a user would.
void move_pointer(Display* display, Window window, int x, int y);
// Moves the pointer there and clicks the first button via XTest; the
// caller waits for what the click does.
void click(Display* display, Window window, int x, int y);
// A user's click in the middle of the window, as any window manager takes
// it (click to focus, or focus under the pointer); true once the window
// holds the keyboard focus.
bool click_to_focus(Display* display, Window window);
// Asks the window manager to add or remove a _NET_WM_STATE such as
// "_NET_WM_STATE_FULLSCREEN", as a user's menu choice does.
void request_state(Display* display, Window window, bool add, const char* state);
// Asks the window manager for this many workspaces, and to show one of them,
// as a pager does.
void request_desktop_count(Display* display, long count);
void request_current_desktop(Display* display, long desktop);

// The window manager's close request: a WM_DELETE_WINDOW client message.
void send_close_request(Display* display, Window window);
// Waits until the client that created the window has handled every event
// that reached the window before this call (keys, close requests): true once
// it has drawn over a mark put on its window after them. Drawing comes after
// the events of a connection that came first, so the program's redraw after
// an Expose sent behind them shows that it has read them all. Meant for a
// window that redraws itself whole on Expose and whose picture stands still
// meanwhile (a redraw of its own may already be on its way).
bool wait_for_events_handled(Display* display, Window window);
// Sets the server's keyboard layout (an XKB layout name such as "ru");
// true when it took.
bool set_keyboard_layout(const std::string& display_name, const std::string& layout);

}  // namespace flagpatch::xtest
