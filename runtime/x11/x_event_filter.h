// Keys, Pause, Ctrl+Break and the close button of the window. freeglut
// delivers neither Pause nor Break and destroys the window on a close
// request, so the events of our window are looked at as freeglut reads them
// from the X queue (x_event_filter.cpp interposes XNextEvent), before
// freeglut acts on them. No glut keyboard callback is registered: every key
// is handled here.
#pragma once

#include <X11/X.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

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

// While set, freeglut's wait for its new window to be mapped returns at once:
// a window manager never maps a window that starts iconified.
void skip_wait_for_map(bool skip);

// Xlib's own function of this name, for the replacements that the program
// exports to libglut (-Wl,--export-dynamic-symbol); a missing one ends the
// process at once, as no window could work without it.
template <typename function>
function real_xlib_function(const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  if (found == nullptr) {
    std::fprintf(stderr, "%s not found in Xlib\n", name);
    std::abort();
  }
  return reinterpret_cast<function>(found);
}

}  // namespace flagpatch
