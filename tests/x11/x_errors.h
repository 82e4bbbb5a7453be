// X protocol errors in the harness: a window that vanished between two
// requests is normal in these tests, so errors are counted, never fatal, and
// a request can tell whether the server answered it without one.
#pragma once

#include <X11/Xlib.h>

#include <functional>

namespace flagpatch::xtest {

// Makes Xlib's one process-wide error handler count the errors instead of
// ending the process.
void count_x_errors();
// Runs `request` and tells whether the server answered it without an error.
bool without_x_error(Display* display, const std::function<void()>& request);

}  // namespace flagpatch::xtest
