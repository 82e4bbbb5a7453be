#include "runtime/x11/box_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <vector>

#include "runtime/x11/desktop.h"
#include "runtime/x11/window_class.h"

namespace flagpatch {
namespace {

const char* const ATOM_NAMES[] = {"WM_PROTOCOLS",
                                  "WM_DELETE_WINDOW",
                                  "WM_TAKE_FOCUS",
                                  "WM_STATE",
                                  "_NET_WM_NAME",
                                  "UTF8_STRING",
                                  "_NET_WM_WINDOW_TYPE",
                                  "_NET_WM_WINDOW_TYPE_DIALOG",
                                  "_NET_WM_STATE",
                                  "_NET_WM_STATE_ABOVE",
                                  "_NET_WM_STATE_DEMANDS_ATTENTION",
                                  "_NET_WM_STATE_HIDDEN",
                                  "_NET_WM_DESKTOP",
                                  "_NET_CURRENT_DESKTOP",
                                  "_NET_WM_USER_TIME",
                                  "_MOTIF_WM_HINTS"};
constexpr long NET_WM_STATE_REMOVE = 0;
constexpr long NET_WM_STATE_ADD = 1;
constexpr unsigned long ALL_DESKTOPS = 0xFFFFFFFF;
constexpr long SOURCE_APPLICATION = 1;

// _MOTIF_WM_HINTS: which functions and decorations the window manager
// offers. A box may be moved; only a box with OK alone may be closed, as
// closing it is its answer. No minimise or maximise: a hidden box would
// leave the run looking hung.
constexpr unsigned long MWM_HINTS_FUNCTIONS = 1UL << 0;
constexpr unsigned long MWM_HINTS_DECORATIONS = 1UL << 1;
constexpr unsigned long MWM_FUNC_MOVE = 1UL << 2;
constexpr unsigned long MWM_FUNC_CLOSE = 1UL << 5;
constexpr unsigned long MWM_DECOR_BORDER = 1UL << 1;
constexpr unsigned long MWM_DECOR_TITLE = 1UL << 3;
constexpr int MWM_HINTS_FIELDS = 5;

// WM_NAME is Latin-1; _NET_WM_NAME wants the same characters in UTF-8.
text latin1_to_utf8(const text& latin1) {
  text utf8;
  for (const char byte : latin1) {
    const auto code = static_cast<unsigned char>(byte);
    if (code < 0x80) {
      utf8 += byte;
    } else {
      utf8 += static_cast<char>(0xC0 | (code >> 6));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return utf8;
}

bool contains(const std::vector<unsigned long>& items, Atom wanted) {
  return std::find(items.begin(), items.end(), wanted) != items.end();
}

// Focus events that say where the keyboard really went: not the pointer's
// share of a PointerRoot focus, nor the passing moves of a keyboard grab.
bool moves_keyboard(const XFocusChangeEvent& focus) {
  return focus.mode == NotifyNormal && focus.detail != NotifyPointer &&
         focus.detail != NotifyPointerRoot && focus.detail != NotifyDetailNone;
}

}  // namespace

box_window::box_window(box_connection& connection, box_kind kind, int width, int height)
    : connection_(connection),
      display_(connection.display),
      screen_(DefaultScreen(display_)),
      kind_(kind),
      width_(width),
      height_(height) {}

box_window::~box_window() {
  if (window_ == None) return;
  forget_focused_box(window_);
  if (connection_.lost) return;  // only closing the connection is safe now
  if (has_keyboard_) pass_keyboard_on(keyboard_taken_from_);
  hand_back_focus();
  XDestroyWindow(display_, window_);
}

// The program's window may be gone already: errors about it are no failure
// of the box.
bool box_window::look_at_desktop() {
  static_assert(sizeof ATOM_NAMES / sizeof ATOM_NAMES[0] == ATOM_COUNT);
  if (XInternAtoms(display_, const_cast<char**>(ATOM_NAMES), ATOM_COUNT, False, atoms_) == 0 ||
      connection_.lost) {
    return false;
  }
  const std::vector<box_rect> heads = monitors_for_box(display_, screen_);
  if (connection_.lost) return false;
  const box_rect monitor = monitor_of(heads, window_on_root(display_, program_window()));
  place_ = centred_on(monitor, width_, height_);
  accepts_keyboard_ = box_may_take_keyboard(display_);
  XSync(display_, False);
  connection_.errors = 0;
  return true;
}

void box_window::create(const text& caption, unsigned long background_pixel) {
  XSetWindowAttributes attributes{};
  attributes.background_pixel = background_pixel;
  attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                          StructureNotifyMask | FocusChangeMask | PropertyChangeMask;
  window_ = XCreateWindow(display_, RootWindow(display_, screen_), place_.x, place_.y,
                          static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask,
                          &attributes);
  set_size_hints();
  set_wm_hints();
  set_window_class(display_, window_);
  set_properties(caption);
}

void box_window::map() { XMapWindow(display_, window_); }

// Keep the box above other windows (a window manager only honours the
// request for a mapped window), and take the keyboard where the program
// holds it now: the focus may have moved since the box was made. Elsewhere
// the box only asks for attention: a request to be activated would be
// granted by window managers that cannot tell the other program's last key
// press, and the next key typed there would answer the box.
void box_window::on_first_expose() {
  change_state(NET_WM_STATE_ADD, atoms_[NET_WM_STATE_ABOVE]);
  if (has_keyboard_) return;
  accept_keyboard(box_may_take_keyboard(display_));
  forget_passed_keyboard();
  if (accepts_keyboard_) take_keyboard(CurrentTime);
}

void box_window::on_click(Time when) {
  accept_keyboard(true);
  if (!has_keyboard_) take_keyboard(when);
}

void box_window::on_focus_in(const XFocusChangeEvent& focus) {
  if (!moves_keyboard(focus)) return;
  has_keyboard_ = true;
  remember_focused_box(window_);
  set_wm_hints();
  change_state(NET_WM_STATE_REMOVE, atoms_[NET_WM_STATE_DEMANDS_ATTENTION]);
}

void box_window::on_focus_out(const XFocusChangeEvent& focus) {
  if (moves_keyboard(focus)) has_keyboard_ = false;
}

void box_window::on_unmap() {
  mapped_ = false;
  hand_back_focus();
  if (is_minimised_here()) XMapRaised(display_, window_);
}

// The window manager may mark the box minimised only after it has hidden
// it; and some add "demands attention" to a box that has the keyboard.
void box_window::on_property_change(const XPropertyEvent& change) {
  const bool state = change.atom == atoms_[WM_STATE] || change.atom == atoms_[NET_WM_STATE];
  if (!state) return;
  if (!mapped_ && is_minimised_here()) XMapRaised(display_, window_);
  if (has_keyboard_ && change.atom == atoms_[NET_WM_STATE] &&
      contains(property_items(window_, atoms_[NET_WM_STATE], XA_ATOM),
               atoms_[NET_WM_STATE_DEMANDS_ATTENTION])) {
    change_state(NET_WM_STATE_REMOVE, atoms_[NET_WM_STATE_DEMANDS_ATTENTION]);
  }
}

void box_window::on_client_message(const XClientMessageEvent& message) {
  const bool take_focus = message.message_type == atoms_[WM_PROTOCOLS] &&
                          static_cast<Atom>(message.data.l[0]) == atoms_[WM_TAKE_FOCUS];
  if (take_focus && accepts_keyboard_) take_keyboard(static_cast<Time>(message.data.l[1]));
}

bool box_window::is_close_request(const XClientMessageEvent& message) const {
  return message.message_type == atoms_[WM_PROTOCOLS] &&
         static_cast<Atom>(message.data.l[0]) == atoms_[WM_DELETE_WINDOW];
}

// A fixed size, centred on its monitor. The position counts as the user's,
// so that no window manager asks the user to place the box.
void box_window::set_size_hints() {
  XSizeHints size{};
  size.flags = USPosition | PPosition | PSize | PMinSize | PMaxSize;
  size.x = place_.x;
  size.y = place_.y;
  size.width = size.min_width = size.max_width = width_;
  size.height = size.min_height = size.max_height = height_;
  XSetWMNormalHints(display_, window_, &size);
}

// A box that may not take the keyboard says so, so that no window manager
// gives it the keyboard when it maps it or when the pointer rests on it, and
// asks for attention instead, until it has the keyboard.
void box_window::set_wm_hints() {
  XWMHints hints{};
  const bool urgent = !accepts_keyboard_ && !has_keyboard_;
  hints.flags = InputHint | StateHint | (urgent ? XUrgencyHint : 0);
  hints.input = accepts_keyboard_ ? True : False;
  hints.initial_state = NormalState;
  XSetWMHints(display_, window_, &hints);
}

void box_window::accept_keyboard(bool accepts) {
  if (accepts == accepts_keyboard_) return;
  accepts_keyboard_ = accepts;
  set_wm_hints();
}

void box_window::take_keyboard(Time when) {
  Window focus = None;
  int revert_to = 0;
  XGetInputFocus(display_, &focus, &revert_to);
  if (focus != window_) keyboard_taken_from_ = focus;
  XSetInputFocus(display_, window_, RevertToParent, when);
  remember_focused_box(window_);
}

void box_window::change_state(long action, Atom state) {
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = window_;
  request.xclient.message_type = atoms_[NET_WM_STATE];
  request.xclient.format = 32;
  request.xclient.data.l[0] = action;
  request.xclient.data.l[1] = static_cast<long>(state);
  request.xclient.data.l[3] = SOURCE_APPLICATION;
  XSendEvent(display_, RootWindow(display_, screen_), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &request);
}

// Minimised (iconic, or hidden in EWMH's words) on the workspace the user
// looks at; a box left on another workspace is not.
bool box_window::is_minimised_here() {
  const auto wm_state = property_items(window_, atoms_[WM_STATE], atoms_[WM_STATE]);
  const bool iconic = !wm_state.empty() && wm_state.front() == IconicState;
  if (!iconic && !contains(property_items(window_, atoms_[NET_WM_STATE], XA_ATOM),
                           atoms_[NET_WM_STATE_HIDDEN])) {
    return false;
  }
  const auto desktop = property_items(window_, atoms_[NET_WM_DESKTOP], XA_CARDINAL);
  const auto current =
      property_items(RootWindow(display_, screen_), atoms_[NET_CURRENT_DESKTOP], XA_CARDINAL);
  if (desktop.empty() || current.empty()) return true;
  return desktop.front() == ALL_DESKTOPS || desktop.front() == current.front();
}

std::vector<unsigned long> box_window::property_items(Window window, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display_, window, property, 0, 64, False, type, &actual, &format, &count,
                         &left, &data) == Success &&
      actual == type && format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
  }
  if (data != nullptr) XFree(data);
  return items;
}

void box_window::set_properties(const text& caption) {
  change_property(XA_WM_NAME, XA_STRING, caption);
  change_property(atoms_[NET_WM_NAME], atoms_[UTF8_STRING], latin1_to_utf8(caption));
  // WM_DELETE_WINDOW and WM_TAKE_FOCUS follow each other in atoms_.
  XSetWMProtocols(display_, window_, &atoms_[WM_DELETE_WINDOW], 2);
  change_atom_property(atoms_[NET_WM_WINDOW_TYPE], atoms_[NET_WM_WINDOW_TYPE_DIALOG]);
  // It belongs to the program's window, so window managers keep it above
  // that window even when it fills the screen.
  if (program_window() != None) XSetTransientForHint(display_, window_, program_window());
  set_initial_state();
  set_window_manager_functions();
  // A user time of 0 tells the window manager not to give it the focus
  // when it maps; the box takes it itself where that is right.
  const long never = 0;
  XChangeProperty(display_, window_, atoms_[NET_WM_USER_TIME], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&never), 1);
}

