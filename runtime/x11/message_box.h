// Blocking message boxes in plain Xlib: the error dialog and the fatal-error
// box. Each box opens a connection of its own and runs its own event loop in
// the calling thread, so it works from any thread while the window goes on.
// The box's window and what it tells the window manager are in box_window.*,
// its layout and picture in box_picture.*, its loop in message_box.cpp.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/front_end.h"
#include "runtime/text.h"
#include "runtime/x11/box_rect.h"
#include "runtime/x11/cp437_font.h"

namespace flagpatch {

// The box's layout, in pixels of its window (origin top left). The body's
// lines start at the text origin, one below the other; every byte of a line
// is one 8x16 cell of the code-page-437 glyph table, drawn in the text colour
// on the background colour. The buttons stand in one centred row below the
// text; each label is centred in its button in the same glyphs.
constexpr int BOX_TEXT_LEFT = 16;
constexpr int BOX_TEXT_TOP = 16;
constexpr int BOX_CELL_WIDTH = GLYPH_WIDTH;    // 8
constexpr int BOX_LINE_HEIGHT = GLYPH_HEIGHT;  // 16
constexpr int BOX_MARGIN = 16;                 // around the text and below the buttons
constexpr int BOX_MIN_WIDTH = 240;
// The title bar shows the caption, and the error's number only there: the
// box is at least as wide as the caption in its own glyphs plus a generous
// margin for the frame's icon and buttons and a wider title font.
constexpr int BOX_CAPTION_MARGIN = 160;
constexpr int BOX_BUTTON_WIDTH = 80;
constexpr int BOX_BUTTON_HEIGHT = 26;
constexpr int BOX_BUTTON_GAP = 16;
// Colours as 0xRRGGBB.
constexpr std::uint32_t BOX_TEXT_COLOUR = 0x000000;
constexpr std::uint32_t BOX_BACKGROUND_COLOUR = 0xC0C0C0;
constexpr std::uint32_t BOX_FRAME_COLOUR = 0x000000;      // button frames, focus mark
constexpr std::uint32_t BOX_HIGHLIGHT_COLOUR = 0xFFFFFF;  // button edges, top and left
constexpr std::uint32_t BOX_SHADOW_COLOUR = 0x808080;     // button edges, bottom and right

// The window size and the buttons (Yes, No; or OK) of a box for this caption
// and body: as wide as its longest line and its caption need, at least
// BOX_MIN_WIDTH; as high as its lines and the button row need.
struct box_layout {
  int width = 0;
  int height = 0;
  int button_count = 0;
  std::array<box_rect, 2> buttons{};
};
box_layout lay_out_box(const text& caption, const text& body, box_kind kind);

struct shown_box {
  box_answer answer = box_answer::not_shown;
  // The box's own connection could not be opened or broke. It says nothing
  // of the display: a server at its client limit refuses a box, and another
  // client can kill one, while the program's window lives on.
  bool connection_failed = false;
};

// Shows `body` (lines split at '\n') under `caption` and waits for an answer:
// yes or no for box_kind::yes_no, ok for box_kind::ok_only. A display that
// cannot be opened (nullptr means $DISPLAY), a box that cannot be created and
// a connection lost at any moment give not_shown; no X failure of the box
// ends the process.
shown_box show_message_box(const char* display_name, const text& caption, const text& body,
                           box_kind kind);

}  // namespace flagpatch
