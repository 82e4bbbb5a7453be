// The 80x25 screen model: every rule of writing a text, printing a line,
// clearing and the end prompt, as tables of prints and the screen they leave.
#include "runtime/text_screen.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace flagpatch {
namespace {

// Named booleans, so the tables read as words instead of bare true and false.
constexpr bool LINE_END = true;
constexpr bool NO_LINE_END = false;
constexpr bool OWED = true;
constexpr bool NOT_OWED = false;
// 25 bytes long, so printed from column 1 it leaves the cursor in column 26, as the prompt cases
// expect.
const text END_PROMPT = "Press any key to continue";

// One call to text_screen::print: the bytes to print, and whether a line end is asked for after
// them.
struct print_call {
  text bytes;
  bool want_line_end;
};

// The bytes at the start of a row; the rest of the row must be spaces.
struct expected_row {
  // 1-based row number; row 25 is used only once the screen has been narrowed to its bottom row.
  int row;
  text bytes;
};

// The cursor position expected after the prints, 1-based. owed marks the state after a byte lands
// in column 80: the cursor stays in column 80 until the next text or control byte, or an empty
// print with a line end, moves it to the next row.
struct expected_cursor {
  int row;
  int column;
  bool owed;
};

text times(std::size_t count, char byte) { return text(count, byte); }

// Repeats a whole text, for runs of a multi-byte part or of the cursor bytes below.
text times(std::size_t count, const text& part) {
  text repeated;
  for (std::size_t i = 0; i < count; ++i) repeated += part;
  return repeated;
}

// Pads a short text with spaces to a full row, or cuts a longer one, because row_text returns
// whole rows of SCREEN_COLUMNS bytes.
text padded(text bytes) {
  bytes.resize(SCREEN_COLUMNS, ' ');
  return bytes;
}

// Every row not listed is blank, every cell is light grey on black.
void expect_screen(const text_screen& screen, const std::vector<expected_row>& rows,
                   expected_cursor cursor) {
  // Checks every row from 1 to SCREEN_ROWS. A row not listed must be all spaces; if a row is
  // listed twice, the later entry wins.
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    text want = padded("");
    for (const auto& listed : rows)
      if (listed.row == row) want = padded(listed.bytes);
    EXPECT_EQ(screen.row_text(row), want) << "row " << row;
  }
  // Stops at the first cell with other colours, so one bad print gives one failure instead of
  // thousands.
  for (std::size_t i = 0; i < screen.cells().size(); ++i) {
    if (screen.cells()[i].colours != LIGHT_GREY_ON_BLACK) {
      ADD_FAILURE() << "colours of cell " << i << " are " << int{screen.cells()[i].colours};
      break;
    }
  }
  EXPECT_EQ(screen.cursor_row(), cursor.row);
  EXPECT_EQ(screen.cursor_column(), cursor.column);
  EXPECT_EQ(screen.line_end_owed(), cursor.owed);
}

// Used as the bell callback for tables with no byte 7, so an unexpected bell fails the test.
void fail_on_bell() { ADD_FAILURE() << "bell rung by a text without byte 7"; }

// Names each parameterised case after its name field, so names in one suite must be unique and
// contain only letters, digits and underscores.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// ---------------------------------------------------------------------------
// Writing a text: a series of prints from a fresh screen.

struct print_case {
  const char* name;
  std::vector<print_call> prints;
  std::vector<expected_row> rows;
  expected_cursor cursor;
};

// Lets gtest print a failing case by its name instead of dumping the raw bytes of the struct.
void PrintTo(const print_case& c, std::ostream* out) { *out << c.name; }

class WritingText : public testing::TestWithParam<print_case> {};

// Each case starts from a new screen: cursor at row 1, column 1, no line end owed.
TEST_P(WritingText, LeavesRowsAndCursor) {
  text_screen screen;
  for (const auto& call : GetParam().prints)
    screen.print(call.bytes, call.want_line_end, fail_on_bell);
  expect_screen(screen, GetParam().rows, GetParam().cursor);
}

