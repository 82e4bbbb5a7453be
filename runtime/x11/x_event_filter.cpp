#include "runtime/x11/x_event_filter.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

#include "runtime/keyboard.h"

namespace flagpatch {
namespace {

struct scan_key {
  KeySym keysym;
  std::uint8_t scan_code;
};

// Keys that give no character on a PC keyboard, with their PC scan codes.
// Delete is here although X gives it the character 0x7F.
constexpr std::array<scan_key, 32> SCAN_KEYS{{
    {XK_F1, 0x3B},       {XK_F2, 0x3C},      {XK_F3, 0x3D},        {XK_F4, 0x3E},
    {XK_F5, 0x3F},       {XK_F6, 0x40},      {XK_F7, 0x41},        {XK_F8, 0x42},
    {XK_F9, 0x43},       {XK_F10, 0x44},     {XK_F11, 0x85},       {XK_F12, 0x86},
    {XK_Home, 0x47},     {XK_Up, 0x48},      {XK_Prior, 0x49},     {XK_Left, 0x4B},
    {XK_Right, 0x4D},    {XK_End, 0x4F},     {XK_Down, 0x50},      {XK_Next, 0x51},
    {XK_Insert, 0x52},   {XK_Delete, 0x53},  {XK_KP_Home, 0x47},   {XK_KP_Up, 0x48},
    {XK_KP_Prior, 0x49}, {XK_KP_Left, 0x4B}, {XK_KP_Right, 0x4D},  {XK_KP_End, 0x4F},
    {XK_KP_Down, 0x50},  {XK_KP_Next, 0x51}, {XK_KP_Insert, 0x52}, {XK_KP_Delete, 0x53},
}};

std::uint8_t scan_code_of(KeySym keysym) {
  for (const scan_key& key : SCAN_KEYS) {
    if (key.keysym == keysym) return key.scan_code;
  }
  return 0;
}

// The X server's keycodes are the kernel's key numbers plus 8, and those
// follow the PC's scan codes for the keys of the main block.
std::uint8_t scan_code_of_keycode(unsigned keycode) {
  constexpr unsigned KERNEL_OFFSET = 8;
  return keycode > KERNEL_OFFSET ? static_cast<std::uint8_t>((keycode - KERNEL_OFFSET) & 0xFFU) : 0;
}

// Shift, Ctrl, Alt, Super and their kin, and the lock keys: a press of one
// of them alone is no key for the program.
bool is_modifier_or_lock(KeySym keysym) {
  return IsModifierKey(keysym) || keysym == XK_Scroll_Lock;
}

// Written once on the window's thread before `g_window`; read on every
// thread that reads X events (message boxes have connections of their own).
Display* g_display = nullptr;
Atom g_wm_protocols = None;
Atom g_wm_delete_window = None;
unsigned g_num_lock_mask = 0;
std::atomic<Window> g_window{None};

bool is_our_window(const XEvent& event) {
  const Window window = g_window.load(std::memory_order_acquire);
  return window != None && event.xany.window == window && event.xany.display == g_display;
}

bool is_close_request(const XClientMessageEvent& message) {
  return message.message_type == g_wm_protocols &&
         static_cast<Atom>(message.data.l[0]) == g_wm_delete_window;
}

void hand_to_runtime(const key_press& press) {
  switch (press.request) {
    case key_request::none:
      return;
    case key_request::ordinary:
      keyboard_key_down(key_kind::ordinary, press.key);
      return;
    case key_request::pause:
      window_event_hook(WINDOW_SPECIAL_KEY, SPECIAL_KEY_PAUSE, +1);
      return;
    case key_request::stop:
      window_event_hook(WINDOW_SPECIAL_KEY, SPECIAL_KEY_BREAK, +1);
      return;
  }
}

void look_at_key_press(XKeyEvent key) {
  char characters[8];
  KeySym keysym = NoSymbol;
  // With XKB the Ctrl level of the Pause key comes back as the Break keysym.
  const int count = XLookupString(&key, characters, sizeof characters, &keysym, nullptr);
  const text typed(characters, count > 0 ? static_cast<std::size_t>(count) : 0);
  hand_to_runtime(map_key_press(keysym, key.keycode, typed, (key.state & ControlMask) != 0,
                                (key.state & g_num_lock_mask) != 0));
}

}  // namespace

key_press map_key_press(KeySym keysym, unsigned keycode, const text& characters, bool control_held,
                        bool num_lock_on) {
  if (keysym == XK_Break || (keysym == XK_Pause && control_held)) return {key_request::stop, {}};
  if (keysym == XK_Pause) return {key_request::pause, {}};
  // Num Lock switched on while Ctrl is held is a pause request, as on a PC.
  if (keysym == XK_Num_Lock) {
    return {control_held && !num_lock_on ? key_request::pause : key_request::none, {}};
  }
  if (const std::uint8_t scan_code = scan_code_of(keysym); scan_code != 0) {
    return {key_request::ordinary, text{'\0', static_cast<char>(scan_code)}};
  }
  if (characters.size() == 1) return {key_request::ordinary, characters};
  if (is_modifier_or_lock(keysym)) return {};
  // A key whose character lies outside Latin-1 (a Cyrillic or Greek letter,
  // the euro sign) or that has none: the letter keys of every layout must
  // answer "Press any key".
  return {key_request::ordinary, text{'\0', static_cast<char>(scan_code_of_keycode(keycode))}};
}

void watch_window_events(Display* display, Window window) {
  g_display = display;
  g_wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  g_wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  g_num_lock_mask = XkbKeysymToModifiers(display, XK_Num_Lock);
  g_window.store(window, std::memory_order_release);
}

void look_at_event(XEvent* event) {
  if (!is_our_window(*event)) return;
  if (event->type == KeyPress) {
    look_at_key_press(event->xkey);
  } else if (event->type == ClientMessage && is_close_request(event->xclient)) {
    window_event_hook(WINDOW_CLOSE_REQUEST, 0, 0);
    // freeglut would destroy the window; it stays until the process ends.
    event->xclient.data.l[0] = static_cast<long>(None);
  } else if (event->type == DestroyNotify && event->xdestroywindow.window == event->xany.window) {
    // Another client destroyed the window: nothing can show the run or
    // take a key any more.
    window_lost("the window was destroyed by another program; the run stops");
  }
}

}  // namespace flagpatch
