#include "tests/x11/x_input.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/x11/x_errors.h"
#include "tests/x11/x_windows.h"

namespace flagpatch::xtest {
namespace {

constexpr milliseconds KEY_DELIVERY_DEADLINE{5000};
// A colour none of the programs draws, in a corner that no box covers.
constexpr unsigned long HANDLED_MARK_PIXEL = 0xFF00FF;
constexpr unsigned HANDLED_MARK_SIZE = 4;
// A second mark shows that the first was not painted over by a redraw that
// was already on its way before the events were read.
constexpr int HANDLED_MARK_ROUNDS = 2;

}  // namespace

bool focus(Display* display, Window window) {
  if (!is_viewable(display, window)) return false;
  const bool set = without_x_error(
      display, [&] { XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime); });
  return set && input_focus(display) == window;
}

namespace {

// The keys of a combination such as "ctrl+Pause", in the order pressed.
std::vector<KeyCode> key_codes(Display* display, const std::string& combination) {
  std::vector<KeyCode> codes;
  std::stringstream names(combination);
  std::string name;
  while (std::getline(names, name, '+')) {
    if (name == "ctrl") name = "Control_L";
    if (name == "shift") name = "Shift_L";
    const KeySym symbol = XStringToKeysym(name.c_str());
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (code == 0) throw std::runtime_error("no key for " + name);
    codes.push_back(code);
  }
  return codes;
}

void fake_keys(Display* display, const std::vector<KeyCode>& codes) {
  for (const KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
  for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
    XTestFakeKeyEvent(display, *code, False, CurrentTime);
  }
}

}  // namespace

void type_keys(Display* display, const std::string& combination) {
  fake_keys(display, key_codes(display, combination));
  XSync(display, False);
}

typing_target::typing_target(Display* display, int x, int y, int width, int height)
    : display_(display) {
  const int screen = DefaultScreen(display);
  window_ = XCreateSimpleWindow(display, RootWindow(display, screen), x, y,
                                static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                BlackPixel(display, screen), WhitePixel(display, screen));
  XStoreName(display, window_, "typing target");
  // Like any program that reads keys, it lets a window manager give it the
  // keyboard.
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(display, window_, &hints);
  XSelectInput(display, window_, KeyPressMask);
  XMapWindow(display, window_);
  XSync(display, False);
}

typing_target::~typing_target() {
  XDestroyWindow(display_, window_);
  XSync(display_, False);
}

std::string typing_target::typed() {
  XSync(display_, False);
  XEvent event{};
  while (XCheckWindowEvent(display_, window_, KeyPressMask, &event)) {
    char characters[8];
    const int count = XLookupString(&event.xkey, characters, sizeof characters, nullptr, nullptr);
    typed_.append(characters, static_cast<std::size_t>(count > 0 ? count : 0));
  }
  return typed_;
}

bool activate(Display* display, Window window) {
  // A window manager without EWMH (twm) knows the user's click alone.
  if (!supports(display, "_NET_ACTIVE_WINDOW")) return click_to_focus(display, window);
  constexpr long SOURCE_PAGER = 2;
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = window;
  request.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  request.xclient.format = 32;
  request.xclient.data.l[0] = SOURCE_PAGER;
  request.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XSync(display, False);
  return wait_until([&] { return input_focus(display) == window; });
}

bool minimise(Display* display, Window window, milliseconds deadline) {
  // The window may show itself again at once: its unmap notice tells that
  // it was hidden.
  without_x_error(display, [&] { XSelectInput(display, window, StructureNotifyMask); });
  XIconifyWindow(display, window, DefaultScreen(display));
  return wait_until(
      [&] {
        XSync(display, False);
        XEvent event{};
        return XCheckTypedWindowEvent(display, window, UnmapNotify, &event) == True;
      },
      deadline);
}

bool press_keys(Display* display, Window window, const std::string& combination) {
  const std::vector<KeyCode> codes = key_codes(display, combination);
  // Our own copy of the window's key events tells when the server has
  // delivered the keys: fake input is queued, not handled with the request.
  without_x_error(display, [&] { XSelectInput(display, window, KeyPressMask | KeyReleaseMask); });
  // With the server held, no other client (a box taking the focus as it
  // shows) can move the focus before the keys have gone to this window.
  XGrabServer(display);
  const bool focused = focus(display, window);
  bool delivered = false;
  if (focused) {
    fake_keys(display, codes);
    delivered = wait_until(
        [&] {
          XSync(display, False);
          XEvent event{};
          while (XCheckWindowEvent(display, window, KeyPressMask | KeyReleaseMask, &event)) {
            if (event.type == KeyRelease && event.xkey.keycode == codes.front()) return true;
          }
          return false;
        },
        KEY_DELIVERY_DEADLINE);
  }
  XUngrabServer(display);
  XSync(display, False);
  return delivered;
}

