// Xlib reports protocol errors and lost connections through process-wide
// handlers whose defaults end the process, which must never happen while the
// routine runs. One pair of handlers serves every connection: a box's own
// connection contains its failures, the window's connection turns a loss
// into a close request, and any other connection keeps the handling it had.
#pragma once

#include <X11/Xlib.h>

namespace flagpatch {

// A box's connection, used only by the thread that shows the box.
struct box_connection {
  Display* display = nullptr;
  bool lost = false;  // the connection broke; no further request is safe
  int errors = 0;     // protocol errors since the box opened it
};

// While it lives, the failures of `box` on this thread are counted and
// marked on it instead of ending the process.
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

// From now on the window's connection never ends the process: once lost, it
// is a close request and the thread that met the loss waits for the process
// to end; its protocol errors are ignored. Call it once the window exists
// and the run is about to start.
void watch_window_connection(Display* display);

}  // namespace flagpatch
