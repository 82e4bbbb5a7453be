// What each pressed key becomes for the runtime: a character, a PC scan
// code, a pause or stop request, or nothing.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "runtime/x11/x_event_filter.h"

namespace flagpatch {
namespace {

struct key_case {
  const char* name;
  KeySym keysym;
  text characters;  // what XLookupString gave
  bool control_held;
  bool num_lock_on;
  key_request expected_request;
  text expected_key;
};

text scan(int code) { return text{'\0', static_cast<char>(code)}; }

const key_case KEY_CASES[] = {
    {"letter", XK_a, "a", false, false, key_request::ordinary, "a"},
    {"shifted letter", XK_A, "A", false, false, key_request::ordinary, "A"},
    {"Enter", XK_Return, "\r", false, false, key_request::ordinary, "\r"},
    {"Escape", XK_Escape, "\x1b", false, false, key_request::ordinary, "\x1b"},
    {"Ctrl+C is a character", XK_c, "\x03", true, false, key_request::ordinary, "\x03"},
    {"Latin-1 character", XK_eacute, "\xe9", false, false, key_request::ordinary, "\xe9"},
    {"keypad digit with Num Lock", XK_KP_1, "1", false, true, key_request::ordinary, "1"},
    {"F1", XK_F1, "", false, false, key_request::ordinary, scan(0x3B)},
    {"F10", XK_F10, "", false, false, key_request::ordinary, scan(0x44)},
    {"F11", XK_F11, "", false, false, key_request::ordinary, scan(0x85)},
    {"F12", XK_F12, "", false, false, key_request::ordinary, scan(0x86)},
    {"Home", XK_Home, "", false, false, key_request::ordinary, scan(0x47)},
    {"Up", XK_Up, "", false, false, key_request::ordinary, scan(0x48)},
    {"Page Up", XK_Prior, "", false, false, key_request::ordinary, scan(0x49)},
    {"Left", XK_Left, "", false, false, key_request::ordinary, scan(0x4B)},
    {"Right", XK_Right, "", false, false, key_request::ordinary, scan(0x4D)},
    {"End", XK_End, "", false, false, key_request::ordinary, scan(0x4F)},
    {"Down", XK_Down, "", false, false, key_request::ordinary, scan(0x50)},
    {"Page Down", XK_Next, "", false, false, key_request::ordinary, scan(0x51)},
    {"Insert", XK_Insert, "", false, false, key_request::ordinary, scan(0x52)},
    {"Delete, although X gives it 0x7F", XK_Delete, "\x7f", false, false, key_request::ordinary,
     scan(0x53)},
    {"keypad Home without Num Lock", XK_KP_Home, "", false, false, key_request::ordinary,
     scan(0x47)},
    {"keypad Delete without Num Lock", XK_KP_Delete, "", false, false, key_request::ordinary,
     scan(0x53)},
    {"Pause", XK_Pause, "", false, false, key_request::pause, ""},
    {"Ctrl+Pause as Break", XK_Break, "", true, false, key_request::stop, ""},
    {"Ctrl+Pause without a Break level", XK_Pause, "", true, false, key_request::stop, ""},
    {"Ctrl+Num Lock switching it on", XK_Num_Lock, "", true, false, key_request::pause, ""},
    {"Ctrl+Num Lock switching it off", XK_Num_Lock, "", true, true, key_request::none, ""},
    {"Num Lock alone", XK_Num_Lock, "", false, false, key_request::none, ""},
    {"Shift", XK_Shift_L, "", false, false, key_request::none, ""},
    {"Control", XK_Control_R, "", true, false, key_request::none, ""},
    {"Alt", XK_Alt_L, "", false, false, key_request::none, ""},
    {"Super", XK_Super_L, "", false, false, key_request::none, ""},
    {"Caps Lock", XK_Caps_Lock, "", false, false, key_request::none, ""},
    {"Scroll Lock", XK_Scroll_Lock, "", false, false, key_request::none, ""},
    {"key with neither character nor scan code", XK_Menu, "", false, false, key_request::none, ""},
};

TEST(KeyMapping, EachKeyBecomesItsCharacterScanCodeOrRequest) {
  for (const key_case& key : KEY_CASES) {
    SCOPED_TRACE(key.name);
    const key_press press =
        map_key_press(key.keysym, key.characters, key.control_held, key.num_lock_on);
    EXPECT_EQ(press.request, key.expected_request);
    EXPECT_EQ(press.key, key.expected_key);
  }
}

}  // namespace
}  // namespace flagpatch
