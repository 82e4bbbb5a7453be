/*
 * Models printing on the 80x25 screen: a 1-based cursor moves within the text area top_ to bottom_
 * (rows 1 to 24 at first, row 25 alone after narrowing), and a line end below bottom_ scrolls only
 * that area. A print whose last byte fills column 80 without asking for a line end leaves the
 * cursor there and owes the line end, which the next print settles before it writes. put_byte and
 * tab report whether they wrapped, so that print does not add a second line end.
 */
#include "runtime/text_screen.h"

#include <algorithm>

namespace flagpatch {
namespace {
enum control_byte : std::uint8_t {
  BEL = 7,
  HT = 9,
  LF = 10,
  VT = 11,
  FF = 12,
  CR = 13,
  CURSOR_RIGHT = 28,
  CURSOR_LEFT = 29,
  CURSOR_UP = 30,
  CURSOR_DOWN = 31,
};
constexpr int TAB_WIDTH = 8;
}  // namespace

void text_screen::fill_row(int row) {
  for (int column = 1; column <= SCREEN_COLUMNS; ++column) at(row, column) = cell{' ', colours_};
}

void text_screen::clear() {
  for (int row = 1; row <= SCREEN_ROWS; ++row) fill_row(row);
  // The cursor goes to the text area's top, row 25 once narrowed, even though all 25 rows were
  // blanked.
  row_ = top_;
  column_ = 1;
  line_end_owed_ = false;
}

void text_screen::line_end() {
  column_ = 1;
  if (row_ < bottom_) {
    ++row_;
    return;
  }
  // Scroll the text area only; rows outside it are never touched.
  auto first = cells_.begin() + (top_ - 1) * SCREEN_COLUMNS;
  // With rows 1 to 24, rows 2 to 24 move up one and row 24 is blanked; with row 25 alone the
  // copied range is empty and row 25 is only blanked.
  auto last = cells_.begin() + bottom_ * SCREEN_COLUMNS;
  std::copy(first + SCREEN_COLUMNS, last, first);
  fill_row(bottom_);
}

bool text_screen::put_byte(std::uint8_t byte, bool owe_instead_of_wrapping) {
  at(row_, column_) = cell{byte, colours_};
  if (++column_ <= SCREEN_COLUMNS) return false;
  if (owe_instead_of_wrapping) {
    column_ = SCREEN_COLUMNS;
    line_end_owed_ = true;
    return false;
  }
  line_end();
  return true;
}

bool text_screen::tab(bool owe_instead_of_wrapping) {
  // At least one space, then on to the next column 8k+1; past column 73
  // the row fills up and the cursor moves on as after column 80.
  for (;;) {
    const bool wrapped = put_byte(' ', owe_instead_of_wrapping);
    if (wrapped || line_end_owed_) return wrapped;
    // From column 9 this writes eight spaces and stops at 17; from column 5, four spaces and stops
    // at 9.
    if ((column_ - 1) % TAB_WIDTH == 0) return false;
  }
}

void text_screen::print(const text& bytes, bool want_line_end, const std::function<void()>& bell) {
  if (bytes.empty()) {
    if (want_line_end) {
      line_end_owed_ = false;
      line_end();
    }
    return;
  }
  if (line_end_owed_) {
    line_end_owed_ = false;
    line_end();
  }
  bool last_wrapped = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    // Only the last byte may owe its line end, and only when no line end is asked for anyway.
    const bool owe = i + 1 == bytes.size() && !want_line_end;
    last_wrapped = false;
    switch (byte) {
      case BEL:
        if (bell) bell();
        break;
      case HT:
        last_wrapped = tab(owe);
        break;
      case LF:
      case CR:
        line_end();
        break;
      case VT:
        row_ = top_;
        column_ = 1;
        break;
      case FF:
        clear();
        break;
      case CURSOR_RIGHT:
        if (column_ < SCREEN_COLUMNS) {
          ++column_;
        } else if (row_ < bottom_) {
          column_ = 1;
          ++row_;
        }
        break;
      case CURSOR_LEFT:
        if (column_ > 1) {
          --column_;
        } else if (row_ > top_) {
          column_ = SCREEN_COLUMNS;
          --row_;
        }
        break;
      case CURSOR_UP:
        if (row_ > top_) --row_;
        break;
      case CURSOR_DOWN:
        if (row_ < bottom_) ++row_;
        break;
      default:
        last_wrapped = put_byte(byte, owe);
        break;
    }
  }
  // When the last byte already wrapped, as the 80th byte from column 1 does, that wrap is the line
  // end asked for.
  if (want_line_end && !last_wrapped) line_end();
}

void text_screen::fit_line(std::size_t length) {
  if (line_end_owed_ || column_ == 1) return;
  // From column 75 a 10-byte text would end at column 84, so the line ends first; 6 bytes end at
  // 80 and fit.
  if (column_ + static_cast<long long>(length) - 1 > SCREEN_COLUMNS) line_end();
}

void text_screen::narrow_to_bottom_row() {
  top_ = bottom_ = SCREEN_ROWS;
  row_ = SCREEN_ROWS;
  column_ = 1;
  line_end_owed_ = false;
}

std::string text_screen::row_text(int row) const {
  std::string line;
  for (int column = 1; column <= SCREEN_COLUMNS; ++column)
    line += static_cast<char>(cells_[index(row, column)].byte);
  return line;
}

}  // namespace flagpatch
