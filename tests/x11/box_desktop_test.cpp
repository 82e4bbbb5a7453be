// The error dialog of the real program on a desktop with a window manager:
// whose keys it takes, where it appears, what the window manager offers on
// it. Each row is a fact a user would see, read back from the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/x11/program_fixture.h"
#include "tests/x11/waits.h"
#include "tests/x11/x_input.h"
#include "tests/x11/x_server.h"
#include "tests/x11/x_windows.h"

namespace flagpatch::xtest {
namespace {

constexpr char FIRST_CAPTION[] = "Unhandled Error #76";
constexpr char SECOND_CAPTION[] = "Unhandled Error #52";
constexpr unsigned long MOTIF_FUNCTION_MOVE = 1UL << 2;

// A name in a folder that does not exist, whose bell bytes hold its
// printing for four seconds: time to arrange the desktop before the first
// dialog comes.
std::string late_missing_folder() { return "a" + std::string(16, '\a') + "/x.img"; }

class box_desktop_test : public program_fixture {
 protected:
  display_setup desktop() const override {
    display_setup managed;
    managed.window_manager = true;
    return managed;
  }

  // Starts the run and waits for its window, before any dialog.
  Window start_late_dialog() {
    start(IMG, {late_missing_folder()});
    const Window window = main_window();
    EXPECT_NE(window, static_cast<Window>(None)) << "no main window";
    return window;
  }

  Window dialog(const char* caption) {
    const Window box = wait_for_window(x(), caption);
    EXPECT_NE(box, static_cast<Window>(None)) << "no dialog " << caption;
    return box;
  }

  bool no_dialog_yet() { return find_window(x(), is_dialog, false) == None; }

