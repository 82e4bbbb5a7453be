/*
 * Keeps the instance name, taken once from argv[0], and writes it with WINDOW_CLASS as a window's
 * WM_CLASS hint.
 */
#include "runtime/x11/window_class.h"

#include <X11/Xutil.h>

namespace flagpatch {
namespace {
// Written once before any window exists; only read afterwards.
text g_program_name = "flagpatch";
}  // namespace

void remember_program_name(const char* program_path) {
  if (program_path == nullptr || *program_path == '\0') return;
  const text path(program_path);
  const auto slash = path.rfind('/');
  // "/usr/bin/flagpatch-img" gives "flagpatch-img"; a path ending in '/' gives an empty name,
  // which keeps the default.
  const text name = slash == text::npos ? path : path.substr(slash + 1);
  if (!name.empty()) g_program_name = name;
}

const text& program_name() { return g_program_name; }

void set_window_class(Display* display, Window window) {
  // Copies, because XClassHint holds non-const char pointers.
  text instance = g_program_name;
  text window_class = WINDOW_CLASS;
  XClassHint hint{};
  hint.res_name = instance.data();
  hint.res_class = window_class.data();
  XSetClassHint(display, window, &hint);
}

}  // namespace flagpatch