const text X80 = times(80, 'x');

// Worked cases: "abc" leaves the cursor in column 4. 80 bytes leave it in column 80 with a line
// end owed. The 81st byte first moves to row 2, column 1, then is written there, leaving column 2.
// An empty print with a line end pays an owed line end instead of adding a second one, so after
// X80 it puts "y" on row 2, not row 3.
const print_case PLAIN_AND_WRAP[] = {
    {"plain", {{"abc", NO_LINE_END}}, {{1, "abc"}}, {1, 4, NOT_OWED}},
    {"plain_with_line_end", {{"abc", LINE_END}}, {{1, "abc"}}, {2, 1, NOT_OWED}},
    {"prints_continue_on_the_row",
     {{"ab", NO_LINE_END}, {"cd", NO_LINE_END}},
     {{1, "abcd"}},
     {1, 5, NOT_OWED}},
    {"empty_print_does_nothing", {{"", NO_LINE_END}}, {}, {1, 1, NOT_OWED}},
    {"empty_print_with_line_end", {{"", LINE_END}}, {}, {2, 1, NOT_OWED}},
    {"exactly_80_owes_a_line_end", {{X80, NO_LINE_END}}, {{1, X80}}, {1, 80, OWED}},
    {"owed_line_end_before_next_text",
     {{X80, NO_LINE_END}, {"y", NO_LINE_END}},
     {{1, X80}, {2, "y"}},
     {2, 2, NOT_OWED}},
    {"owed_line_end_before_a_control_byte",
     {{X80, NO_LINE_END}, {"\n", NO_LINE_END}},
     {{1, X80}},
     {3, 1, NOT_OWED}},
    {"empty_print_keeps_owed_line_end",
     {{X80, NO_LINE_END}, {"", NO_LINE_END}},
     {{1, X80}},
     {1, 80, OWED}},
    {"owed_dropped_by_empty_line_end",
     {{X80, NO_LINE_END}, {"", LINE_END}, {"y", NO_LINE_END}},
     {{1, X80}, {2, "y"}},
     {2, 2, NOT_OWED}},
    {"exactly_80_with_line_end_makes_one",
     {{X80, LINE_END}, {"y", NO_LINE_END}},
     {{1, X80}, {2, "y"}},
     {2, 2, NOT_OWED}},
    {"81_bytes_wrap", {{X80 + "y", NO_LINE_END}}, {{1, X80}, {2, "y"}}, {2, 2, NOT_OWED}},
    {"160_bytes_owe_on_row_2", {{X80 + X80, NO_LINE_END}}, {{1, X80}, {2, X80}}, {2, 80, OWED}},
};
INSTANTIATE_TEST_SUITE_P(PlainAndWrap, WritingText, testing::ValuesIn(PLAIN_AND_WRAP),
                         case_name<print_case>);

// Bytes outside the control bytes handled below are stored unchanged, including 0 and 255, and
// take one cell each.
const print_case STORED_BYTES[] = {
    {"byte_0", {{text(1, '\0'), NO_LINE_END}}, {{1, text(1, '\0')}}, {1, 2, NOT_OWED}},
    {"byte_255", {{"\xff", NO_LINE_END}}, {{1, "\xff"}}, {1, 2, NOT_OWED}},
    {"bytes_next_to_control_bytes",
     {{"\x01\x06\x08\x0e\x1b\x20\x7f\x80", NO_LINE_END}},
     {{1, "\x01\x06\x08\x0e\x1b\x20\x7f\x80"}},
     {1, 9, NOT_OWED}},
};
INSTANTIATE_TEST_SUITE_P(StoredBytes, WritingText, testing::ValuesIn(STORED_BYTES),
                         case_name<print_case>);

// A tab from column `column` (the bytes before it are 'a').
text tab_from(int column) { return times(static_cast<std::size_t>(column - 1), 'a') + "\t"; }