  static bool is_dialog(const std::string& name) { return name.rfind("Unhandled", 0) == 0; }
};

// Text typed into another program while the dialog comes goes there whole;
// the dialog keeps waiting for its own answer.
TEST_F(box_desktop_test, TypingInAnotherProgramNeverAnswersTheDialog) {
  start_late_dialog();
  typing_target other(x(), 700, 400, 300, 200);
  ASSERT_TRUE(activate(x(), other.window()));
  ASSERT_TRUE(no_dialog_yet()) << "the dialog came before the desktop was ready";

  const Window box = dialog(FIRST_CAPTION);
  for (const char* key : {"y", "n", "space", "Return"}) type_keys(x(), key);
  EXPECT_TRUE(wait_until([&] { return other.typed() == "yn \r"; })) << other.typed();
  EXPECT_EQ(input_focus(x()), other.window());
  EXPECT_TRUE(holds_for([&] { return is_viewable(x(), box) && run().running(); }, STILL_WAITING))
      << "keys typed into another program answered the dialog";

  ASSERT_TRUE(press_keys(x(), box, "n"));
  EXPECT_EQ(run().wait_for_exit(), 0);
}

// From the program's own window the dialog takes the keyboard, and so does
// the next one: Return answers the first, n the second.
TEST_F(box_desktop_test, FromTheMainWindowTheDialogTakesTheKeyboard) {
  const Window window = start_late_dialog();
  ASSERT_TRUE(activate(x(), window));
  ASSERT_TRUE(no_dialog_yet()) << "the dialog came before the desktop was ready";

  const Window first = dialog(FIRST_CAPTION);
  ASSERT_TRUE(wait_until([&] { return input_focus(x()) == first; }));
  type_keys(x(), "Return");
  const Window second = dialog(SECOND_CAPTION);
  ASSERT_TRUE(wait_until([&] { return input_focus(x()) == second; }));
  type_keys(x(), "n");
  EXPECT_EQ(run().wait_for_exit(), 0);
}

// What the dialog asks of the window manager, read back from the server, and
// what the window manager makes of it: no minimise, maximise or close, and a
// title bar with room for the whole caption.
TEST_F(box_desktop_test, TheDialogOffersMoveOnlyAndRoomForItsCaption) {
  start_late_dialog();
  const Window box = dialog(FIRST_CAPTION);
  EXPECT_NE(frame_of(x(), box), box) << "the window manager did not take the dialog";
  const auto functions = motif_functions(x(), box);
  ASSERT_TRUE(functions);
  EXPECT_EQ(*functions, MOTIF_FUNCTION_MOVE);
  std::vector<std::string> allowed;
  ASSERT_TRUE(wait_until([&] {
    allowed = atom_names(x(), box, "_NET_WM_ALLOWED_ACTIONS");
    return !allowed.empty();
  }));
  const auto offers = [&](const char* action) {
    return std::find(allowed.begin(), allowed.end(), action) != allowed.end();
  };
  EXPECT_TRUE(offers("_NET_WM_ACTION_MOVE"));
  EXPECT_FALSE(offers("_NET_WM_ACTION_MAXIMIZE_HORZ"));
  EXPECT_FALSE(offers("_NET_WM_ACTION_MAXIMIZE_VERT"));
  EXPECT_FALSE(offers("_NET_WM_ACTION_RESIZE"));
  // The caption in the dialog's own glyphs, and room for the frame's buttons.
  constexpr int GLYPH_WIDTH = 8;
  constexpr int MARGIN = 128;
  const auto place = root_geometry(x(), box);
  ASSERT_TRUE(place);
  EXPECT_GE(place->width, static_cast<int>(sizeof FIRST_CAPTION - 1) * GLYPH_WIDTH + MARGIN);

  ASSERT_TRUE(press_keys(x(), box, "n"));
  EXPECT_EQ(run().wait_for_exit(), 0);
}

// openbox offers a minimise button on every window, whatever the window
// asks for; the dialog minimised that way shows itself again and waits. (A
// window manager that honours the dialog's functions does not minimise it.)
TEST_F(box_desktop_test, AMinimisedDialogShowsItselfAgain) {
  start_late_dialog();
  const Window box = dialog(FIRST_CAPTION);
  minimise(x(), box);
  EXPECT_TRUE(wait_until([&] { return is_viewable(x(), box); })) << "the dialog stayed hidden";
  EXPECT_TRUE(run().running());
  ASSERT_TRUE(press_keys(x(), box, "n"));
  EXPECT_EQ(run().wait_for_exit(), 0);
}

// On two heads side by side the dialog lies wholly on the head that shows
// the program's window.
class two_heads_box_test : public box_desktop_test, public ::testing::WithParamInterface<int> {
 protected:
  display_setup desktop() const override {
    display_setup two_heads = box_desktop_test::desktop();
    two_heads.two_monitors = true;
    return two_heads;
  }
};

TEST_P(two_heads_box_test, TheDialogLiesOnTheHeadOfTheMainWindow) {
  const std::vector<rectangle> heads = xinerama_heads(x());
  ASSERT_EQ(heads.size(), 2U);
  const rectangle& head = heads[static_cast<std::size_t>(GetParam())];
  const Window window = start_late_dialog();
  XMoveWindow(x(), window, head.x + 300, head.y + 200);
  XSync(x(), False);
  ASSERT_TRUE(wait_until([&] {
    const auto place = root_geometry(x(), window);
    return place && place->x >= head.x && place->x < head.x + head.width;
  }));
  ASSERT_TRUE(no_dialog_yet()) << "the dialog came before the desktop was ready";

  const Window box = dialog(FIRST_CAPTION);
  const auto frame = root_geometry(x(), frame_of(x(), box));
  ASSERT_TRUE(frame);
  EXPECT_GE(frame->x, head.x);
  EXPECT_GE(frame->y, head.y);
  EXPECT_LE(frame->x + frame->width, head.x + head.width);
  EXPECT_LE(frame->y + frame->height, head.y + head.height);

  ASSERT_TRUE(press_keys(x(), box, "n"));
  EXPECT_EQ(run().wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Heads, two_heads_box_test, ::testing::Values(0, 1),
                         [](const auto& test) { return test.param == 0 ? "Left" : "Right"; });

}  // namespace
}  // namespace flagpatch::xtest
