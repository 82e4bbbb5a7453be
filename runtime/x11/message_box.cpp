#include "runtime/x11/message_box.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <vector>

#include "runtime/x11/desktop.h"
#include "runtime/x11/window_class.h"
#include "runtime/x11/x_failures.h"

namespace flagpatch {
namespace {

// ---- Layout and drawing -------------------------------------------------

struct button {
  const char* label;
  box_answer answer;
};
constexpr std::array<button, 2> YES_NO_BUTTONS{{{"Yes", box_answer::yes}, {"No", box_answer::no}}};
constexpr std::array<button, 1> OK_BUTTONS{{{"OK", box_answer::ok}}};
constexpr int FOCUS_MARK_INSET = 4;

const button* buttons_of(box_kind kind) {
  return kind == box_kind::yes_no ? YES_NO_BUTTONS.data() : OK_BUTTONS.data();
}

std::vector<text> split_lines(const text& body) {
  std::vector<text> lines;
  std::size_t start = 0;
  for (std::size_t end = body.find('\n'); end != text::npos; end = body.find('\n', start)) {
    lines.push_back(body.substr(start, end - start));
    start = end + 1;
  }
  lines.push_back(body.substr(start));
  return lines;
}

int text_width(std::size_t bytes) { return static_cast<int>(bytes) * BOX_CELL_WIDTH; }

box_rect inset(const box_rect& rect, int by) {
  return {rect.x + by, rect.y + by, rect.width - 2 * by, rect.height - 2 * by};
}

struct box_pixels {
  unsigned long text;
  unsigned long background;
  unsigned long frame;
  unsigned long highlight;
  unsigned long shadow;
};

// The box's picture, drawn in client memory with the glyph table and sent
// whole with one request: no font on the server, no partly drawn box, and
// little to send once the connection has gone.
class picture {
 public:
  explicit picture(XImage* image) : image_(image) {}

  void put(int x, int y, unsigned long pixel) {
    if (x >= 0 && y >= 0 && x < image_->width && y < image_->height) XPutPixel(image_, x, y, pixel);
  }
  void fill(const box_rect& rect, unsigned long pixel) {
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
      for (int x = rect.x; x < rect.x + rect.width; ++x) put(x, y, pixel);
    }
  }
  void horizontal(int x, int y, int length, unsigned long pixel, int step = 1) {
    for (int i = 0; i < length; i += step) put(x + i, y, pixel);
  }
  void vertical(int x, int y, int length, unsigned long pixel, int step = 1) {
    for (int i = 0; i < length; i += step) put(x, y + i, pixel);
  }
  void frame(const box_rect& rect, unsigned long pixel, int step = 1) {
    horizontal(rect.x, rect.y, rect.width, pixel, step);
    horizontal(rect.x, rect.y + rect.height - 1, rect.width, pixel, step);
    vertical(rect.x, rect.y, rect.height, pixel, step);
    vertical(rect.x + rect.width - 1, rect.y, rect.height, pixel, step);
  }
  void glyphs(int x, int y, const text& bytes, unsigned long pixel) {
    for (const char byte : bytes) {
      const unsigned char* glyph = CP437_GLYPHS[static_cast<unsigned char>(byte)];
      for (int row = 0; row < GLYPH_HEIGHT; ++row) {
        for (int column = 0; column < GLYPH_WIDTH; ++column) {
          if ((glyph[row] & (0x80U >> column)) != 0) put(x + column, y + row, pixel);
        }
      }
      x += BOX_CELL_WIDTH;
    }
  }