void box_window::set_window_manager_functions() {
  long hints[MWM_HINTS_FIELDS] = {};
  hints[0] = static_cast<long>(MWM_HINTS_FUNCTIONS | MWM_HINTS_DECORATIONS);
  hints[1] = static_cast<long>(MWM_FUNC_MOVE | (kind_ == box_kind::ok_only ? MWM_FUNC_CLOSE : 0UL));
  hints[2] = static_cast<long>(MWM_DECOR_BORDER | MWM_DECOR_TITLE);
  XChangeProperty(display_, window_, atoms_[MOTIF_WM_HINTS], atoms_[MOTIF_WM_HINTS], 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(hints), MWM_HINTS_FIELDS);
}

// Above other windows; a box that may not take the keyboard asks for the
// user's attention, and the window manager shows it (in a taskbar, say).
void box_window::set_initial_state() {
  const Atom states[] = {atoms_[NET_WM_STATE_ABOVE], atoms_[NET_WM_STATE_DEMANDS_ATTENTION]};
  XChangeProperty(display_, window_, atoms_[NET_WM_STATE], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(states), accepts_keyboard_ ? 1 : 2);
}

void box_window::change_property(Atom property, Atom type, const text& bytes) {
  XChangeProperty(display_, window_, property, type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<int>(bytes.size()));
}

void box_window::change_atom_property(Atom property, Atom value) {
  XChangeProperty(display_, window_, property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&value), 1);
}

// A box that holds the keyboard when it goes or hides gives it back to the
// program's window, where the user was before it came.
void box_window::hand_back_focus() {
  Window focus = None;
  int revert_to = 0;
  XGetInputFocus(display_, &focus, &revert_to);
  if (focus == PointerRoot || !focus_is_with(display_, focus, window_)) return;
  const Window main_window = program_window();
  if (main_window != None && !window_on_root(display_, main_window).empty()) {
    XSetInputFocus(display_, main_window, RevertToParent, CurrentTime);
  }
}

}  // namespace flagpatch