// A tab writes spaces up to the next stop; the stops fall at 9, 17 and so on up to 73. From 9 the
// tab goes to 17, and from 65 or 72 it goes to 73. From 73 or later there is no stop left in the
// row, so it fills through column 80 and owes a line end. The last case shows the spaces overwrite
// what the row held.
const print_case TABS[] = {
    {"from_1", {{tab_from(1), NO_LINE_END}}, {}, {1, 9, NOT_OWED}},
    {"from_2", {{tab_from(2), NO_LINE_END}}, {{1, "a"}}, {1, 9, NOT_OWED}},
    {"from_8", {{tab_from(8), NO_LINE_END}}, {{1, times(7, 'a')}}, {1, 9, NOT_OWED}},
    {"from_9_moves_a_full_stop",
     {{tab_from(9), NO_LINE_END}},
     {{1, times(8, 'a')}},
     {1, 17, NOT_OWED}},
    {"from_65", {{tab_from(65), NO_LINE_END}}, {{1, times(64, 'a')}}, {1, 73, NOT_OWED}},
    {"from_72", {{tab_from(72), NO_LINE_END}}, {{1, times(71, 'a')}}, {1, 73, NOT_OWED}},
    {"from_73_last_byte_owes", {{tab_from(73), NO_LINE_END}}, {{1, times(72, 'a')}}, {1, 80, OWED}},
    {"from_74_last_byte_owes", {{tab_from(74), NO_LINE_END}}, {{1, times(73, 'a')}}, {1, 80, OWED}},
    {"from_80_last_byte_owes", {{tab_from(80), NO_LINE_END}}, {{1, times(79, 'a')}}, {1, 80, OWED}},
    {"from_73_then_text_wraps",
     {{tab_from(73) + "b", NO_LINE_END}},
     {{1, times(72, 'a')}, {2, "b"}},
     {2, 2, NOT_OWED}},
    {"from_80_then_text_wraps",
     {{tab_from(80) + "b", NO_LINE_END}},
     {{1, times(79, 'a')}, {2, "b"}},
     {2, 2, NOT_OWED}},
    {"from_73_with_line_end_makes_one",
     {{tab_from(73), LINE_END}},
     {{1, times(72, 'a')}},
     {2, 1, NOT_OWED}},
    {"between_words", {{"a\tb", NO_LINE_END}}, {{1, "a       b"}}, {1, 10, NOT_OWED}},
    {"writes_spaces_over_the_row",
     {{"xxxxxxxxxxxx", NO_LINE_END}, {"\v\t", NO_LINE_END}},
     {{1, "        xxxx"}},
     {1, 9, NOT_OWED}},
};
INSTANTIATE_TEST_SUITE_P(Tab, WritingText, testing::ValuesIn(TABS), case_name<print_case>);

// LF and CR each end a line on their own, so CR LF gives two. A line end asked for after a text
// that ends in LF adds a second one. VT goes to row 1, column 1 without clearing, and FF clears
// the screen and goes there. An LF after a byte in column 80 first pays the owed line end and then
// adds its own, which ends on row 3.
const print_case LINE_AND_PAGE_BYTES[] = {
    {"lf_mid_text", {{"ab\ncd", NO_LINE_END}}, {{1, "ab"}, {2, "cd"}}, {2, 3, NOT_OWED}},
    {"cr_is_a_whole_line_end", {{"ab\rcd", NO_LINE_END}}, {{1, "ab"}, {2, "cd"}}, {2, 3, NOT_OWED}},
    {"crlf_makes_two", {{"ab\r\ncd", NO_LINE_END}}, {{1, "ab"}, {3, "cd"}}, {3, 3, NOT_OWED}},
    {"lf_last_without_line_end", {{"ab\n", NO_LINE_END}}, {{1, "ab"}}, {2, 1, NOT_OWED}},
    {"lf_last_with_line_end_makes_two", {{"ab\n", LINE_END}}, {{1, "ab"}}, {3, 1, NOT_OWED}},
    {"lf_after_column_80_byte", {{X80 + "\n", NO_LINE_END}}, {{1, X80}}, {3, 1, NOT_OWED}},
    {"vt_goes_home_without_clearing",
     {{"abc\ndef\vX", NO_LINE_END}},
     {{1, "Xbc"}, {2, "def"}},
     {1, 2, NOT_OWED}},
    {"ff_clears_and_goes_home", {{"abc\ndef\fX", NO_LINE_END}}, {{1, "X"}}, {1, 2, NOT_OWED}},
    {"ff_last_with_line_end", {{"abc\f", LINE_END}}, {}, {2, 1, NOT_OWED}},
};
INSTANTIATE_TEST_SUITE_P(LineAndPageBytes, WritingText, testing::ValuesIn(LINE_AND_PAGE_BYTES),
                         case_name<print_case>);

