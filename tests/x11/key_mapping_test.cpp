// What each pressed key becomes for the runtime: a character, a PC scan
// code, a pause or stop request, or nothing.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "runtime/x11/x_event_filter.h"

namespace flagpatch {
namespace {

// One key press as the X server would report it, paired with what map_key_press must make of it.
// The first five fields feed its five arguments in order; the last two are checked against the
// request and key it returns.
struct key_case {
  const char* name;
  KeySym keysym;
  unsigned keycode;  // the server's code of the key (evdev: kernel number + 8)
  // Rows with an empty string stand for keys that XLookupString turns into no character, such as
  // the function, cursor and modifier keys.
  text characters;   // what XLookupString gave
  bool control_held;
  bool num_lock_on;
  // Several rows share a keysym and keycode and differ only in control_held or num_lock_on. For
  // example, XK_Pause on 127 gives pause alone but stop with Control held, and Ctrl+Num Lock gives
  // pause only while Num Lock is off.
  key_request expected_request;
  text expected_key;
};

// An extended key: a zero byte followed by the scan code, so scan(0x3B) holds the two bytes 0x00
// and 0x3B. It is built from two chars rather than from a C string literal, which would end at the
// zero byte.
text scan(int code) { return text{'\0', static_cast<char>(code)}; }

// The Delete row shows that the keysym can outweigh the characters, since its 0x7F still yields
// scan(0x53). The rows for keycode 38 with a Cyrillic, Greek or missing keysym all fall back to
// the same scan(0x1E), chosen by the key rather than by its symbol.
const key_case KEY_CASES[] = {
    {"letter", XK_a, 38, "a", false, false, key_request::ordinary, "a"},
    {"shifted letter", XK_A, 38, "A", false, false, key_request::ordinary, "A"},
    {"Enter", XK_Return, 36, "\r", false, false, key_request::ordinary, "\r"},
    {"Escape", XK_Escape, 9, "\x1b", false, false, key_request::ordinary, "\x1b"},
    {"Ctrl+C is a character", XK_c, 54, "\x03", true, false, key_request::ordinary, "\x03"},
    {"Latin-1 character", XK_eacute, 16, "\xe9", false, false, key_request::ordinary, "\xe9"},
    {"keypad digit with Num Lock", XK_KP_1, 87, "1", false, true, key_request::ordinary, "1"},
    {"F1", XK_F1, 67, "", false, false, key_request::ordinary, scan(0x3B)},
    {"F10", XK_F10, 76, "", false, false, key_request::ordinary, scan(0x44)},
    {"F11", XK_F11, 95, "", false, false, key_request::ordinary, scan(0x85)},
    {"F12", XK_F12, 96, "", false, false, key_request::ordinary, scan(0x86)},
    {"Home", XK_Home, 110, "", false, false, key_request::ordinary, scan(0x47)},
    {"Up", XK_Up, 111, "", false, false, key_request::ordinary, scan(0x48)},
    {"Page Up", XK_Prior, 112, "", false, false, key_request::ordinary, scan(0x49)},
    {"Left", XK_Left, 113, "", false, false, key_request::ordinary, scan(0x4B)},
    {"Right", XK_Right, 114, "", false, false, key_request::ordinary, scan(0x4D)},
    {"End", XK_End, 115, "", false, false, key_request::ordinary, scan(0x4F)},
    {"Down", XK_Down, 116, "", false, false, key_request::ordinary, scan(0x50)},
    {"Page Down", XK_Next, 117, "", false, false, key_request::ordinary, scan(0x51)},
    {"Insert", XK_Insert, 118, "", false, false, key_request::ordinary, scan(0x52)},
    {"Delete, although X gives it 0x7F", XK_Delete, 119, "\x7f", false, false,
     key_request::ordinary, scan(0x53)},
    {"keypad Home without Num Lock", XK_KP_Home, 79, "", false, false, key_request::ordinary,
     scan(0x47)},
    {"keypad Delete without Num Lock", XK_KP_Delete, 91, "", false, false, key_request::ordinary,
     scan(0x53)},
    {"Pause", XK_Pause, 127, "", false, false, key_request::pause, ""},
    {"Ctrl+Pause as Break", XK_Break, 127, "", true, false, key_request::stop, ""},
    {"Ctrl+Pause without a Break level", XK_Pause, 127, "", true, false, key_request::stop, ""},
    {"Ctrl+Num Lock switching it on", XK_Num_Lock, 77, "", true, false, key_request::pause, ""},
    {"Ctrl+Num Lock switching it off", XK_Num_Lock, 77, "", true, true, key_request::none, ""},
    {"Num Lock alone", XK_Num_Lock, 77, "", false, false, key_request::none, ""},
    {"Shift", XK_Shift_L, 50, "", false, false, key_request::none, ""},
    {"Control", XK_Control_R, 105, "", true, false, key_request::none, ""},
    {"Alt", XK_Alt_L, 64, "", false, false, key_request::none, ""},
    {"Super", XK_Super_L, 133, "", false, false, key_request::none, ""},
    {"Caps Lock", XK_Caps_Lock, 66, "", false, false, key_request::none, ""},
    {"Scroll Lock", XK_Scroll_Lock, 78, "", false, false, key_request::none, ""},
    {"Shift Lock", XK_Shift_Lock, 66, "", false, false, key_request::none, ""},
    {"AltGr", XK_ISO_Level3_Shift, 108, "", false, false, key_request::none, ""},
    // Keys with no Latin-1 character give 0 and the key's scan code.
    {"Cyrillic letter on the A key", XK_Cyrillic_ef, 38, "", false, false, key_request::ordinary,
     scan(0x1E)},
    {"Greek letter on the A key", XK_Greek_alpha, 38, "", false, false, key_request::ordinary,
     scan(0x1E)},
    {"euro sign on AltGr+E", XK_EuroSign, 26, "", false, false, key_request::ordinary, scan(0x12)},
    {"Menu key", XK_Menu, 135, "", false, false, key_request::ordinary, scan(0x7F)},
    {"key without a symbol", NoSymbol, 38, "", false, false, key_request::ordinary, scan(0x1E)},
};

// A single test runs the whole table instead of one test per row.
TEST(KeyMapping, EachKeyBecomesItsCharacterScanCodeOrRequest) {
  for (const key_case& key : KEY_CASES) {
    // This labels any failure with the row's name, so a failing row can be found in the table.
    SCOPED_TRACE(key.name);
    const key_press press =
        map_key_press(key.keysym, key.keycode, key.characters, key.control_held, key.num_lock_on);
    // EXPECT rather than ASSERT lets every later row still be checked after one fails, and lets
    // both halves of a row be reported.
    EXPECT_EQ(press.request, key.expected_request);
    EXPECT_EQ(press.key, key.expected_key);
  }
}

}  // namespace
}  // namespace flagpatch
