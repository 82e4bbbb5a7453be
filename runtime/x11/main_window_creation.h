// What the Xlib replacements (xlib_replacements.cpp) ask of the main
// window's creation in glut_window.cpp while freeglut creates the window.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace flagpatch {

// Whether freeglut is creating the main window on this thread now, so that
// only its properties are touched, never those of a box on another thread.
bool creating_main_window();

// What the window manager must find on the main window when it is first
// mapped, from the size hints that freeglut made.
XSizeHints main_window_hints(const XSizeHints& from_glut);

// The WM hints the main window carries, from those that freeglut made (if
// any): they let every window manager give it the keyboard.
XWMHints main_window_wm_hints(const XWMHints* from_glut);

// Whether freeglut's wait for its new window to be mapped must return at
// once: a window manager never maps a window that starts iconified.
bool skipping_wait_for_map();

}  // namespace flagpatch