// Bytes that move the cursor one cell without writing anything.
const text RIGHT = "\x1c";
const text LEFT = "\x1d";
const text UP = "\x1e";
const text DOWN = "\x1f";

// Right from column 80 goes to the next row, except on row 24, where the cursor stays and the next
// byte lands in column 80 and owes. Left from column 1 goes to column 80 of the row above, but at
// row 1, column 1 it stays. Up stops at row 1. Down stops at row 24, never scrolls and never
// reaches row 25.
const print_case CURSOR_BYTES[] = {
    {"right_skips_a_cell", {{"ab" + RIGHT + "c", NO_LINE_END}}, {{1, "ab c"}}, {1, 5, NOT_OWED}},
    {"right_writes_nothing",
     {{"abc" + LEFT + LEFT + RIGHT + "Z", NO_LINE_END}},
     {{1, "abZ"}},
     {1, 4, NOT_OWED}},
    {"right_from_column_80_to_next_row",
     {{times(79, 'a') + RIGHT + "z", NO_LINE_END}},
     {{1, times(79, 'a')}, {2, "z"}},
     {2, 2, NOT_OWED}},
    {"right_from_column_80_on_row_24_stays",
     {{"top" + times(3, LEFT) + times(23, DOWN) + times(80, RIGHT) + "z", NO_LINE_END}},
     {{1, "top"}, {24, times(79, ' ') + "z"}},
     {24, 80, OWED}},
    {"left_overwrites_previous",
     {{"abc" + LEFT + LEFT + "X", NO_LINE_END}},
     {{1, "aXc"}},
     {1, 3, NOT_OWED}},
    {"left_from_column_1_to_column_80_above",
     {{"ab\n" + LEFT + "z", NO_LINE_END}},
     {{1, "ab" + times(77, ' ') + "z"}},
     {1, 80, OWED}},
    {"left_on_row_1_column_1_stays", {{LEFT + "z", NO_LINE_END}}, {{1, "z"}}, {1, 2, NOT_OWED}},
    {"up", {{"ab\ncd" + UP + "X", NO_LINE_END}}, {{1, "abX"}, {2, "cd"}}, {1, 4, NOT_OWED}},
    {"up_on_row_1_stays", {{"ab" + UP + "X", NO_LINE_END}}, {{1, "abX"}}, {1, 4, NOT_OWED}},
    {"down", {{"ab" + DOWN + "X", NO_LINE_END}}, {{1, "ab"}, {2, "  X"}}, {2, 4, NOT_OWED}},
    {"down_on_row_24_stays_without_scrolling",
     {{"top" + times(30, DOWN) + "a", NO_LINE_END}},
     {{1, "top"}, {24, "   a"}},
     {24, 5, NOT_OWED}},
    {"down_never_reaches_row_25",
     {{times(40, DOWN) + "a", NO_LINE_END}},
     {{24, "a"}},
     {24, 2, NOT_OWED}},
};
INSTANTIATE_TEST_SUITE_P(CursorBytes, WritingText, testing::ValuesIn(CURSOR_BYTES),
                         case_name<print_case>);

// Pads numbers below 10 with a zero, so 7 gives "L07" and every label is three bytes.
text line_label(int number) { return text(number < 10 ? "L0" : "L") + std::to_string(number); }

// Prints "L01", "L02", … each with a line end.
std::vector<print_call> numbered_lines(int count) {
  std::vector<print_call> calls;
  for (int i = 1; i <= count; ++i) calls.push_back({line_label(i), LINE_END});
  return calls;
}

