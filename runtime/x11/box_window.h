// A box's window and what it tells the window manager: its name, type,
// size and WM hints, the functions it offers (_MOTIF_WM_HINTS), WM_CLASS,
// the program's window it belongs to and its place on that window's
// monitor; once it is on the screen, the request to stay above and the
// keyboard where the program held it or where the user gave it.
#pragma once

#include <X11/Xlib.h>

#include <vector>

#include "runtime/front_end.h"
#include "runtime/text.h"
#include "runtime/x11/box_rect.h"
#include "runtime/x11/x_failures.h"

namespace flagpatch {

class box_window {
 public:
  box_window(box_connection& connection, box_kind kind, int width, int height);
  // Gives the keyboard back to the program's window if the box holds it,
  // and destroys the window, unless the connection is lost.
  ~box_window();
  box_window(const box_window&) = delete;
  box_window& operator=(const box_window&) = delete;

  // Interns the atoms, and finds where the box goes and whether it may take
  // the keyboard; false when the server refused the atoms.
  bool look_at_desktop();
  // Creates the window with everything a window manager reads before it
  // maps it.
  void create(const text& caption, unsigned long background_pixel);
  void map();
  Window id() const { return window_; }

  // The first Expose: the box is on the screen.
  void on_first_expose();
  // A click in the box gives it the keyboard: the user chose it.
  void on_click(Time when);
  // The box has the keyboard: it stops asking for attention.
  void on_focus_in(const XFocusChangeEvent& focus);
  void on_focus_out(const XFocusChangeEvent& focus);
  void on_map() { mapped_ = true; }
  // Hidden, the box lets go of the keyboard. Some window managers offer to
  // minimise any window; a hidden box would leave the run looking hung, so a
  // minimised box shows itself again (one on another workspace stays there).
  void on_unmap();
  void on_property_change(const XPropertyEvent& change);
  bool is_close_request(const XClientMessageEvent& message) const;
  // A window manager offering the keyboard (WM_TAKE_FOCUS): taken only when
  // the box accepts it.
  void on_client_message(const XClientMessageEvent& message);

 private:
  enum atom_index {
    WM_PROTOCOLS,
    WM_DELETE_WINDOW,
    WM_TAKE_FOCUS,
    WM_STATE,
    NET_WM_NAME,
    UTF8_STRING,
    NET_WM_WINDOW_TYPE,
    NET_WM_WINDOW_TYPE_DIALOG,
    NET_WM_STATE,
    NET_WM_STATE_ABOVE,
    NET_WM_STATE_DEMANDS_ATTENTION,
    NET_WM_STATE_HIDDEN,
    NET_WM_DESKTOP,
    NET_CURRENT_DESKTOP,
    NET_WM_USER_TIME,
    MOTIF_WM_HINTS,
    ATOM_COUNT
  };

  void set_size_hints();
  void set_wm_hints();
  void accept_keyboard(bool accepts);
  void take_keyboard(Time when);
  void change_state(long action, Atom state);
  bool is_minimised_here();
  std::vector<unsigned long> property_items(Window window, Atom property, Atom type);
  void set_properties(const text& caption);
  void set_window_manager_functions();
  void set_initial_state();
  void change_property(Atom property, Atom type, const text& bytes);
  void change_atom_property(Atom property, Atom value);
  void hand_back_focus();

  box_connection& connection_;
  Display* display_;
  int screen_;
  box_kind kind_;
  int width_;
  int height_;
  Atom atoms_[ATOM_COUNT] = {};
  Window window_ = None;
  box_rect place_{};
  // Whether the box takes the keyboard: the focus was with the program when
  // it came, or the user clicked it. Until then its input hint is False and
  // it asks for attention instead.
  bool accepts_keyboard_ = false;
  bool has_keyboard_ = false;
  Window keyboard_taken_from_ = None;  // where the focus was when it took it
  bool mapped_ = false;
};

}  // namespace flagpatch
