// The runtime's one text screen, written by the routine's thread, and the
// picture of it that the window draws. Both are copied whole under a lock.
#pragma once

#include <cstdint>

#include "runtime/text_screen.h"

namespace flagpatch {

// These do nothing while a run-time error is pending.
void clear_screen();
void print_text(const text& bytes, bool want_line_end);
void fit_print_line(const text& bytes);
// The end prompt's row: the text area becomes row 25 alone.
void narrow_text_area_to_bottom_row();

// A copy of the screen model (cells and cursor), taken under its lock.
text_screen screen_copy();

// The picture: composed from the screen by the housekeeping thread, drawn by
// the window. The sequence number grows only when the cells changed.
struct screen_picture {
  screen_cells cells{};
  std::uint64_t sequence = 0;
};
void compose_picture();
std::uint64_t picture_sequence();
screen_picture latest_picture();

}  // namespace flagpatch