// Rows 1.. holding "Lfirst", "Lfirst+1", … up to "Llast".
std::vector<expected_row> numbered_rows(int first, int last) {
  std::vector<expected_row> rows;
  // Row i-first+1 holds label i, so numbered_rows(3, 25) puts "L03" on row 1 and "L25" on row 23.
  for (int i = first; i <= last; ++i) rows.push_back({i - first + 1, line_label(i)});
  return rows;
}

template <typename Item>
std::vector<Item> joined(std::vector<Item> first, const std::vector<Item>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Rows 1 to 24 form the text area, and a line end on row 24 scrolls everything up by one. 23 lines
// leave the cursor on a blank row 24; the 24th line end scrolls "L01" away. A line end owed on row
// 24 does not scroll until the next text arrives. An LF after X80 on row 24 scrolls twice, once to
// pay the owed line end and once for its own, leaving X80 on row 22.
const print_case SCROLLING[] = {
    {"23_lines_fill_without_scrolling",
     numbered_lines(23),
     numbered_rows(1, 23),
     {24, 1, NOT_OWED}},
    {"24th_line_end_scrolls", numbered_lines(24), numbered_rows(2, 24), {24, 1, NOT_OWED}},
    {"25_lines_lose_two_rows", numbered_lines(25), numbered_rows(3, 25), {24, 1, NOT_OWED}},
    {"lf_on_row_24_scrolls",
     {{"top\n" + times(22, DOWN) + "end\nnext", NO_LINE_END}},
     {{23, "end"}, {24, "next"}},
     {24, 5, NOT_OWED}},
    {"wrap_on_row_24_scrolls",
     joined(numbered_lines(23), {{X80 + "y", NO_LINE_END}}),
     joined(numbered_rows(2, 23), {{23, X80}, {24, "y"}}),
     {24, 2, NOT_OWED}},
    {"owed_on_row_24_waits",
     joined(numbered_lines(23), {{X80, NO_LINE_END}}),
     joined(numbered_rows(1, 23), {{24, X80}}),
     {24, 80, OWED}},
    {"owed_on_row_24_scrolls_before_next_text",
     joined(numbered_lines(23), {{X80, NO_LINE_END}, {"y", NO_LINE_END}}),
     joined(numbered_rows(2, 23), {{23, X80}, {24, "y"}}),
     {24, 2, NOT_OWED}},
    {"wrap_then_lf_on_row_24_scroll_twice",
     {{times(23, DOWN) + X80 + "\n", NO_LINE_END}},
     {{22, X80}},
     {24, 1, NOT_OWED}},
};
INSTANTIATE_TEST_SUITE_P(Scrolling, WritingText, testing::ValuesIn(SCROLLING),
                         case_name<print_case>);

// ---------------------------------------------------------------------------
// Byte 7 rings the bell (the runtime pauses there) and writes nothing.

struct bell_case {
  // Table case for the bell: the prints, how many times the callback must run, and the screen left
  // afterwards.
  const char* name;
  std::vector<print_call> prints;
  int bells;
  std::vector<expected_row> rows;
  expected_cursor cursor;
};

void PrintTo(const bell_case& c, std::ostream* out) { *out << c.name; }

class Bell : public testing::TestWithParam<bell_case> {};

TEST_P(Bell, RingsAndWritesNothing) {
  text_screen screen;
  int bells = 0;
  for (const auto& call : GetParam().prints)
    screen.print(call.bytes, call.want_line_end, [&bells] { ++bells; });
  EXPECT_EQ(bells, GetParam().bells);
  expect_screen(screen, GetParam().rows, GetParam().cursor);
}

// Byte 7 rings and takes no cell, but it first pays an owed line end. After X80, or after a byte
// written in column 80 in the same print, the bell leaves the cursor at row 2, column 1.
const bell_case BELLS[] = {
    {"alone", {{"\a", NO_LINE_END}}, 1, {}, {1, 1, NOT_OWED}},
    {"between_bytes", {{"a\ab", NO_LINE_END}}, 1, {{1, "ab"}}, {1, 3, NOT_OWED}},
    {"two", {{"\a\a", NO_LINE_END}}, 2, {}, {1, 1, NOT_OWED}},
    {"last_with_line_end", {{"ab\a", LINE_END}}, 1, {{1, "ab"}}, {2, 1, NOT_OWED}},
    {"after_owed_line_end",
     {{X80, NO_LINE_END}, {"\a", NO_LINE_END}},
     1,
     {{1, X80}},
     {2, 1, NOT_OWED}},
    {"after_byte_in_column_80_wraps_at_once",
     {{X80 + "\a", NO_LINE_END}},
     1,
     {{1, X80}},
     {2, 1, NOT_OWED}},
    {"none_without_byte_7", {{"abc\tdef\n", LINE_END}}, 0, {{1, "abc     def"}}, {3, 1, NOT_OWED}},
};
INSTANTIATE_TEST_SUITE_P(Bells, Bell, testing::ValuesIn(BELLS), case_name<bell_case>);

TEST(BellCallback, MayBeEmpty) {
  text_screen screen;
  // With no callback, byte 7 still writes nothing, and the bytes around it stay next to each
  // other.
  screen.print("a\ab", NO_LINE_END, nullptr);
  expect_screen(screen, {{1, "ab"}}, {1, 3, NOT_OWED});
}

// ---------------------------------------------------------------------------
// Clearing.

TEST(Clearing, BlanksTheScreenAndDropsAnOwedLineEnd) {
  text_screen screen;
  screen.print("abc\ndef\n" + X80, NO_LINE_END, fail_on_bell);
  // Clearing also drops the owed line end, so the following "a" lands at row 1, column 1 instead
  // of on row 2.
  screen.clear();
  expect_screen(screen, {}, {1, 1, NOT_OWED});
  screen.print("a", NO_LINE_END, fail_on_bell);
  expect_screen(screen, {{1, "a"}}, {1, 2, NOT_OWED});
}

TEST(Clearing, BlanksRow25Too) {
  text_screen screen;
  screen.print("abc", LINE_END, fail_on_bell);
  // Row 25 takes text only after narrowing; the test then checks that clear blanks it along with
  // rows 1 to 24.
  screen.narrow_to_bottom_row();
  screen.print(END_PROMPT, NO_LINE_END, fail_on_bell);
  screen.clear();
  for (int row = 1; row <= SCREEN_ROWS; ++row)
    EXPECT_EQ(screen.row_text(row), padded("")) << "row " << row;
}

// ---------------------------------------------------------------------------
// Fitting a line: a line end first only when the text would run past column
// 80 from a cursor that is not in column 1 and owes no line end.

struct fit_case {
  const char* name;
  text before;  // printed without a line end
  // Length of the text that is about to be printed.
  std::size_t length;
  expected_cursor cursor;
};

void PrintTo(const fit_case& c, std::ostream* out) { *out << c.name; }

class FitLine : public testing::TestWithParam<fit_case> {};

TEST_P(FitLine, MovesOnlyWhenTheTextWouldNotFit) {
  text_screen screen;
  screen.print(GetParam().before, NO_LINE_END, fail_on_bell);
  // fit_line only moves the cursor and never writes, so row 1 must still hold exactly the bytes
  // printed before.
  screen.fit_line(GetParam().length);
  expect_screen(screen, {{1, GetParam().before}}, GetParam().cursor);
}

// From column c, a text of n bytes ends in column c+n-1. For "abc" (c=4), 77 bytes end in column
// 80 and stay put, while 78 end in 81 and move to row 2. From column 1 nothing moves, whatever the
// length. With a line end already owed, fit_line adds none.
const fit_case FITS[] = {
    {"column_1_any_length", "", 200, {1, 1, NOT_OWED}},
    {"empty_text", "abc", 0, {1, 4, NOT_OWED}},
    {"ends_in_column_80", "abc", 77, {1, 4, NOT_OWED}},
    {"ends_in_column_81", "abc", 78, {2, 1, NOT_OWED}},
    {"one_byte_from_column_80", times(79, 'a'), 1, {1, 80, NOT_OWED}},
    {"two_bytes_from_column_80", times(79, 'a'), 2, {2, 1, NOT_OWED}},
    {"owed_line_end_not_doubled", X80, 5, {1, 80, OWED}},
};
INSTANTIATE_TEST_SUITE_P(Fits, FitLine, testing::ValuesIn(FITS), case_name<fit_case>);

// ---------------------------------------------------------------------------
// Printing a line: fit, the text without a line end, then an empty text with
// one, so exactly one line end follows every text.

void print_line(text_screen& screen, const text& line) {
  // The empty print with a line end pays an owed line end rather than adding a blank row, so an
  // 80-byte line is followed by exactly one line end.
  screen.fit_line(line.size());
  screen.print(line, NO_LINE_END, fail_on_bell);
  screen.print("", LINE_END, fail_on_bell);
}

struct line_case {
  const char* name;
  std::vector<text> lines;
  std::vector<expected_row> rows;
  expected_cursor cursor;
};

void PrintTo(const line_case& c, std::ostream* out) { *out << c.name; }

class PrintingLines : public testing::TestWithParam<line_case> {};

TEST_P(PrintingLines, EachOnItsOwnRows) {
  text_screen screen;
  for (const auto& line : GetParam().lines) print_line(screen, line);
  expect_screen(screen, GetParam().rows, GetParam().cursor);
}

const text SIZE_MESSAGE = "filesize is not 65,296 bytes long";
// Thirty distinct bytes, one for each row of the long name, so each row of the result shows which
// part of the name it holds.
const text ROW_LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";

// 30 rows' worth of name: row k (0-based) all ROW_LETTERS[k].
text name_of_30_rows() {
  text name;
  for (char letter : ROW_LETTERS) name += times(80, letter);
  return name;
}

// The 30-row name and "done" leave 32 rows; the screen keeps the last 24
// (the cursor's blank row among them), so the name shows from its 9th row.
std::vector<expected_row> long_name_rows() {
  std::vector<expected_row> rows;
  for (int row = 1; row <= 22; ++row)
    rows.push_back({row, times(80, ROW_LETTERS[static_cast<std::size_t>(row + 7)])});
  rows.push_back({23, "done"});
  return rows;
}

// A line end moves to the next row without clearing it. So for "ab\ncd"+UP, the line end after the
// name goes from row 1 back to row 2, and "done" overwrites "cd". FF inside a name clears what
// came before it, leaving only "cd". A name ending on row 24 scrolls twice, once for its own line
// end and once for "done"'s, leaving "z" on row 22.
const line_case LINES[] = {
    {"name_and_done", {"default.img", "done"}, {{1, "default.img"}, {2, "done"}}, {3, 1, NOT_OWED}},
    {"name_size_message_done",
     {"x.img", SIZE_MESSAGE, "done"},
     {{1, "x.img"}, {2, SIZE_MESSAGE}, {3, "done"}},
     {4, 1, NOT_OWED}},
    {"name_of_80_bytes", {X80, "done"}, {{1, X80}, {2, "done"}}, {3, 1, NOT_OWED}},
    {"name_of_81_bytes", {X80 + "y", "done"}, {{1, X80}, {2, "y"}, {3, "done"}}, {4, 1, NOT_OWED}},
    {"long_name_scrolls", {name_of_30_rows(), "done"}, long_name_rows(), {24, 1, NOT_OWED}},
    {"name_with_tab", {"a\tb", "done"}, {{1, "a       b"}, {2, "done"}}, {3, 1, NOT_OWED}},
    {"name_with_lf", {"ab\ncd", "done"}, {{1, "ab"}, {2, "cd"}, {3, "done"}}, {4, 1, NOT_OWED}},
    {"name_with_cr", {"ab\rcd", "done"}, {{1, "ab"}, {2, "cd"}, {3, "done"}}, {4, 1, NOT_OWED}},
    {"name_with_ff", {"ab\fcd", "done"}, {{1, "cd"}, {2, "done"}}, {3, 1, NOT_OWED}},
    {"name_with_vt", {"abcdef\vX", "done"}, {{1, "Xbcdef"}, {2, "done"}}, {3, 1, NOT_OWED}},
    {"name_ending_with_up", {"ab\ncd" + UP, "done"}, {{1, "ab"}, {2, "done"}}, {3, 1, NOT_OWED}},
    {"name_ending_on_row_24",
     {times(23, DOWN) + "z", "done"},
     {{22, "z"}, {23, "done"}},
     {24, 1, NOT_OWED}},
};
INSTANTIATE_TEST_SUITE_P(Lines, PrintingLines, testing::ValuesIn(LINES), case_name<line_case>);

// ---------------------------------------------------------------------------
// The end prompt: the text area narrows to row 25, an empty line end blanks
// that row, and the prompt follows; rows 1 to 24 keep what was printed.

class EndPrompt : public testing::TestWithParam<print_case> {};

TEST_P(EndPrompt, FillsRow25AndKeepsTheRest) {
  text_screen screen;
  for (const auto& call : GetParam().prints)
    screen.print(call.bytes, call.want_line_end, fail_on_bell);
  // Narrowing comes first, so the empty line end below blanks row 25 only, and rows 1 to 24 stay
  // as printed.
  screen.narrow_to_bottom_row();
  screen.print("", LINE_END, fail_on_bell);
  screen.print(END_PROMPT, NO_LINE_END, fail_on_bell);
  expect_screen(screen, GetParam().rows, GetParam().cursor);
}

// The prompt always ends with the cursor at row 25, column 26. An owed line end is dropped, not
// paid, so X80 stays on row 1. After 30 lines, rows 1 to 23 hold "L08" to "L30", as the scrolling
// left them.
const print_case PROMPTS[] = {
    {"on_a_blank_screen", {}, {{25, END_PROMPT}}, {25, 26, NOT_OWED}},
    {"after_name_and_done",
     {{"default.img", LINE_END}, {"done", LINE_END}},
     {{1, "default.img"}, {2, "done"}, {25, END_PROMPT}},
     {25, 26, NOT_OWED}},
    {"owed_line_end_is_dropped",
     {{X80, NO_LINE_END}},
     {{1, X80}, {25, END_PROMPT}},
     {25, 26, NOT_OWED}},
    {"full_text_area_stays",
     joined(numbered_lines(23), {{X80, NO_LINE_END}}),
     joined(numbered_rows(1, 23), {{24, X80}, {25, END_PROMPT}}),
     {25, 26, NOT_OWED}},
    {"after_scrolling",
     numbered_lines(30),
     joined(numbered_rows(8, 30), {{25, END_PROMPT}}),
     {25, 26, NOT_OWED}},
};
INSTANTIATE_TEST_SUITE_P(Prompts, EndPrompt, testing::ValuesIn(PROMPTS), case_name<print_case>);

TEST(EndPromptRow, NarrowingGoesToRow25AndDropsAnOwedLineEnd) {
  text_screen screen;
  screen.print(X80, NO_LINE_END, fail_on_bell);
  screen.narrow_to_bottom_row();
  // Narrowing by itself moves the cursor to row 25, column 1, drops the owed line end and leaves
  // every row untouched.
  expect_screen(screen, {{1, X80}}, {25, 1, NOT_OWED});
}

TEST(EndPromptRow, LongerPromptScrollsRow25Alone) {
  text_screen screen;
  screen.print("top", LINE_END, fail_on_bell);
  screen.narrow_to_bottom_row();
  // Wrapping on row 25 scrolls only that row, so the first 80 bytes are lost, "y" sits in column
  // 1, and row 1 still holds "top".
  screen.print(X80 + "y", NO_LINE_END, fail_on_bell);
  expect_screen(screen, {{1, "top"}, {25, "y"}}, {25, 2, NOT_OWED});
}

}  // namespace
}  // namespace flagpatch
