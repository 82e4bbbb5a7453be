// The main window on a desktop: what a window manager finds on it when it
// is first mapped, where it opens, and how the picture fits a window of
// another shape.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/x11/program_fixture.h"
#include "tests/x11/waits.h"
#include "tests/x11/x_input.h"
#include "tests/x11/x_pixels.h"
#include "tests/x11/x_server.h"
#include "tests/x11/x_windows.h"

namespace flagpatch::xtest {
namespace {

constexpr int PICTURE_WIDTH = 640;
constexpr int PICTURE_HEIGHT = 400;
constexpr char WINDOW_CLASS[] = "Flagpatch";

// What every window manager must find on the main window: the shared class
// with the program's name, a minimum of one window pixel per picture pixel,
// the picture's 8:5 shape, and no position of the user's own.
::testing::AssertionResult desktop_properties(const std::optional<class_names>& names,
                                              const std::optional<XSizeHints>& hints,
                                              const std::string& instance) {
  if (!names) return ::testing::AssertionFailure() << "no WM_CLASS";
  if (names->instance != instance || names->window_class != WINDOW_CLASS) {
    return ::testing::AssertionFailure()
           << "WM_CLASS " << names->instance << ", " << names->window_class;
  }
  if (!hints) return ::testing::AssertionFailure() << "no WM_NORMAL_HINTS";
  if ((hints->flags & PMinSize) == 0 || hints->min_width != PICTURE_WIDTH ||
      hints->min_height != PICTURE_HEIGHT) {
    return ::testing::AssertionFailure() << "minimum size " << hints->min_width << "x"
                                         << hints->min_height << ", flags " << hints->flags;
  }
  const auto is_eight_to_five = [](const auto& ratio) { return ratio.x * 5 == ratio.y * 8; };
  if ((hints->flags & PAspect) == 0 || !is_eight_to_five(hints->min_aspect) ||
      !is_eight_to_five(hints->max_aspect)) {
    return ::testing::AssertionFailure()
           << "aspect " << hints->min_aspect.x << "/" << hints->min_aspect.y << " to "
           << hints->max_aspect.x << "/" << hints->max_aspect.y << ", flags " << hints->flags;
  }
  if ((hints->flags & USPosition) != 0) {
    return ::testing::AssertionFailure() << "the position is marked as the user's";
  }
  return ::testing::AssertionSuccess();
}

// ---- Under a window manager ----------------------------------------------

struct program_name_case {
  profile_case profile;
  const char* instance;
};

void PrintTo(const program_name_case& given, std::ostream* out) { *out << given.instance; }

class managed_window_test : public program_fixture,
                            public ::testing::WithParamInterface<program_name_case> {
 protected:
  display_setup desktop() const override {
    display_setup managed;
    managed.window_manager = true;
    return managed;
  }
};

TEST_P(managed_window_test, IsPlacedByTheWindowManagerAndKeepsItsShape) {
  start(GetParam().profile, {"records.bin"});

  ASSERT_TRUE(wait_for_prompt()) << shown();
  const Window window = main_window();
  EXPECT_NE(frame_of(x(), window), window) << "the window manager did not take the window";
  EXPECT_TRUE(desktop_properties(window_class(x(), window), normal_hints(x(), window),
                                 GetParam().instance));
  const auto place = root_geometry(x(), window);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->width, PICTURE_WIDTH);
  EXPECT_EQ(place->height, PICTURE_HEIGHT);
  ASSERT_TRUE(press_keys(x(), window, "space"));
  EXPECT_EQ(run().wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, managed_window_test,
                         ::testing::Values(program_name_case{IMG, "flagpatch-img"},
                                           program_name_case{DAT, "flagpatch-dat"}),
                         [](const auto& test) { return std::string(test.param.profile.label); });

// freeglut maps the window as it creates it: the class and the hints must
// already be there when the window asks to be mapped, or a window manager
// that reads them only then never sees them.
TEST_F(program_fixture, ClassAndHintsAreThereWhenTheWindowAsksToBeMapped) {
  map_request_watch window_manager(display_name());
  start(IMG, {"records.bin"});

  const auto first = window_manager.next_map();
  ASSERT_TRUE(first) << "no window asked to be mapped";
  EXPECT_EQ(window_name(x(), first->window), "Untitled");
  EXPECT_TRUE(desktop_properties(first->window_class, first->normal_hints, "flagpatch-img"));
  EXPECT_TRUE(wait_for_prompt()) << shown();
}

// Two heads side by side, as the boxes' tests need them, and the window on them.
class two_monitor_test : public program_fixture {
 protected:
  display_setup desktop() const override {
    display_setup two_heads;
    two_heads.window_manager = true;
    two_heads.two_monitors = true;
    return two_heads;
  }
};

TEST_F(two_monitor_test, TheWindowOpensOnTwoHeadsSideBySide) {
  EXPECT_EQ(xinerama_heads(x()),
            (std::vector<rectangle>{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}}));

  start(IMG, {"records.bin"});

