// Keys, Pause, Ctrl+Break and the close button of the window. freeglut
// delivers neither Pause nor Break and destroys the window on a close
// request, so the events of our window are looked at as freeglut reads them
// from the X queue (xlib_replacements.cpp puts XNextEvent and XCheckIfEvent
// in front of Xlib's), before freeglut acts on them. No glut keyboard callback is registered: every
// key is handled here.
#pragma once

#include <X11/X.h>
#include <X11/Xlib.h>

#include "runtime/text.h"

namespace flagpatch {

// What one key press becomes for the runtime.
enum class key_request { none, ordinary, pause, stop };

struct key_press {
  key_request request = key_request::none;
  text key;  // for ordinary keys: one byte, or 0 and a PC scan code
};

// Maps a pressed key to what the runtime gets. `keycode` is the server's
// code of the key, `characters` what XLookupString gave for it (Latin-1);
// `control_held` and `num_lock_on` are the modifier state before the press.
key_press map_key_press(KeySym keysym, unsigned keycode, const text& characters, bool control_held,
                        bool num_lock_on);

// From now on, the events of `window` on `display` reach the runtime.
void watch_window_events(Display* display, Window window);

// Sees every event that freeglut takes from the queue, before freeglut does;
// may change a close request so that freeglut leaves the window alone.
void look_at_event(XEvent* event);

}  // namespace flagpatch