 private:
  XImage* image_;
};

// A raised button with a black frame; the focused one has a double frame and
// a dotted rectangle inside, as a keyboard user expects.
void draw_button(picture& canvas, const box_rect& rect, const char* label, bool focused,
                 const box_pixels& pixels) {
  canvas.fill(rect, pixels.background);
  canvas.frame(rect, pixels.frame);
  if (focused) canvas.frame(inset(rect, 1), pixels.frame);
  const box_rect face = inset(rect, focused ? 2 : 1);
  canvas.horizontal(face.x, face.y, face.width - 1, pixels.highlight);
  canvas.vertical(face.x, face.y, face.height - 1, pixels.highlight);
  canvas.horizontal(face.x, face.y + face.height - 1, face.width, pixels.shadow);
  canvas.vertical(face.x + face.width - 1, face.y, face.height, pixels.shadow);
  const text caption(label);
  canvas.glyphs(rect.x + (rect.width - text_width(caption.size())) / 2,
                rect.y + (rect.height - GLYPH_HEIGHT) / 2, caption, pixels.text);
  if (focused) canvas.frame(inset(rect, FOCUS_MARK_INSET), pixels.frame, 2);
}

// ---- The box --------------------------------------------------------------

unsigned long colour_pixel(Display* display, int screen, std::uint32_t rgb) {
  XColor colour{};
  colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xFFU) * 257U);
  colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xFFU) * 257U);
  colour.blue = static_cast<unsigned short>((rgb & 0xFFU) * 257U);
  colour.flags = DoRed | DoGreen | DoBlue;
  if (XAllocColor(display, DefaultColormap(display, screen), &colour) != 0) return colour.pixel;
  // A full colour map: light colours become white, dark ones black.
  const std::uint32_t sum = ((rgb >> 16) & 0xFFU) + ((rgb >> 8) & 0xFFU) + (rgb & 0xFFU);
  return sum >= 3U * 0x80U ? WhitePixel(display, screen) : BlackPixel(display, screen);
}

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

enum atom_index {
  WM_PROTOCOLS,
  WM_DELETE_WINDOW,
  NET_WM_NAME,
  UTF8_STRING,
  NET_WM_WINDOW_TYPE,
  NET_WM_WINDOW_TYPE_DIALOG,
  NET_WM_STATE,
  NET_WM_STATE_ABOVE,
  NET_WM_STATE_DEMANDS_ATTENTION,
  NET_WM_USER_TIME,
  MOTIF_WM_HINTS,
  ATOM_COUNT
};
const char* const ATOM_NAMES[ATOM_COUNT] = {
    "WM_PROTOCOLS",      "WM_DELETE_WINDOW",    "_NET_WM_NAME",
    "UTF8_STRING",       "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_STATE",     "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_DEMANDS_ATTENTION",
    "_NET_WM_USER_TIME", "_MOTIF_WM_HINTS"};
constexpr long NET_WM_STATE_ADD = 1;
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

// The box that holds the keyboard while it is open; a box that comes while
// it is still open may take the keyboard from it.
std::atomic<Window> g_last_focused_box{None};

class message_box {
 public:
  message_box(box_connection& connection, const text& caption, const text& body, box_kind kind)
      : connection_(connection),
        display_(connection.display),
        screen_(DefaultScreen(display_)),
        kind_(kind),
        lines_(split_lines(body)),
        layout_(lay_out_box(caption, body, kind)) {}

  ~message_box() {
    if (image_ != nullptr) {
      image_->data = nullptr;  // the bytes belong to image_bytes_
      XDestroyImage(image_);
    }
    if (window_ == None) return;
    Window self = window_;
    g_last_focused_box.compare_exchange_strong(self, None);
    if (connection_.lost) return;  // only closing the connection is safe now
    hand_back_focus();
    XDestroyWindow(display_, window_);
  }
  message_box(const message_box&) = delete;
  message_box& operator=(const message_box&) = delete;

