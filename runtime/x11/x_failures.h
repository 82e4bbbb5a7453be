// Xlib reports protocol errors and lost connections through process-wide
// handlers whose defaults call exit(), which can deadlock in freeglut's and
// Mesa's exit handlers and must never end a run. One pair of handlers serves
// every connection from the first request on: a box's own connection
// contains its failures (the box counts as not shown), the window's
// connection is the window layer's failure while the window is being made
// and a close request afterwards, and any other connection keeps the
// handling it had.
#pragma once

#include <X11/Xlib.h>

namespace flagpatch {

// A box's connection, used only by the thread that shows the box.
struct box_connection {
  Display* display = nullptr;
  bool lost = false;  // the connection broke; no further request is safe
  int errors = 0;     // protocol errors since the box opened it
};

// Opens a box's connection on this thread; nullptr when the display cannot
// be opened or the connection breaks while it is being opened. libX11 calls
// the exit handler of a connection it is still opening before any handler
// could be set on it, so such a loss leaves XOpenDisplay by a jump and the
// half-opened connection is left as it is.
Display* open_box_connection(const char* display_name);

// While it lives, the failures of `box` on this thread are counted and
// marked on it instead of ending the process. Once `box.lost` is set, libX11
// allows no further call on the connection, not even XCloseDisplay: the
// connection is left unclosed.
class box_failures_contained {
 public:
  explicit box_failures_contained(box_connection& box);
  ~box_failures_contained();
  box_failures_contained(const box_failures_contained&) = delete;
  box_failures_contained& operator=(const box_failures_contained&) = delete;

 private:
  box_connection* outer_;
};

// Writing to a connection the server has just closed raises SIGPIPE, whose
// default action ends the process. The signal is ignored process-wide, so
// that such a write becomes Xlib's I/O error; nothing else in the program
// writes to a pipe or socket. Call it before the first X request; later calls
// cost next to nothing.
void keep_sigpipe_away();

// Installs the handlers before the window's first X request: from now on,
// until watch_window_connection, a lost connection or a protocol error met
// on this thread (the one that makes the window) is the window layer's
// failure at start. Mesa's GLX reads replies through XCB, past Xlib's
// handlers, and faults on the missing reply of a lost connection: such a
// fault on this thread while that connection is gone is the same failure.
void watch_window_start();

// The connection that the window is being made on, as freeglut opens it;
// ignored on any other thread.
void note_window_connection_opened(Display* display);

// The window layer's failure at start: one line on standard error, then
// exit code 1 at once, without exit handlers (an interrupted GLX call may
// hold a lock that freeglut's or Mesa's would wait for).
[[noreturn]] void window_start_failed(const char* reason);

// From now on the window's connection never ends the process: once lost, it
// is a close request and the thread that met the loss waits for the process
// to end; its protocol errors are ignored. Call it once the window exists
// and the run is about to start.
void watch_window_connection(Display* display);

}  // namespace flagpatch
