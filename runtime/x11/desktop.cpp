/*
 * Answers a box's questions about the desktop from process-wide state that the main window's
 * thread writes and message-box threads read. set_program_window and remember_monitors run while
 * the main window is created; a box then places itself with monitors_for_box, window_on_root,
 * monitor_of and centred_on. box_may_take_keyboard compares the current focus with the program
 * window, the last focused box and the window a departing box passed the keyboard on from. The box
 * calls remember_focused_box, forget_focused_box and pass_keyboard_on to keep that focus state
 * current.
 */
#include "runtime/x11/desktop.h"

#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

namespace flagpatch {
namespace {

// Atomics, because boxes read these on their own threads while the window's thread writes them.
std::atomic<Window> g_program_window{None};
std::mutex g_monitors_mutex;
// Empty until remember_monitors runs; monitors_for_box treats empty as never read.
std::vector<box_rect> g_monitors;  // read on the window's connection
std::atomic<Window> g_last_focused_box{None};
std::atomic<Window> g_keyboard_passed_from{None};

std::vector<box_rect> xinerama_heads(Display* display) {
  std::vector<box_rect> heads;
  int event_base = 0;
  int error_base = 0;
  // An empty result is not an error: monitors() then falls back to RandR.
  if (!XineramaQueryExtension(display, &event_base, &error_base) || !XineramaIsActive(display)) {
    return heads;
  }
  int count = 0;
  XineramaScreenInfo* screens = XineramaQueryScreens(display, &count);
  for (int i = 0; i < count; ++i) {
    heads.push_back({screens[i].x_org, screens[i].y_org, screens[i].width, screens[i].height});
  }
  if (screens != nullptr) XFree(screens);
  return heads;
}

// RandR 1.5 and later describe monitors; the primary one goes first.
std::vector<box_rect> randr_monitors(Display* display, int screen) {
  std::vector<box_rect> found;
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base) ||
      XRRQueryVersion(display, &major, &minor) == 0 || major * 100 + minor < 105) {
    return found;
  }
  int count = 0;
  XRRMonitorInfo* infos = XRRGetMonitors(display, RootWindow(display, screen), True, &count);
  for (int i = 0; i < count; ++i) {
    const box_rect monitor{infos[i].x, infos[i].y, infos[i].width, infos[i].height};
    if (infos[i].primary) {
      found.insert(found.begin(), monitor);
    } else {
      found.push_back(monitor);
    }
  }
  if (infos != nullptr) XRRFreeMonitors(infos);
  return found;
}

int overlap(const box_rect& a, const box_rect& b) {
  // Example: {0,0,100,100} and {50,50,100,100} share 50 by 50, so 2500. Disjoint rectangles give a
  // negative side, hence 0.
  const int width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const int height = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return width > 0 && height > 0 ? width * height : 0;
}

// The window's parent, or None at the root or on failure.
Window parent_of(Display* display, Window window) {
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return None;
  if (children != nullptr) XFree(children);
  // Reporting the root as None is what ends the upward walk in is_within.
  return parent == root ? None : parent;
}

bool is_within(Display* display, Window inner, Window outer) {
  // Climbs from inner through each parent until the root or a failed query yields None.
  for (Window window = inner; window != None; window = parent_of(display, window)) {
    if (window == outer) return true;
  }
  return false;
}

// With the focus at PointerRoot (twm, say, leaves it there) the keys go to
// the window under the pointer: the child of the root window there, a frame
// or a window without one; None over the root window itself.
Window top_level_under_pointer(Display* display) {
  Window root = None;
  Window child = None;
  int root_x = 0;
  int root_y = 0;
  int x = 0;
  int y = 0;
  unsigned buttons = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &x, &y,
                     &buttons)) {
    return None;
  }
  // The child is None when the pointer is over the root window itself.
  return child;
}

}  // namespace

void set_program_window(Window window) { g_program_window.store(window); }
Window program_window() { return g_program_window.load(); }

std::vector<box_rect> monitors(Display* display, int screen) {
  std::vector<box_rect> found = xinerama_heads(display);
  // Each source is tried only when the one before found nothing, so the whole-screen rectangle is
  // the last resort and the result is never empty.
  if (found.empty()) found = randr_monitors(display, screen);
  if (found.empty()) {
    found.push_back({0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
  }
  return found;
}

void remember_monitors(Display* display, int screen) {
  std::vector<box_rect> found = monitors(display, screen);
  // The query runs before the lock is taken, so the lock covers only the move.
  const std::lock_guard<std::mutex> lock(g_monitors_mutex);
  g_monitors = std::move(found);
}

std::vector<box_rect> monitors_for_box(Display* display, int screen) {
  {
    const std::lock_guard<std::mutex> lock(g_monitors_mutex);
    // Returns a copy taken under the lock, so the caller never shares the vector with a writer.
    if (!g_monitors.empty()) return g_monitors;
  }
  return monitors(display, screen);
}

box_rect window_on_root(Display* display, Window window) {
  XWindowAttributes attributes{};
  // An unmapped or vanished window yields an empty rectangle, which overlaps nothing.
  if (window == None || XGetWindowAttributes(display, window, &attributes) == 0 ||
      attributes.map_state != IsViewable) {
    return {};
  }
  int x = 0;
  int y = 0;
  Window child = None;
  if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child)) return {};
  return {x, y, attributes.width, attributes.height};
}

box_rect monitor_of(const std::vector<box_rect>& monitors, const box_rect& window) {
  // front() needs a non-empty list, which monitors() and monitors_for_box always provide. With no
  // overlap anywhere, the first (primary) monitor wins.
  const box_rect* best = &monitors.front();
  int best_overlap = 0;
  for (const box_rect& monitor : monitors) {
    const int shared = overlap(monitor, window);
    if (shared > best_overlap) {
      best = &monitor;
      best_overlap = shared;
    }
  }
  return *best;
}

box_rect centred_on(const box_rect& monitor, int width, int height) {
  // Example: monitor {1920,0,1920,1080} and a 400x200 box give 2680,440. A box wider than the
  // monitor starts at its left edge.
  const int x = monitor.x + std::max(0, (monitor.width - width) / 2);
  const int y = monitor.y + std::max(0, (monitor.height - height) / 2);
  return {x, y, width, height};
}

bool focus_is_with(Display* display, Window focus, Window ours) {
  if (focus == None || ours == None) return false;
  if (focus == PointerRoot) focus = top_level_under_pointer(display);
  if (focus == None) return false;
  // The second test covers a window manager's frame: the focus sits on a window that encloses
  // ours.
  return is_within(display, focus, ours) || is_within(display, ours, focus);
}

bool box_may_take_keyboard(Display* display) {
  Window focus = None;
  int revert_to = 0;
  XGetInputFocus(display, &focus, &revert_to);
  const Window passed_from = g_keyboard_passed_from.load();
  // passed_from is compared directly as well, because focus_is_with climbs the tree and would miss
  // it if the window has already gone.
  return focus_is_with(display, focus, program_window()) ||
         focus_is_with(display, focus, g_last_focused_box.load()) ||
         (passed_from != None &&
          (focus == passed_from || focus_is_with(display, focus, passed_from)));
}

void remember_focused_box(Window box) { g_last_focused_box.store(box); }

// Clears the record only if it still names this box, so a newer box's record survives an older box
// going.
void forget_focused_box(Window box) { g_last_focused_box.compare_exchange_strong(box, None); }

void pass_keyboard_on(Window taken_from) { g_keyboard_passed_from.store(taken_from); }

void forget_passed_keyboard() { g_keyboard_passed_from.store(None); }

}  // namespace flagpatch
