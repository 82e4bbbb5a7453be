// What a box needs to know of the desktop it appears on, asked on the box's
// own connection: the monitors, where the program's main window is, and
// whether the keyboard is with the program.
#pragma once

#include <X11/Xlib.h>

#include <vector>

#include "runtime/x11/box_rect.h"

namespace flagpatch {

// The program's main window, once it exists (None before); boxes are
// placed on its monitor and take the keyboard only from it or each other.
void set_program_window(Window window);
Window program_window();

// The monitors of the screen in root coordinates, the first (or primary)
// one first: Xinerama's heads where Xinerama is active, else RandR's
// monitors, else the whole screen.
std::vector<box_rect> monitors(Display* display, int screen);
// Reads the monitors once on the window's connection while the window is
// being made. Boxes then go by what was read: asked on a box's own
// connection, the extension libraries (Xinerama, RandR) crash when the
// server goes away in the middle of their query.
void remember_monitors(Display* display, int screen);
// The remembered monitors; where none were read (a box without the
// window), those of `display`.
std::vector<box_rect> monitors_for_box(Display* display, int screen);
// The window's rectangle in root coordinates; empty when it does not exist
// or is not mapped. Sends requests that may fail: the caller contains them.
box_rect window_on_root(Display* display, Window window);
// The monitor that shows most of `window` (an empty rectangle for none),
// else the first one.
box_rect monitor_of(const std::vector<box_rect>& monitors, const box_rect& window);
// A rectangle of this size centred on `monitor`, kept inside it where it fits.
box_rect centred_on(const box_rect& monitor, int width, int height);

// Whether the keyboard focus `focus` is with `ours`: on it, on a window
// inside it, or on a frame that a window manager put around it; at
// PointerRoot, whether the pointer is there.
bool focus_is_with(Display* display, Window focus, Window ours);

// Whether a new box may take the keyboard: only when the focus is with the
// program's window, with the box that holds the keyboard, or where a box
// that passed the keyboard on took it from (keys typed into another program
// must never answer a box).
bool box_may_take_keyboard(Display* display);
// The box that holds the keyboard while it is open, so that a box that comes
// while it is still open may take the keyboard from it; a box forgets itself
// when it goes.
void remember_focused_box(Window box);
void forget_focused_box(Window box);
// A box that goes while it holds the keyboard (the user answered it there)
// passes the keyboard on to the next box: the user is working in the
// program, even when the window manager then gives the keyboard back to the
// window the box took it from (icewm does, and twm when the pointer rests
// there). Until the next box has made its choice, the keyboard on that
// window counts as the program's; on any other window it does not.
void pass_keyboard_on(Window taken_from);
void forget_passed_keyboard();

}  // namespace flagpatch
