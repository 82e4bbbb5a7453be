// The WM_CLASS that the main window and the boxes share, so that a taskbar
// groups them and shows the program's own entry: the instance is the
// program's name, the class one name for both programs.
#pragma once

#include <X11/Xlib.h>

#include "runtime/text.h"

namespace flagpatch {

constexpr char WINDOW_CLASS[] = "Flagpatch";

// Takes the instance name from the program's path (argv[0]); called once at
// start, before any window exists.
void remember_program_name(const char* program_path);
// The instance name: the last part of the program's path ("flagpatch-img").
const text& program_name();
// Sets WM_CLASS on a window; call it before the window is mapped.
void set_window_class(Display* display, Window window);

}  // namespace flagpatch