  ASSERT_TRUE(wait_for_prompt()) << shown();
  EXPECT_NE(frame_of(x(), main_window()), main_window());
}

// ---- Without a window manager: where the window opens --------------------

struct geometry_case {
  std::vector<std::string> arguments;
  bool user_position;
  int gravity;  // the corner the position counts from
  rectangle place;
  const char* label;
};

void PrintTo(const geometry_case& given, std::ostream* out) { *out << given.label; }

class geometry_test : public program_fixture,
                      public ::testing::WithParamInterface<geometry_case> {};

// A position is the user's only when "-geometry" gives one; without it the
// program's own 0,0 keeps the window on the screen. A negative offset counts
// from the right or bottom edge, and the gravity tells a window manager to
// keep its frame's corner there.
TEST_P(geometry_test, OpensWhereTheCommandLineSays) {
  start(IMG, GetParam().arguments);

  const Window window = main_window();
  ASSERT_NE(window, None);
  const auto hints = normal_hints(x(), window);
  ASSERT_TRUE(hints);
  EXPECT_EQ((hints->flags & USPosition) != 0, GetParam().user_position) << hints->flags;
  EXPECT_EQ((hints->flags & PWinGravity) != 0 ? hints->win_gravity : NorthWestGravity,
            GetParam().gravity);
  EXPECT_EQ(root_geometry(x(), window), GetParam().place);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, geometry_test,
    ::testing::Values(
        geometry_case{{}, false, NorthWestGravity, {0, 0, 640, 400}, "NoGeometry"},
        geometry_case{{"-geometry", "+150+120"},
                      true,
                      NorthWestGravity,
                      {150, 120, 640, 400},
                      "PositionGiven"},
        geometry_case{
            {"-geometry", "720x450"}, false, NorthWestGravity, {0, 0, 720, 450}, "SizeAlone"},
        geometry_case{{"-geometry", "720x450+30+40"},
                      true,
                      NorthWestGravity,
                      {30, 40, 720, 450},
                      "SizeAndPosition"},
        geometry_case{
            {"-geometry", "-0-0"}, true, SouthEastGravity, {384, 368, 640, 400}, "BottomRight"},
        geometry_case{
            {"-geometry", "-10+20"}, true, NorthEastGravity, {374, 20, 640, 400}, "TopRight"},
        geometry_case{
            {"-geometry", "+10-20"}, true, SouthWestGravity, {10, 348, 640, 400}, "BottomLeft"}),
    [](const auto& test) { return std::string(test.param.label); });

// ---- Without a window manager: the picture in a window of another shape --

// The first pixel that differs from what `expected` gives for it, or none.
std::string first_difference(const pixel_image& shown,
                             const std::function<std::uint32_t(int x, int y)>& expected) {
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      if (shown.at(x, y) != expected(x, y)) {
        std::ostringstream out;
        out << "pixel " << x << "," << y << " is " << std::hex << shown.at(x, y) << ", not "
            << expected(x, y);
        return out.str();
      }
    }
  }
  return {};
}

// Black everywhere outside the picture's area.
std::string first_colour_outside(const pixel_image& shown) {
  const rectangle area = fitted_picture(shown.width, shown.height).place;
  return first_difference(shown, [&](int x, int y) {
    const bool inside =
        x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
    return inside ? shown.at(x, y) : 0U;
  });
}

struct window_size_case {
  int width;
  int height;
  const char* label;
};

void PrintTo(const window_size_case& given, std::ostream* out) { *out << given.label; }

class picture_fit_test : public program_fixture,
                         public ::testing::WithParamInterface<window_size_case> {
 protected:
  // The 25 rows read from the fitted picture, blanks at the end cut off.
  std::vector<std::string> fitted_screen(const pixel_image& shown) {
    std::vector<std::string> rows = decode_screen(unscaled_picture(shown));
    for (auto& line : rows) line = trim_right(line);
    return rows;
  }
};

TEST_P(picture_fit_test, KeepsItsShapeCentredWithBlackAround) {
  start(IMG, {"records.bin"});
  ASSERT_TRUE(wait_for_prompt()) << shown();
  const std::vector<std::string> at_one_to_one = screen();

  ASSERT_TRUE(resize_window(x(), main_window(), GetParam().width, GetParam().height));

  std::optional<pixel_image> shown;
  EXPECT_TRUE(wait_until([&] {
    shown = grab(x(), main_window());
    return shown && shown->width == GetParam().width && shown->height == GetParam().height &&
           fitted_screen(*shown) == at_one_to_one;
  })) << "the fitted picture does not read as the screen at 640x400";
  ASSERT_TRUE(shown);
  EXPECT_EQ(first_colour_outside(*shown), "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, picture_fit_test,
                         ::testing::Values(window_size_case{1000, 500, "WiderBarsAtTheSides"},
                                           window_size_case{800, 700, "TallerBarsAboveAndBelow"},
                                           window_size_case{1000, 700, "UnevenBarsAboveAndBelow"}),
                         [](const auto& test) { return std::string(test.param.label); });

// A screen that holds a window of twice the picture's size.
class large_screen_test : public program_fixture {
 protected:
  display_setup desktop() const override {
    display_setup large;
    large.screen_width = 1600;
    large.screen_height = 1200;
    return large;
  }
};

// At twice the size every picture pixel becomes a 2x2 block of its own
// colour: no blur, no seam.
TEST_F(large_screen_test, AtTwiceTheSizeEveryPicturePixelIsATwoByTwoBlock) {
  start(IMG, {"records.bin"});
  ASSERT_TRUE(wait_for_prompt()) << shown();
  const auto at_one_to_one = grab(x(), main_window());
  ASSERT_TRUE(at_one_to_one);

  constexpr int TOP_BAR = 100;
  ASSERT_TRUE(resize_window(x(), main_window(), 1280, 1000));

  const auto doubled = [&](int x, int y) {
    const int picture_y = y - TOP_BAR;
    if (picture_y < 0 || picture_y >= 2 * PICTURE_HEIGHT) return 0U;
    return at_one_to_one->at(x / 2, picture_y / 2);
  };
  std::string difference = "no picture";
  EXPECT_TRUE(wait_until([&] {
    const auto shown = grab(x(), main_window());
    if (!shown || shown->width != 1280 || shown->height != 1000) return false;
    difference = first_difference(*shown, doubled);
    return difference.empty();
  })) << difference;
}

}  // namespace
}  // namespace flagpatch::xtest
