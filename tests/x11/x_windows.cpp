/*
 * Answers tests' questions about windows through Xlib: it reads properties, walks the window tree
 * to find each client window inside a window manager's frame, and reports names, hints, geometry,
 * stacking and focus. read_property is the shared reader under atom_names, motif_functions,
 * cardinal and the WM_STATE check, and top_level_windows feeds find_window, which wait_for_window
 * polls. Queries on a window that may already be gone run inside without_x_error. Buffers that
 * Xlib allocates are released with XFree before returning.
 */
#include "tests/x11/x_windows.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xinerama.h>

#include <algorithm>
#include <deque>

#include "tests/x11/x_errors.h"

namespace flagpatch::xtest {

std::optional<property_value> read_property(Display* display, Window window, const char* name,
                                            Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  // Starts as a non-Success code, so the result stays empty unless XGetWindowProperty itself
  // reports Success.
  int status = BadWindow;
  without_x_error(display, [&] {
    // Reads from offset 0 up to 4096 32-bit units without deleting the property; anything past
    // that is counted in `left`, which is not used.
    status = XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False,
                                type, &actual, &format, &count, &left, &data);
  });
  std::optional<property_value> value;
  // A missing property comes back with actual None; with a requested type that differs, Xlib
  // reports the real type but no items, so the type comparison rejects it.
  if (status == Success && actual != None && (type == AnyPropertyType || actual == type)) {
    value = property_value{actual, format, {}, {}};
    // Only formats 8 and 32 are unpacked; a format-16 property yields a value with its type and
    // format but no bytes or items.
    if (format == 8) value->bytes.assign(reinterpret_cast<const char*>(data), count);
    // Xlib hands 32-bit items over as longs.
    if (format == 32) {
      // On a 64-bit build each item takes a whole unsigned long even though the protocol value is
      // 32 bits.
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      value->items.assign(items, items + count);
    }
  }
  if (data != nullptr) XFree(data);
  return value;
}

namespace {

std::vector<Window> children_of(Display* display, Window window) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Window> windows;
  // XQueryTree returns zero on failure, leaving the list empty; on success the children come
  // bottom of the stack first, which stacked_above relies on.
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
    windows.assign(children, children + count);
  }
  if (children != nullptr) XFree(children);
  return windows;
}

bool has_wm_state(Display* display, Window window) {
  // Any type of WM_STATE counts, since only its presence marks a window the window manager
  // manages.
  return read_property(display, window, "WM_STATE").has_value();
}

// The window in a frame that the window manager marked as its client, found
// breadth first; the frame itself when no window in it is marked.
Window client_in(Display* display, Window top) {
  // Breadth first, so the shallowest marked window wins: a frame F holding a decoration D and a
  // marked client C checks F, then D, then returns C.
  std::deque<Window> waiting{top};
  while (!waiting.empty()) {
    const Window window = waiting.front();
    waiting.pop_front();
    if (has_wm_state(display, window)) return window;
    const auto children = children_of(display, window);
    waiting.insert(waiting.end(), children.begin(), children.end());
  }
  return top;
}

}  // namespace

std::vector<Window> top_level_windows(Display* display) {
  std::vector<Window> windows;
  for (const Window top : children_of(display, DefaultRootWindow(display))) {
    // Each child of the root gives exactly one entry, so an unmarked child such as an
    // override-redirect window appears as itself.
    windows.push_back(client_in(display, top));
  }
  return windows;
}

std::string window_name(Display* display, Window window) {
  char* name = nullptr;
  std::string result;
  // XFetchName returns zero when there is no WM_NAME, leaving the name empty.
  if (XFetchName(display, window, &name) != 0 && name != nullptr) result = name;
  if (name != nullptr) XFree(name);
  return result;
}

bool is_viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  bool found = false;
  without_x_error(display,
                  [&] { found = XGetWindowAttributes(display, window, &attributes) != 0; });
  // IsViewable needs the window and every ancestor mapped, so a mapped client in an unmapped frame
  // is not viewable.
  return found && attributes.map_state == IsViewable;
}

bool asks_to_start_iconic(Display* display, Window window) {
  XWMHints* hints = nullptr;
  without_x_error(display, [&] { hints = XGetWMHints(display, window); });
  if (hints == nullptr) return false;
  // initial_state has meaning only when StateHint is set in flags.
  const bool iconic = (hints->flags & StateHint) != 0 && hints->initial_state == IconicState;
  XFree(hints);
  return iconic;
}

bool window_exists(Display* display, Window window) {
  XWindowAttributes attributes{};
  bool found = false;
  const bool no_error = without_x_error(
      display, [&] { found = XGetWindowAttributes(display, window, &attributes) != 0; });
  // The window exists only when no X error occurred and XGetWindowAttributes returned nonzero.
  return no_error && found;
}

Window find_window(Display* display, const std::function<bool(const std::string&)>& name_matches,
                   bool viewable_only) {
  // The first match in the root's stacking order (bottom first) is returned.
  for (const Window window : top_level_windows(display)) {
    if (!name_matches(window_name(display, window))) continue;
    if (viewable_only && !is_viewable(display, window)) continue;
    return window;
  }
  return None;
}

Window wait_for_window(Display* display, const std::string& name, milliseconds deadline) {
  Window found = None;
  // found keeps the window from the last poll, so it stays None when the deadline passes.
  wait_until(
      [&] {
        found = find_window(
            display, [&](const std::string& candidate) { return candidate == name; }, true);
        return found != None;
      },
      deadline);
  return found;
}

