#include "runtime/x11/message_box.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cerrno>
#include <optional>

#include "runtime/x11/box_picture.h"
#include "runtime/x11/box_window.h"
#include "runtime/x11/x_failures.h"

namespace flagpatch {
namespace {

// A box's loop: its window and picture, and the events, keys and clicks
// that lead to an answer.
class message_box {
 public:
  message_box(box_connection& connection, const text& caption, const text& body, box_kind kind)
      : connection_(connection),
        display_(connection.display),
        kind_(kind),
        layout_(lay_out_box(caption, body, kind)),
        window_(connection, kind, layout_.width, layout_.height),
        picture_(display_, body, kind, layout_) {}

  // Creates the window and its picture; false when the server refused any
  // of it. Each stage that waits for the server may meet a lost
  // connection, after which no further call is made on it.
  bool create(const text& caption) {
    if (!window_.look_at_desktop() || connection_.lost) return false;
    picture_.allocate_colours();
    if (connection_.lost) return false;
    window_.create(caption, picture_.background_pixel());
    if (connection_.lost || !picture_.create()) return false;
    XSync(display_, False);
    return !connection_.lost && connection_.errors == 0;
  }

  // Events are read only when XPending says they are queued: XNextEvent on a
  // lost connection does not return safely. An event sends a few requests at
  // most (the picture as one), starting from the buffer that XPending has
  // just flushed, so a lost connection is met in XPending, XSync or a flush,
  // never inside a request being built, which libX11 cannot survive once its
  // handlers return.
  box_answer run() {
    window_.map();
    for (;;) {
      std::optional<box_answer> outcome;
      while (!outcome && !connection_.lost && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        outcome = handle(event);
      }
      if (outcome) return *outcome;
      if (connection_.lost) return box_answer::not_shown;
      wait_for_input();
    }
  }

 private:
  std::optional<box_answer> handle(XEvent& event) {
    switch (event.type) {
      case Expose:
        picture_.show(window_.id(), event.xexpose.x, event.xexpose.y, event.xexpose.width,
                      event.xexpose.height);
        if (!exposed_) {
          exposed_ = true;
          window_.on_first_expose();
        }
        return std::nullopt;
      case KeyPress:
        return on_key(event.xkey);
      case ButtonPress:
        window_.on_click(event.xbutton.time);
        on_button_press(event.xbutton);
        return std::nullopt;
      case ButtonRelease:
        return on_button_release(event.xbutton);
      case ClientMessage:
        return on_client_message(event.xclient);
      case MappingNotify:
        XRefreshKeyboardMapping(&event.xmapping);
        return std::nullopt;
      case FocusIn:
        window_.on_focus_in(event.xfocus);
        return std::nullopt;
      case FocusOut:
        window_.on_focus_out(event.xfocus);
        return std::nullopt;
      case MapNotify:
        if (event.xmap.window == window_.id()) window_.on_map();
        return std::nullopt;
      case UnmapNotify:
        if (event.xunmap.window == window_.id()) window_.on_unmap();
        return std::nullopt;
      case PropertyNotify:
        window_.on_property_change(event.xproperty);
        return std::nullopt;
      case DestroyNotify:
        // Someone destroyed the box: there is no answer to wait for.
        if (event.xdestroywindow.window == window_.id()) return box_answer::not_shown;
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }

  std::optional<box_answer> on_key(XKeyEvent& key) {
    char typed[8];
    KeySym keysym = NoSymbol;
    XLookupString(&key, typed, sizeof typed, &keysym, nullptr);
    const bool shift = (key.state & ShiftMask) != 0;
    switch (keysym) {
      case XK_Return:
      case XK_KP_Enter:
      case XK_space:
        return box_buttons(kind_)[focused_].answer;
      case XK_y:
      case XK_Y:
        return when_yes_no(box_answer::yes);
      case XK_n:
      case XK_N:
        return when_yes_no(box_answer::no);
      case XK_Escape:
        return when_ok_only(box_answer::ok);
      case XK_Tab:
        move_focus(shift ? -1 : +1);
        return std::nullopt;
      case XK_ISO_Left_Tab:
      case XK_Left:
      case XK_Up:
        move_focus(-1);
        return std::nullopt;
      case XK_Right:
      case XK_Down:
        move_focus(+1);
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }

  std::optional<box_answer> when_yes_no(box_answer answer) const {
    return kind_ == box_kind::yes_no ? std::optional<box_answer>(answer) : std::nullopt;
  }

  // Only a box with the OK button alone may be dismissed without a choice.
  std::optional<box_answer> when_ok_only(box_answer answer) const {
    return kind_ == box_kind::ok_only ? std::optional<box_answer>(answer) : std::nullopt;
  }

  void move_focus(int step) {
    focus_button((focused_ + layout_.button_count + step) % layout_.button_count);
  }

  void focus_button(int index) {
    if (index == focused_) return;
    focused_ = index;
    picture_.draw(focused_);
    picture_.show_whole(window_.id());
  }

  int button_at(int x, int y) const {
    for (int i = 0; i < layout_.button_count; ++i) {
      if (layout_.buttons[static_cast<std::size_t>(i)].contains(x, y)) return i;
    }
    return -1;
  }

  // A click is a press and a release on the same button; the press already
  // moves the focus there.
  void on_button_press(const XButtonEvent& press) {
    if (press.button != Button1) return;
    pressed_ = button_at(press.x, press.y);
    if (pressed_ >= 0) focus_button(pressed_);
  }

  std::optional<box_answer> on_button_release(const XButtonEvent& release) {
    if (release.button != Button1) return std::nullopt;
    const int pressed = pressed_;
    pressed_ = -1;
    if (pressed < 0 || button_at(release.x, release.y) != pressed) return std::nullopt;
    return box_buttons(kind_)[pressed].answer;
  }

  std::optional<box_answer> on_client_message(const XClientMessageEvent& message) {
    if (window_.is_close_request(message)) return when_ok_only(box_answer::ok);
    window_.on_client_message(message);
    return std::nullopt;
  }

  void wait_for_input() const {
    pollfd readable{ConnectionNumber(display_), POLLIN, 0};
    while (poll(&readable, 1, -1) < 0 && errno == EINTR) {
    }
  }

  box_connection& connection_;
  Display* display_;
  box_kind kind_;
  box_layout layout_;
  box_window window_;
  box_picture picture_;
  bool exposed_ = false;
  int focused_ = 0;  // Yes, or OK: the default button
  int pressed_ = -1;
};

}  // namespace

shown_box show_message_box(const char* display_name, const text& caption, const text& body,
                           box_kind kind) {
  keep_sigpipe_away();
  box_connection connection;
  connection.display = open_box_connection(display_name);
  if (connection.display == nullptr) return {box_answer::not_shown, true};
  shown_box shown;
  {
    const box_failures_contained contained(connection);
    {
      message_box box(connection, caption, body, kind);
      if (box.create(caption)) shown.answer = box.run();
    }
    shown.connection_failed = connection.lost;
    // libX11 cannot close a broken connection safely: it is left open.
    if (!connection.lost) XCloseDisplay(connection.display);
  }
  return shown;
}

}  // namespace flagpatch
