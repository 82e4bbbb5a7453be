/*
 * Counts Xlib protocol errors in one file-wide tally, and judges a request by syncing before and
 * after it and comparing the tally.
 */
#include "tests/x11/x_errors.h"

namespace flagpatch::xtest {
namespace {

int g_x_errors = 0;
int count_x_error(Display*, XErrorEvent*) {
  ++g_x_errors;
  return 0;
}

}  // namespace

void count_x_errors() { XSetErrorHandler(count_x_error); }

bool without_x_error(Display* display, const std::function<void()>& request) {
  XSync(display, False);
  const int before = g_x_errors;
  request();
  XSync(display, False);
  return g_x_errors == before;
}

}  // namespace flagpatch::xtest