void move_pointer(Display* display, Window window, int x, int y) {
  const auto place = root_geometry(display, window);
  if (!place) return;
  XTestFakeMotionEvent(display, DefaultScreen(display), place->x + x, place->y + y, CurrentTime);
  XSync(display, False);
}

void click(Display* display, Window window, int x, int y) {
  move_pointer(display, window, x, y);
  XTestFakeButtonEvent(display, Button1, True, CurrentTime);
  XTestFakeButtonEvent(display, Button1, False, CurrentTime);
  XSync(display, False);
}

bool click_to_focus(Display* display, Window window) {
  // A window manager maps a new window only once it has framed and placed it.
  if (!wait_until([&] { return is_viewable(display, window); })) return false;
  const auto place = root_geometry(display, window);
  if (!place) return false;
  click(display, window, place->width / 2, place->height / 2);
  return wait_until([&] { return input_focus(display) == window; });
}

namespace {

void send_to_root(Display* display, Window window, const char* message,
                  const std::vector<long>& data) {
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = window;
  request.xclient.message_type = XInternAtom(display, message, False);
  request.xclient.format = 32;
  for (std::size_t index = 0; index < data.size() && index < 5; ++index) {
    request.xclient.data.l[index] = data[index];
  }
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XSync(display, False);
}

constexpr long SOURCE_PAGER = 2;

}  // namespace

void request_state(Display* display, Window window, bool add, const char* state) {
  send_to_root(
      display, window, "_NET_WM_STATE",
      {add ? 1L : 0L, static_cast<long>(XInternAtom(display, state, False)), 0L, SOURCE_PAGER});
}

void request_desktop_count(Display* display, long count) {
  send_to_root(display, DefaultRootWindow(display), "_NET_NUMBER_OF_DESKTOPS", {count});
}

void request_current_desktop(Display* display, long desktop) {
  send_to_root(display, DefaultRootWindow(display), "_NET_CURRENT_DESKTOP", {desktop, CurrentTime});
}

void send_close_request(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
}

namespace {

void put_handled_mark(Display* display, Window window) {
  GC context = XCreateGC(display, window, 0, nullptr);
  XSetForeground(display, context, HANDLED_MARK_PIXEL);
  XFillRectangle(display, window, context, 0, 0, HANDLED_MARK_SIZE, HANDLED_MARK_SIZE);
  XFreeGC(display, context);
}

// An Expose queued behind the events sent before it, to the window's own
// client alone (an empty event mask sends it to the window's creator).
void send_expose(Display* display, Window window) {
  XEvent event{};
  event.xexpose.type = Expose;
  event.xexpose.window = window;
  event.xexpose.width = HANDLED_MARK_SIZE;
  event.xexpose.height = HANDLED_MARK_SIZE;
  event.xexpose.count = 0;
  XSendEvent(display, window, False, NoEventMask, &event);
}

// Whether any pixel of the mark is still there; none when the window is gone.
std::optional<bool> handled_mark_shown(Display* display, Window window) {
  XImage* image = nullptr;
  without_x_error(display, [&] {
    image =
        XGetImage(display, window, 0, 0, HANDLED_MARK_SIZE, HANDLED_MARK_SIZE, AllPlanes, ZPixmap);
  });
  if (image == nullptr) return std::nullopt;
  bool shown = false;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      shown = shown || (XGetPixel(image, x, y) & 0xFFFFFFUL) == HANDLED_MARK_PIXEL;
    }
  }
  XDestroyImage(image);
  return shown;
}

}  // namespace

bool wait_for_events_handled(Display* display, Window window) {
  for (int round = 0; round < HANDLED_MARK_ROUNDS; ++round) {
    if (!without_x_error(display, [&] {
          put_handled_mark(display, window);
          send_expose(display, window);
        })) {
      return false;
    }
    std::optional<bool> shown;
    const bool painted_over = wait_until([&] {
      shown = handled_mark_shown(display, window);
      return shown != true;
    });
    if (!painted_over || !shown) return false;  // still there, or the window is gone
  }
  return true;
}

bool set_keyboard_layout(const std::string& display_name, const std::string& layout) {
  const std::string command =
      "setxkbmap -display '" + display_name + "' -layout '" + layout + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace flagpatch::xtest
