// Reading windows as a window manager or a user sees them: the top-level
// windows and their names, what they tell the window manager (class, hints,
// properties), where they are and what frames them, and who holds the focus.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/x11/waits.h"

namespace flagpatch::xtest {

// The client windows at the top: each child of the root window, or under a
// window manager the window inside each frame that it marked with WM_STATE.
std::vector<Window> top_level_windows(Display* display);
std::string window_name(Display* display, Window window);
bool is_viewable(Display* display, Window window);
// Whether the window's WM_HINTS ask a window manager to start it as an icon.
bool asks_to_start_iconic(Display* display, Window window);
bool window_exists(Display* display, Window window);
// The first top-level window whose WM_NAME matches, or None.
Window find_window(Display* display, const std::function<bool(const std::string&)>& name_matches,
                   bool viewable_only);
// Polls for a viewable top-level window with this WM_NAME; None on timeout.
Window wait_for_window(Display* display, const std::string& name,
                       milliseconds deadline = GENEROUS_DEADLINE);

struct rectangle {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const rectangle& other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height;
  }
};
void PrintTo(const rectangle& area, std::ostream* out);

// The window's place on the root window and its size; none once it is gone.
std::optional<rectangle> root_geometry(Display* display, Window window);
// The child of the root window that holds the window: the window manager's
// frame, or the window itself when nothing reparented it.
Window frame_of(Display* display, Window window);
// Asks the server to resize the window and waits until it has that size;
// with no window manager to redirect it, the request is carried out as is.
bool resize_window(Display* display, Window window, int width, int height);

// WM_CLASS as the server holds it.
struct class_names {
  std::string instance;
  std::string window_class;
};
std::optional<class_names> window_class(Display* display, Window window);
// WM_NORMAL_HINTS as the server holds it.
std::optional<XSizeHints> normal_hints(Display* display, Window window);
// The heads that Xinerama reports, empty when it is not active.
std::vector<rectangle> xinerama_heads(Display* display);
// A property as the server holds it: its type, and its items (format 32,
// as Xlib's longs) or its bytes (format 8). None when the window or the
// property is missing, or the type is not `type` (AnyPropertyType: any).
struct property_value {
  Atom type = None;
  int format = 0;
  std::vector<unsigned long> items;
  std::string bytes;
};
std::optional<property_value> read_property(Display* display, Window window, const char* name,
                                            Atom type = AnyPropertyType);
// The functions field of _MOTIF_WM_HINTS, when its flags say it is given.
std::optional<unsigned long> motif_functions(Display* display, Window window);
// The names of the atoms in a list property such as _NET_WM_STATE.
std::vector<std::string> atom_names(Display* display, Window window, const char* property);

// WM_HINTS as the server holds it.
std::optional<XWMHints> wm_hints(Display* display, Window window);
// A CARDINAL property's first item, such as _NET_CURRENT_DESKTOP.
std::optional<unsigned long> cardinal(Display* display, Window window, const char* property);
// Whether the window manager names this atom in _NET_SUPPORTED.
bool supports(Display* display, const char* atom);
// Whether the frame of `upper` lies above that of `lower` among the root
// window's children.
bool stacked_above(Display* display, Window upper, Window lower);

// The window that holds the keyboard focus now.
Window input_focus(Display* display);

}  // namespace flagpatch::xtest
