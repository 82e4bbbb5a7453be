// Every function that the program puts in place of libX11's for libglut.
// freeglut reads the events of the window and sets its properties through
// these calls, and this is the only place where the program can see or
// change what passes before freeglut acts on it. The executable exports
// these symbols (runtime/x11/CMakeLists.txt), so libglut binds to them
// instead of to libX11's; each one hands its work to a small hook of the
// part that owns it and calls libX11's own function.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <string>

#include "runtime/x11/main_window_creation.h"
#include "runtime/x11/window_class.h"
#include "runtime/x11/x_event_filter.h"
#include "runtime/x11/x_failures.h"

namespace {

// libX11's own function of this name; without it no window can work, which
// is the window layer's failure at start.
template <typename function>
function real_xlib_function(const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  if (found == nullptr) {
    const std::string missing = std::string(name) + " is missing from Xlib";
    flagpatch::window_start_failed(missing.c_str());
  }
  return reinterpret_cast<function>(found);
}

using open_display_function = Display* (*)(const char*);
using event_predicate = Bool (*)(Display*, XEvent*, XPointer);
using next_event_function = int (*)(Display*, XEvent*);
using check_if_event_function = Bool (*)(Display*, XEvent*, event_predicate, XPointer);
using peek_if_event_function = int (*)(Display*, XEvent*, event_predicate, XPointer);
using set_properties_function = void (*)(Display*, Window, XTextProperty*, XTextProperty*, char**,
                                         int, XSizeHints*, XWMHints*, XClassHint*);

// libX11's own functions, looked up once while the program loads, before
// any thread exists. A lookup later takes the dynamic loader's lock, which a
// thread frozen by a fatal signal inside dlopen (Mesa loads its renderer in
// glutInit) would hold for ever, and the fatal box's loop would wait on it.
struct xlib_functions {
  open_display_function open_display = real_xlib_function<open_display_function>("XOpenDisplay");
  next_event_function next_event = real_xlib_function<next_event_function>("XNextEvent");
  check_if_event_function check_if_event =
      real_xlib_function<check_if_event_function>("XCheckIfEvent");
  peek_if_event_function peek_if_event = real_xlib_function<peek_if_event_function>("XPeekIfEvent");
  set_properties_function set_properties =
      real_xlib_function<set_properties_function>("XSetWMProperties");
};
const xlib_functions g_real;

}  // namespace

// freeglut opens the window's connection here (in glutInit); the failure
// handlers watch it from then on, before it is known as the window's.
extern "C" Display* XOpenDisplay(const char* display_name) {
  const auto real = g_real.open_display;
  Display* opened = real(display_name);
  flagpatch::note_window_connection_opened(opened);
  return opened;
}

// freeglut 3.4 takes events off the queue with XNextEvent, and with
// XCheckIfEvent only to merge pointer motions and for a spaceball; both are
// replaced so that no event of our window can pass unseen by the key and
// close filter (x_event_filter.cpp).
extern "C" int XNextEvent(Display* display, XEvent* event) {
  const auto real = g_real.next_event;
  const int result = real(display, event);
  flagpatch::look_at_event(event);
  return result;
}

extern "C" Bool XCheckIfEvent(Display* display, XEvent* event, event_predicate predicate,
                              XPointer argument) {
  const auto real = g_real.check_if_event;
  const Bool found = real(display, event, predicate, argument);
  if (found) flagpatch::look_at_event(event);
  return found;
}

namespace {

// freeglut's wait for the MapNotify of its new window, widened so that the
// window's DestroyNotify ends it too.
struct wait_for_map {
  event_predicate mapped;
  XPointer argument;
};

Bool mapped_or_destroyed(Display* display, XEvent* event, XPointer wait) {
  const auto* waiting = reinterpret_cast<const wait_for_map*>(wait);
  if (event->type == DestroyNotify && event->xdestroywindow.window == event->xdestroywindow.event) {
    return True;
  }
  return waiting->mapped(display, event, waiting->argument);
}

}  // namespace

// freeglut waits here for the MapNotify of every new window. A window that
// starts iconified is never mapped by a window manager, so that wait would
// never end; nor would it for a window that another client destroys before
// it is mapped, which is the window layer's failure at start. A lost
// connection ends the wait through the I/O error handler.
extern "C" int XPeekIfEvent(Display* display, XEvent* event, event_predicate predicate,
                            XPointer argument) {
  const auto real = g_real.peek_if_event;
  if (flagpatch::skipping_wait_for_map()) {
    *event = XEvent{};
    return 0;
  }
  if (!flagpatch::creating_main_window()) return real(display, event, predicate, argument);
  wait_for_map waiting{predicate, argument};
  const int result =
      real(display, event, mapped_or_destroyed, reinterpret_cast<XPointer>(&waiting));
  if (event->type == DestroyNotify && !predicate(display, event, argument)) {
    flagpatch::window_start_failed("the window was destroyed before it was shown");
  }
  return result;
}

// freeglut creates the main window, sets its properties with this one call
// and maps it at once, so the size and WM hints and WM_CLASS are put right here,
// before the window manager first sees the window.
extern "C" void XSetWMProperties(Display* display, Window window, XTextProperty* window_name,
                                 XTextProperty* icon_name, char** argv, int argc,
                                 XSizeHints* normal_hints, XWMHints* wm_hints,
                                 XClassHint* class_hints) {
  const auto real = g_real.set_properties;
  if (!flagpatch::creating_main_window()) {
    real(display, window, window_name, icon_name, argv, argc, normal_hints, wm_hints, class_hints);
    return;
  }
  XSizeHints size_hints =
      flagpatch::main_window_hints(normal_hints != nullptr ? *normal_hints : XSizeHints{});
  XWMHints window_manager_hints = flagpatch::main_window_wm_hints(wm_hints);
  real(display, window, window_name, icon_name, argv, argc, &size_hints, &window_manager_hints,
       class_hints);
  flagpatch::set_window_class(display, window);
}
