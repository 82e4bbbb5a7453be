// The text operations the routine relies on, and the command text.
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "runtime/run_state.h"

namespace flagpatch {
namespace {

// Byte 0 inside a literal would end a C string early.
const text NUL(1, '\0');

// start and position are 1-based, and a position of 0 means no match.
struct find_case {
  const char* name;
  std::int64_t start;
  text haystack;
  text pattern;
  std::int64_t position;
};

// The search begins at start itself, so a match there counts. A start past the end, or an empty
// text, gives 0 even for an empty pattern. Byte 0 takes one position like any other byte, so the
// space after it is at 3.
TEST(FindSubstring, GivesFirstPositionAtOrAfterStart) {
  const find_case cases[] = {
      {"space_in_middle", 1, "a b", " ", 2},
      {"first_of_several", 1, "a b c", " ", 2},
      {"leading_space", 1, " a", " ", 1},
      {"only_space_last", 1, "name ", " ", 5},
      {"none", 1, "name.img", " ", 0},
      {"empty_text", 1, "", " ", 0},
      {"empty_text_empty_pattern", 1, "", "", 0},
      {"start_at_the_match", 2, "a b c", " ", 2},
      {"start_past_first_match", 3, "a b c", " ", 4},
      {"start_past_the_end", 9, "a b", " ", 0},
      {"longer_pattern", 1, "abcabd", "abd", 4},
      {"pattern_longer_than_text", 1, "ab", "abc", 0},
      {"byte_0_is_an_ordinary_byte", 1, "a" + NUL + " b", " ", 3},
      {"byte_255", 1, "a\xff b", "\xff", 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(find_substring(c.start, c.haystack, c.pattern), c.position) << c.name;
}

struct left_case {
  const char* name;
  text source;
  std::int64_t count;
  text part;
};

// left_part clamps the count to between 0 and the text's length. The int64 extremes check that
// even the largest counts give an empty or whole text.
TEST(LeftPart, ClampsCountToTheText) {
  const left_case cases[] = {
      {"negative", "abc", -1, ""},
      {"most_negative", "abc", std::numeric_limits<std::int64_t>::min(), ""},
      {"zero", "abc", 0, ""},
      {"some", "name.img rest", 8, "name.img"},
      {"exactly_all", "abc", 3, "abc"},
      {"more_than_all", "abc", 4, "abc"},
      {"far_more_than_all", "abc", std::numeric_limits<std::int64_t>::max(), "abc"},
      {"empty_source", "", 5, ""},
      {"keeps_byte_0", NUL + "b" + NUL, 2, NUL + "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(left_part(c.source, c.count), c.part) << c.name;
}

struct equal_case {
  const char* name;
  text a;
  text b;
  int result;
};

// strings_equal gives -1 when both length and bytes match and 0 otherwise. Each case is checked in
// both orders. Byte 0 is compared like any byte, and a trailing byte 0 makes the texts differ.
TEST(StringsEqual, TrueOnlyForSameLengthAndBytes) {
  const equal_case cases[] = {
      {"both_empty", "", "", -1},
      {"same", "default.img", "default.img", -1},
      {"empty_and_space", "", " ", 0},
      {"one_byte_differs", "abc", "abd", 0},
      {"prefix", "abc", "ab", 0},
      {"case_matters", "ABC", "abc", 0},
      {"same_with_byte_0", "a" + NUL + "b", "a" + NUL + "b", -1},
      {"differ_after_byte_0", "a" + NUL + "b", "a" + NUL + "c", 0},
      {"trailing_byte_0", "a", "a" + NUL, 0},
      {"byte_255", "\xff", "\xff", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strings_equal(c.a, c.b), c.result) << c.name;
    EXPECT_EQ(strings_equal(c.b, c.a), c.result) << c.name << " (swapped)";
  }
}

struct repeat_case {
  const char* name;
  std::int64_t count;
  unsigned char byte;
  text result;
};

TEST(RepeatChar, MakesCountCopies) {
  const repeat_case cases[] = {
      {"one_space", 1, ' ', " "},
      {"five", 5, 'x', "xxxxx"},
      {"zero", 0, 'x', ""},
      {"negative", -3, 'x', ""},
      {"byte_0", 3, 0, NUL + NUL + NUL},
      {"byte_255", 2, 255, "\xff\xff"},
  };
  // Counts of zero or below give an empty text rather than failing.
  for (const auto& c : cases) EXPECT_EQ(repeat_char(c.count, c.byte), c.result) << c.name;
}

// Error 5 left pending by a failing operation is taken back after each test,
// so no other test sees it.
class RaisesError : public testing::Test {
 protected:
  // Clearing in SetUp as well keeps an error left by an earlier test in the same process from
  // making a new one look pending.
  void SetUp() override { take_back_error(); }
  void TearDown() override { take_back_error(); }
  static void take_back_error() {
    state().pending_error.store(0);
    state().event_pending.store(false);
  }
  // The event flag must be set exactly when an error is pending, since raise_error sets both
  // together.
  static void expect_pending(std::int32_t number) {
    EXPECT_EQ(state().pending_error.load(), number);
    EXPECT_EQ(state().event_pending.load(), number != 0);
  }
};

TEST_F(RaisesError, CharCodeOfFirstByte) {
  const std::vector<std::pair<text, int>> cases = {
      {" ", 32}, {"A", 65}, {"ab", 97}, {NUL, 0}, {"\x80", 128}, {"\xff", 255},
  };
  // The first byte is read as unsigned: "ab" gives 97, and byte 255 gives 255, not -1.
  for (const auto& [source, code] : cases) EXPECT_EQ(char_code(source), code) << source;
  expect_pending(0);
}

TEST_F(RaisesError, CharCodeOfEmptyTextRaises5) {
  // An empty text returns 0 and leaves error 5 pending.
  EXPECT_EQ(char_code(""), 0);
  expect_pending(5);
}

TEST_F(RaisesError, CharFromCodeInRange) {
  for (std::int32_t code : {0, 32, 127, 128, 255}) {
    const text one = char_from_code(code);
    ASSERT_EQ(one.size(), 1u) << code;
    EXPECT_EQ(static_cast<unsigned char>(one[0]), code) << code;
  }
  expect_pending(0);
}

TEST_F(RaisesError, CharFromCodeOutOfRangeRaises5) {
  for (std::int32_t code : {-1, 256, std::numeric_limits<std::int32_t>::min(),
                            std::numeric_limits<std::int32_t>::max()}) {
    // Cleared for each code because only the first raised error is kept; otherwise every code
    // after the first would pass on the earlier 5.
    take_back_error();
    EXPECT_EQ(char_from_code(code), "") << code;
    expect_pending(5);
  }
}

// Exact halves go to the even neighbour, and other values go to the nearest integer.
// 0.49999999999999994 is just below one half, so it gives 0. 2.5000000000000004 is just above 2.5,
// so it gives 3. 1e15+0.5 is an exact half, so it rounds to the even 1e15.
TEST(RoundToInt64, NearestWithTiesToEven) {
  const std::vector<std::pair<double, std::int64_t>> cases = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {3.5, 4},
      {-0.5, 0},
      {-1.5, -2},
      {-2.5, -2},
      {0.49999999999999994, 0},
      {2.5000000000000004, 3},
      {3.7, 4},
      {-3.7, -4},
      {799.0, 799},
      {1e15 + 0.5, 1'000'000'000'000'000},
      {1e15 + 1.5, 1'000'000'000'000'002},
  };
  for (const auto& [value, rounded] : cases) EXPECT_EQ(round_to_int64(value), rounded) << value;
}

struct join_case {
  const char* name;
  std::vector<const char*> argv;  // the program name first
  text command;
};

// argv[0] is skipped, and the rest are joined with one space each and kept byte for byte. An empty
// argument still brings its separator: two empty arguments give a single space, and "a", "", "b"
// gives two spaces.
TEST(JoinArguments, SingleSpacesBetweenArguments) {
  const join_case cases[] = {
      {"none", {"flagpatch-img"}, ""},
      {"one", {"flagpatch-img", "data.img"}, "data.img"},
      {"two", {"flagpatch-img", "a", "b"}, "a b"},
      {"blanks_inside_kept", {"flagpatch-img", "my  file.img"}, "my  file.img"},
      {"empty_first", {"flagpatch-img", "", "a"}, " a"},
      {"empty_last", {"flagpatch-img", "a", ""}, "a "},
      {"only_empty", {"flagpatch-img", ""}, ""},
      {"two_empty", {"flagpatch-img", "", ""}, " "},
      {"empty_between", {"flagpatch-img", "a", "", "b"}, "a  b"},
      {"wildcards_as_typed", {"flagpatch-img", "*.img", "?"}, "*.img ?"},
      {"window_option_kept", {"flagpatch-img", "-iconic"}, "-iconic"},
      {"high_bytes", {"flagpatch-img", "caf\xe9"}, "caf\xe9"},
  };
  for (const auto& c : cases) {
    // argc counts the program name too, matching what main receives.
    const int argc = static_cast<int>(c.argv.size());
    EXPECT_EQ(join_arguments(argc, c.argv.data()), c.command) << c.name;
  }
}

}  // namespace
}  // namespace flagpatch