void PrintTo(const rectangle& area, std::ostream* out) {
  *out << area.width << "x" << area.height << "+" << area.x << "+" << area.y;
}

std::optional<rectangle> root_geometry(Display* display, Window window) {
  XWindowAttributes attributes{};
  Window child = None;
  rectangle place;
  // Both calls share one without_x_error, so an error from either makes the window count as gone.
  const bool found = without_x_error(display, [&] {
    XGetWindowAttributes(display, window, &attributes);
    // Translating the origin (0,0) gives the window's position in root coordinates, even inside a
    // frame.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &place.x, &place.y,
                          &child);
  });
  if (!found) return std::nullopt;
  place.width = attributes.width;
  place.height = attributes.height;
  return place;
}

Window frame_of(Display* display, Window window) {
  const Window root = DefaultRootWindow(display);
  Window current = window;
  for (;;) {
    Window root_found = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    // A window that no longer exists fails XQueryTree and gives None.
    if (XQueryTree(display, current, &root_found, &parent, &children, &count) == 0) return None;
    if (children != nullptr) XFree(children);
    // A window that is itself a child of the root returns at once.
    if (parent == root) return current;
    current = parent;
  }
}

bool resize_window(Display* display, Window window, int width, int height) {
  XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // XSync makes sure the server has the request before polling begins.
  XSync(display, False);
  return wait_until([&] {
    const auto place = root_geometry(display, window);
    return place && place->width == width && place->height == height;
  });
}

std::optional<class_names> window_class(Display* display, Window window) {
  XClassHint hint{};
  Status found = 0;
  without_x_error(display, [&] { found = XGetClassHint(display, window, &hint); });
  if (found == 0) return std::nullopt;
  // A missing instance or class becomes an empty string.
  class_names names{hint.res_name != nullptr ? hint.res_name : "",
                    hint.res_class != nullptr ? hint.res_class : ""};
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return names;
}

std::optional<XSizeHints> normal_hints(Display* display, Window window) {
  XSizeHints hints{};
  // The supplied mask is discarded; hints.flags tells which fields were set.
  long supplied = 0;
  Status found = 0;
  without_x_error(display, [&] { found = XGetWMNormalHints(display, window, &hints, &supplied); });
  if (found == 0) return std::nullopt;
  return hints;
}

std::vector<std::string> atom_names(Display* display, Window window, const char* property) {
  std::vector<std::string> names;
  const auto value = read_property(display, window, property, XA_ATOM);
  if (!value) return names;
  for (const unsigned long atom : value->items) {
    char* atom_name = XGetAtomName(display, static_cast<Atom>(atom));
    // An atom that has no name gives an empty string, keeping one entry per item.
    names.emplace_back(atom_name != nullptr ? atom_name : "");
    if (atom_name != nullptr) XFree(atom_name);
  }
  return names;
}

std::optional<unsigned long> motif_functions(Display* display, Window window) {
  // Bit 0 of the first item (flags) says the second item holds functions; flags 3, for example,
  // returns items[1].
  constexpr unsigned long FUNCTIONS_GIVEN = 1;
  const auto value = read_property(display, window, "_MOTIF_WM_HINTS");
  if (!value || value->items.size() < 2 || (value->items[0] & FUNCTIONS_GIVEN) == 0) {
    return std::nullopt;
  }
  return value->items[1];
}

std::vector<rectangle> xinerama_heads(Display* display) {
  std::vector<rectangle> heads;
  // Without active Xinerama no heads are listed, even though the display has a screen.
  if (!XineramaIsActive(display)) return heads;
  int count = 0;
  XineramaScreenInfo* screens = XineramaQueryScreens(display, &count);
  for (int index = 0; index < count; ++index) {
    heads.push_back(
        {screens[index].x_org, screens[index].y_org, screens[index].width, screens[index].height});
  }
  if (screens != nullptr) XFree(screens);
  return heads;
}

std::optional<XWMHints> wm_hints(Display* display, Window window) {
  XWMHints* hints = nullptr;
  without_x_error(display, [&] { hints = XGetWMHints(display, window); });
  if (hints == nullptr) return std::nullopt;
  // Copying lets the Xlib allocation be freed before returning.
  const XWMHints copy = *hints;
  XFree(hints);
  return copy;
}

std::optional<unsigned long> cardinal(Display* display, Window window, const char* property) {
  const auto value = read_property(display, window, property, XA_CARDINAL);
  // A missing property or one with no items gives none.
  if (!value || value->items.empty()) return std::nullopt;
  return value->items.front();
}

bool supports(Display* display, const char* atom) {
  // With no window manager the root has no _NET_SUPPORTED, so every atom reports false.
  const auto names = atom_names(display, DefaultRootWindow(display), "_NET_SUPPORTED");
  return std::find(names.begin(), names.end(), atom) != names.end();
}

bool stacked_above(Display* display, Window upper, Window lower) {
  const auto stack = children_of(display, DefaultRootWindow(display));  // bottom first
  // Frames are compared because under a window manager the root's children are frames, not
  // clients; a later position in the list means higher in the stack.
  const auto upper_at = std::find(stack.begin(), stack.end(), frame_of(display, upper));
  const auto lower_at = std::find(stack.begin(), stack.end(), frame_of(display, lower));
  return upper_at != stack.end() && lower_at != stack.end() && upper_at > lower_at;
}

Window input_focus(Display* display) {
  Window focused = None;
  int revert = 0;
  // The revert mode is not used; the result may also be None or PointerRoot instead of a window.
  XGetInputFocus(display, &focused, &revert);
  return focused;
}

}  // namespace flagpatch::xtest