  // Creates the window with everything a window manager reads before it
  // maps it; false when the server refused any of it.
  bool create(const text& caption) {
    if (XInternAtoms(display_, const_cast<char**>(ATOM_NAMES), ATOM_COUNT, False, atoms_) == 0) {
      return false;
    }
    look_at_desktop();
    allocate_colours();
    create_window();
    set_properties(caption);
    if (!create_picture()) return false;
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
    XMapWindow(display_, window_);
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
  void allocate_colours() {
    pixels_ = {colour_pixel(display_, screen_, BOX_TEXT_COLOUR),
               colour_pixel(display_, screen_, BOX_BACKGROUND_COLOUR),
               colour_pixel(display_, screen_, BOX_FRAME_COLOUR),
               colour_pixel(display_, screen_, BOX_HIGHLIGHT_COLOUR),
               colour_pixel(display_, screen_, BOX_SHADOW_COLOUR)};
  }

  // Where the box goes and whether it may take the keyboard. The program's
  // window may be gone already: errors about it are no failure of the box.
  void look_at_desktop() {
    const Window main_window = program_window();
    const std::vector<box_rect> heads = monitors(display_, screen_);
    const box_rect monitor = monitor_of(heads, window_on_root(display_, main_window));
    place_ = centred_on(monitor, layout_.width, layout_.height);
    Window focus = None;
    int revert_to = 0;
    XGetInputFocus(display_, &focus, &revert_to);
    // Keys typed into another program must never answer a box.
    takes_keyboard_ = focus_is_with(display_, focus, main_window) ||
                      focus_is_with(display_, focus, g_last_focused_box.load());
    XSync(display_, False);
    connection_.errors = 0;
  }

  void create_window() {
    const int x = place_.x;
    const int y = place_.y;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = pixels_.background;
    attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                            StructureNotifyMask | FocusChangeMask;
    window_ = XCreateWindow(display_, RootWindow(display_, screen_), x, y,
                            static_cast<unsigned>(layout_.width),
                            static_cast<unsigned>(layout_.height), 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWBackPixel | CWEventMask, &attributes);

    // A fixed size, centred on its monitor. The position counts as the
    // user's, so that no window manager asks the user to place the box.
    XSizeHints size{};
    size.flags = USPosition | PPosition | PSize | PMinSize | PMaxSize;
    size.x = x;
    size.y = y;
    size.width = size.min_width = size.max_width = layout_.width;
    size.height = size.min_height = size.max_height = layout_.height;
    XSetWMNormalHints(display_, window_, &size);
    set_wm_hints(!takes_keyboard_);
    set_window_class(display_, window_);
  }

  // A box that may not take the keyboard asks for attention instead, until
  // the user gives it the keyboard.
  void set_wm_hints(bool urgent) {
    XWMHints hints{};
    hints.flags = InputHint | StateHint | (urgent ? XUrgencyHint : 0);
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(display_, window_, &hints);
    urgent_ = urgent;
  }

  void set_properties(const text& caption) {
    change_property(XA_WM_NAME, XA_STRING, caption);
    change_property(atoms_[NET_WM_NAME], atoms_[UTF8_STRING], latin1_to_utf8(caption));
    XSetWMProtocols(display_, window_, &atoms_[WM_DELETE_WINDOW], 1);
    change_atom_property(atoms_[NET_WM_WINDOW_TYPE], atoms_[NET_WM_WINDOW_TYPE_DIALOG]);
    set_initial_state();
    set_window_manager_functions();
    // A user time of 0 tells the window manager not to give it the focus
    // when it maps; the box takes it itself where that is right.
    const long never = 0;
    XChangeProperty(display_, window_, atoms_[NET_WM_USER_TIME], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&never), 1);
  }

  void set_window_manager_functions() {
    long hints[MWM_HINTS_FIELDS] = {};
    hints[0] = static_cast<long>(MWM_HINTS_FUNCTIONS | MWM_HINTS_DECORATIONS);
    hints[1] =
        static_cast<long>(MWM_FUNC_MOVE | (kind_ == box_kind::ok_only ? MWM_FUNC_CLOSE : 0UL));
    hints[2] = static_cast<long>(MWM_DECOR_BORDER | MWM_DECOR_TITLE);
    XChangeProperty(display_, window_, atoms_[MOTIF_WM_HINTS], atoms_[MOTIF_WM_HINTS], 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(hints),
                    MWM_HINTS_FIELDS);
  }

