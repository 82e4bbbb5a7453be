// The 80x25 text screen as a plain model: cells, cursor, text area.
// It knows nothing of threads or windows; the runtime wraps it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "runtime/text.h"

namespace flagpatch {

constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;
constexpr int TEXT_AREA_LAST_ROW = 24;
constexpr std::uint8_t LIGHT_GREY_ON_BLACK = 0x07;

struct cell {
  std::uint8_t byte = ' ';
  std::uint8_t colours = LIGHT_GREY_ON_BLACK;
  bool operator==(const cell& other) const {
    return byte == other.byte && colours == other.colours;
  }
};

// Row-major, row 1 column 1 first.
using screen_cells = std::array<cell, SCREEN_COLUMNS * SCREEN_ROWS>;

class text_screen {
 public:
  text_screen() { clear(); }

  // Every cell of all 25 rows becomes a space; cursor to the text area's top.
  void clear();
  // Writes `bytes` from the cursor, honouring control bytes. `bell` is called
  // for each BEL (the runtime pauses there, outside any lock).
  void print(const text& bytes, bool want_line_end, const std::function<void()>& bell);
  // Makes a line end first when a text of `length` bytes would run past
  // column 80 from a cursor that is not in column 1 (and none is owed).
  void fit_line(std::size_t length);
  // The end prompt's text area: row 25 alone, cursor at its column 1.
  void narrow_to_bottom_row();

  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  bool line_end_owed() const { return line_end_owed_; }
  const screen_cells& cells() const { return cells_; }
  // The bytes of one row (1-based), for tests and diagnostics.
  std::string row_text(int row) const;

 private:
  static std::size_t index(int row, int column) {
    return static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS + (column - 1));
  }
  cell& at(int row, int column) { return cells_[index(row, column)]; }
  void line_end();
  // Stores a byte and advances; returns true when that ran past column 80
  // and made a line end.
  bool put_byte(std::uint8_t byte, bool owe_instead_of_wrapping);
  bool tab(bool owe_instead_of_wrapping);
  void fill_row(int row);

  screen_cells cells_{};
  int top_ = 1;
  int bottom_ = TEXT_AREA_LAST_ROW;
  int row_ = 1;
  int column_ = 1;
  bool line_end_owed_ = false;
  std::uint8_t colours_ = LIGHT_GREY_ON_BLACK;
};

}  // namespace flagpatch