  void change_property(Atom property, Atom type, const text& bytes) {
    XChangeProperty(display_, window_, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
  }

  void change_atom_property(Atom property, Atom value) {
    XChangeProperty(display_, window_, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
  }

  // Above other windows; a box that may not take the keyboard asks for the
  // user's attention, and the window manager shows it (in a taskbar, say).
  void set_initial_state() {
    const Atom states[] = {atoms_[NET_WM_STATE_ABOVE], atoms_[NET_WM_STATE_DEMANDS_ATTENTION]};
    XChangeProperty(display_, window_, atoms_[NET_WM_STATE], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), takes_keyboard_ ? 1 : 2);
  }

  bool create_picture() {
    image_ = XCreateImage(display_, DefaultVisual(display_, screen_),
                          static_cast<unsigned>(DefaultDepth(display_, screen_)), ZPixmap, 0,
                          nullptr, static_cast<unsigned>(layout_.width),
                          static_cast<unsigned>(layout_.height), 32, 0);
    if (image_ == nullptr) return false;
    image_bytes_.resize(static_cast<std::size_t>(image_->bytes_per_line) *
                        static_cast<std::size_t>(layout_.height));
    image_->data = image_bytes_.data();
    draw();
    return true;
  }

  void draw() {
    picture canvas(image_);
    canvas.fill({0, 0, layout_.width, layout_.height}, pixels_.background);
    int y = BOX_TEXT_TOP;
    for (const text& line : lines_) {
      canvas.glyphs(BOX_TEXT_LEFT, y, line, pixels_.text);
      y += BOX_LINE_HEIGHT;
    }
    const button* buttons = buttons_of(kind_);
    for (int i = 0; i < layout_.button_count; ++i) {
      draw_button(canvas, layout_.buttons[static_cast<std::size_t>(i)], buttons[i].label,
                  i == focused_, pixels_);
    }
  }

  void show(int x, int y, int width, int height) {
    // Copying pixels needs no GC of our own; Xlib's default one frees itself
    // with the connection, even a lost one.
    XPutImage(display_, window_, DefaultGC(display_, screen_), image_, x, y, x, y,
              static_cast<unsigned>(width), static_cast<unsigned>(height));
  }

  void redraw() {
    draw();
    show(0, 0, layout_.width, layout_.height);
  }

  // Once the box is on the screen: keep it above other windows (a window
  // manager only honours the request for a mapped window), and take the
  // keyboard where the program holds it. Elsewhere the box only asks for
  // attention: a request to be activated would be granted by window
  // managers that cannot tell the other program's last key press, and the
  // next key typed there would answer the box.
  void on_first_expose() {
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window_;
    request.xclient.message_type = atoms_[NET_WM_STATE];
    request.xclient.format = 32;
    request.xclient.data.l[0] = NET_WM_STATE_ADD;
    request.xclient.data.l[1] = static_cast<long>(atoms_[NET_WM_STATE_ABOVE]);
    request.xclient.data.l[3] = SOURCE_APPLICATION;
    XSendEvent(display_, RootWindow(display_, screen_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &request);
    if (!takes_keyboard_) return;
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    g_last_focused_box.store(window_);
  }

  // A box that holds the keyboard when it goes gives it back to the
  // program's window, where the user was before it came.
  void hand_back_focus() {
    Window focus = None;
    int revert_to = 0;
    XGetInputFocus(display_, &focus, &revert_to);
    if (focus != window_) return;
    const Window main_window = program_window();
    if (main_window != None && !window_on_root(display_, main_window).empty()) {
      XSetInputFocus(display_, main_window, RevertToParent, CurrentTime);
    }
  }

  std::optional<box_answer> handle(XEvent& event) {
    switch (event.type) {
      case Expose:
        show(event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height);
        if (!exposed_) {
          exposed_ = true;
          on_first_expose();
        }
        return std::nullopt;
      case KeyPress:
        return on_key(event.xkey);
      case ButtonPress:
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
        if (urgent_) set_wm_hints(false);
        return std::nullopt;
      case UnmapNotify:
        // Some window managers offer to minimise any window; a hidden box
        // would leave the run looking hung, so it shows itself again.
        if (event.xunmap.window == window_) XMapRaised(display_, window_);
        return std::nullopt;
      case DestroyNotify:
        // Someone destroyed the box: there is no answer to wait for.
        if (event.xdestroywindow.window == window_) return box_answer::not_shown;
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
        return buttons_of(kind_)[focused_].answer;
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
    redraw();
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
    return buttons_of(kind_)[pressed].answer;
  }

  std::optional<box_answer> on_client_message(const XClientMessageEvent& message) const {
    const bool close_request = message.message_type == atoms_[WM_PROTOCOLS] &&
                               static_cast<Atom>(message.data.l[0]) == atoms_[WM_DELETE_WINDOW];
    return close_request ? when_ok_only(box_answer::ok) : std::nullopt;
  }

  void wait_for_input() const {
    pollfd readable{ConnectionNumber(display_), POLLIN, 0};
    while (poll(&readable, 1, -1) < 0 && errno == EINTR) {
    }
  }

  box_connection& connection_;
  Display* display_;
  int screen_;
  box_kind kind_;
  std::vector<text> lines_;
  box_layout layout_;
  Atom atoms_[ATOM_COUNT] = {};
  box_pixels pixels_{};
  Window window_ = None;
  XImage* image_ = nullptr;
  std::vector<char> image_bytes_;
  box_rect place_{};
  bool takes_keyboard_ = false;
  bool urgent_ = false;
  bool exposed_ = false;
  int focused_ = 0;  // Yes, or OK: the default button
  int pressed_ = -1;
};

}  // namespace

box_layout lay_out_box(const text& caption, const text& body, box_kind kind) {
  const std::vector<text> lines = split_lines(body);
  std::size_t longest = 0;
  for (const text& line : lines) longest = std::max(longest, line.size());

  box_layout layout;
  layout.button_count = kind == box_kind::yes_no ? 2 : 1;
  const int row_width =
      layout.button_count * BOX_BUTTON_WIDTH + (layout.button_count - 1) * BOX_BUTTON_GAP;
  layout.width =
      std::max({BOX_MIN_WIDTH, BOX_TEXT_LEFT + text_width(longest) + BOX_MARGIN,
                row_width + 2 * BOX_MARGIN, text_width(caption.size()) + BOX_CAPTION_MARGIN});
  const int row_top = BOX_TEXT_TOP + static_cast<int>(lines.size()) * BOX_LINE_HEIGHT + BOX_MARGIN;
  layout.height = row_top + BOX_BUTTON_HEIGHT + BOX_MARGIN;
  const int row_left = (layout.width - row_width) / 2;
  for (int i = 0; i < layout.button_count; ++i) {
    layout.buttons[static_cast<std::size_t>(i)] = {
        row_left + i * (BOX_BUTTON_WIDTH + BOX_BUTTON_GAP), row_top, BOX_BUTTON_WIDTH,
        BOX_BUTTON_HEIGHT};
  }
  return layout;
}

shown_box show_message_box(const char* display_name, const text& caption, const text& body,
                           box_kind kind) {
  const sigpipe_blocked no_sigpipe;
  box_connection connection;
  connection.display = XOpenDisplay(display_name);
  if (connection.display == nullptr) return {box_answer::not_shown, true};
  shown_box shown;
  {
    const box_failures_contained contained(connection);
    {
      message_box box(connection, caption, body, kind);
      if (box.create(caption)) shown.answer = box.run();
    }
    shown.display_gone = connection.lost;
    XCloseDisplay(connection.display);
  }
  return shown;
}

}  // namespace flagpatch
