// The error dialog of the real program on a desktop with a window manager:
// whose keys it takes, where it appears, what the window manager offers on
// it. Each row is a fact a user would see, read back from the server.
#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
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

// A name in a folder that does not exist, whose bell bytes (a quarter of a
// second each) hold its printing: time enough to see the main window and
// hold the program before the first dialog comes.
constexpr int FOUR_SECONDS_OF_BELLS = 16;
std::string late_missing_folder() {
  return "a" + std::string(static_cast<std::size_t>(FOUR_SECONDS_OF_BELLS), '\a') + "/x.img";
}

class box_desktop_test : public program_fixture {
 protected:
  display_setup desktop() const override {
    display_setup managed;
    managed.window_manager = true;
    return managed;
  }

  // Starts the run, waits for its window and holds the program before any
  // dialog, so the test can arrange the desktop however long that takes; the
  // first wait for a dialog lets it go on.
  Window start_late_dialog() {
    start(IMG, {late_missing_folder()});
    const Window window = main_window();
    EXPECT_NE(window, static_cast<Window>(None)) << "no main window";
    run().hold();
    held_ = true;
    return window;
  }

  void let_the_program_go_on() {
    if (held_) run().continue_held();
    held_ = false;
  }

  Window dialog(const char* caption) {
    let_the_program_go_on();
    const Window box = wait_for_window(x(), caption);
    EXPECT_NE(box, static_cast<Window>(None)) << "no dialog " << caption;
    return box;
  }

  bool no_dialog_yet() { return find_window(x(), is_dialog, false) == None; }

  static bool is_dialog(const std::string& name) { return name.rfind("Unhandled", 0) == 0; }

 private:
  bool held_ = false;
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
  // The caption in the dialog's own glyphs, and room for the frame's buttons.
  constexpr int GLYPH_WIDTH = 8;
  constexpr int MARGIN = 128;
  const auto place = root_geometry(x(), box);
  ASSERT_TRUE(place);
  EXPECT_GE(place->width, static_cast<int>(sizeof FIRST_CAPTION - 1) * GLYPH_WIDTH + MARGIN);
  // What the window manager offers, where it says so (twm does not).
  if (supports(x(), "_NET_WM_ALLOWED_ACTIONS")) {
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
  }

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

// ---- What every common window manager must leave right -------------------
//
// One row per fact a user met under one window manager or another; the rows
// run under openbox, and by hand under any other named by
// FLAGPATCH_TEST_WINDOW_MANAGER. Rows that need what a window manager does
// not offer (fullscreen, workspaces) are skipped under it.

constexpr int SCREEN_WIDTH = 1024;  // the harness's screen
constexpr int SCREEN_HEIGHT = 768;
// Another program under the middle of the screen, where the dialogs come.
constexpr rectangle OTHER{212, 184, 600, 400};

class window_manager_rows;
struct window_manager_row {
  const char* label;
  void (window_manager_rows::*check)();
};

void PrintTo(const window_manager_row& row, std::ostream* out) { *out << row.label; }

class window_manager_rows : public box_desktop_test,
                            public ::testing::WithParamInterface<window_manager_row> {
 public:
  // Another program keeps typing while the dialog maps under the pointer,
  // where twm would focus it: every key reaches the other program, the
  // dialog never gets the keyboard, and the run goes on.
  void typing_elsewhere_while_the_dialog_maps() {
    start_late_dialog();
    typing_target other(x(), OTHER.x, OTHER.y, OTHER.width, OTHER.height);
    put_keyboard_on(other);
    const Window box = dialog_while_typing_into(other);
    ASSERT_NE(box, None);
    ASSERT_TRUE(press_keys(x(), box, "y"));
    const Window second = dialog(SECOND_CAPTION);
    ASSERT_NE(second, None) << "the run did not go on";
    ASSERT_TRUE(press_keys(x(), second, "n"));
    EXPECT_EQ(run().wait_for_exit(), 0);
  }

  // The user clicks the dialog that came while they typed elsewhere and
  // answers it with Return: they are working in the program now, so the next
  // dialog takes the keyboard (icewm gives it back to the other program
  // right after the first dialog goes).
  void a_clicked_dialog_passes_the_keyboard_on() {
    start_late_dialog();
    typing_target other(x(), OTHER.x, OTHER.y, OTHER.width, OTHER.height);
    put_keyboard_on(other);
    const Window first = dialog(FIRST_CAPTION);
    ASSERT_NE(input_focus(x()), first);
    click(x(), first, 4, 4);
    ASSERT_TRUE(wait_until([&] { return input_focus(x()) == first; }))
        << "the click did not give the dialog the keyboard";
    type_keys(x(), "Return");
    const Window second = dialog(SECOND_CAPTION);
    EXPECT_TRUE(wait_until([&] { return input_focus(x()) == second; }))
        << "the next dialog came without the keyboard";
    EXPECT_EQ(other.typed(), "");
    ASSERT_TRUE(press_keys(x(), second, "n"));
    EXPECT_EQ(run().wait_for_exit(), 0);
  }

  // A dialog over a main window that fills the screen is seen above it, and
  // takes the keyboard the main window held.
  void a_dialog_shows_above_a_fullscreen_main_window() {
    // Once the main window is up the window manager has said what it supports.
    const Window window = start_late_dialog();
    if (!supports(x(), "_NET_WM_STATE_FULLSCREEN")) GTEST_SKIP() << "no fullscreen here";
    ASSERT_TRUE(click_to_focus(x(), window));
    request_state(x(), window, true, "_NET_WM_STATE_FULLSCREEN");
    ASSERT_TRUE(wait_until([&] {
      return root_geometry(x(), window) == rectangle{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    })) << "the main window did not fill the screen";
    ASSERT_TRUE(no_dialog_yet()) << "the dialog came before the desktop was ready";

    const Window box = dialog(FIRST_CAPTION);
    EXPECT_TRUE(wait_until([&] { return stacked_above(x(), box, window); }))
        << "the dialog lies under the main window";
    EXPECT_TRUE(wait_until([&] { return input_focus(x()) == box; }));
    ASSERT_TRUE(press_keys(x(), box, "n"));
    EXPECT_EQ(run().wait_for_exit(), 0);
  }

  // The user moves to another workspace while a dialog is open: the dialog
  // stays on its own one, and is there when the user comes back.
  void a_workspace_switch_leaves_the_dialog_behind() {
    // Once the main window is up the window manager has set up its workspaces.
    start_late_dialog();
    if (!supports(x(), "_NET_CURRENT_DESKTOP")) GTEST_SKIP() << "no workspaces here";
    request_desktop_count(x(), 2);
    ASSERT_TRUE(wait_until([&] {
      return cardinal(x(), DefaultRootWindow(x()), "_NET_NUMBER_OF_DESKTOPS").value_or(0) >= 2;
    }));
    ASSERT_TRUE(no_dialog_yet()) << "the dialog came before the desktop was ready";
    const Window box = dialog(FIRST_CAPTION);

    request_current_desktop(x(), 1);
    const auto away = [&] {
      return cardinal(x(), DefaultRootWindow(x()), "_NET_CURRENT_DESKTOP") == 1UL &&
             !is_viewable(x(), box);
    };
    ASSERT_TRUE(wait_until(away)) << "the workspace did not change";
    EXPECT_TRUE(holds_for([&] { return away() && run().running(); }, STILL_WAITING))
        << "the dialog came after the user to the other workspace";

    request_current_desktop(x(), 0);
    ASSERT_TRUE(wait_until([&] { return is_viewable(x(), box); }));
    ASSERT_TRUE(press_keys(x(), box, "n"));
    EXPECT_EQ(run().wait_for_exit(), 0);
  }

  // "-geometry -0-0": the whole frame in the screen's bottom right corner
  // (where a panel may still cover it: that is the window manager's choice).
  void a_window_placed_from_the_bottom_right_lies_inside_the_screen() {
    start(IMG, {"records.bin", "-geometry", "-0-0"});
    const Window window = main_window();  // placed before it is mapped
    ASSERT_NE(window, None);
    const auto frame = visible_frame(window);
    ASSERT_TRUE(frame);
    EXPECT_GE(frame->x, 0);
    EXPECT_GE(frame->y, 0);
    EXPECT_LE(frame->x + frame->width, SCREEN_WIDTH) << ::testing::PrintToString(*frame);
    EXPECT_LE(frame->y + frame->height, SCREEN_HEIGHT) << ::testing::PrintToString(*frame);
    EXPECT_GT(frame->x, SCREEN_WIDTH / 4);
    EXPECT_GT(frame->y, SCREEN_HEIGHT / 4);
  }

  // The main window lets every window manager give it the keyboard: a click
  // does, and a key then reaches the program.
  void the_main_window_takes_the_keyboard_from_a_click() {
    start(IMG, {"records.bin"});
    ASSERT_TRUE(wait_for_prompt()) << shown();
    const auto hints = wm_hints(x(), main_window());
    ASSERT_TRUE(hints);
    EXPECT_NE(hints->flags & InputHint, 0);
    EXPECT_EQ(hints->input, True);
    ASSERT_TRUE(click_to_focus(x(), main_window()));
    type_keys(x(), "space");
    EXPECT_EQ(run().wait_for_exit(), 0);
  }

 private:
  // The window with the frame the user sees around it: _NET_FRAME_EXTENTS
  // where the window manager gives them (a frame window may reach further,
  // with borders that only take the pointer), else the frame window.
  std::optional<rectangle> visible_frame(Window window) {
    const auto extents = read_property(x(), window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (!extents || extents->items.size() != 4) return root_geometry(x(), frame_of(x(), window));
    auto place = root_geometry(x(), window);
    if (!place) return place;
    const auto& sides = extents->items;  // left, right, top, bottom
    place->x -= static_cast<int>(sides[0]);
    place->y -= static_cast<int>(sides[2]);
    place->width += static_cast<int>(sides[0] + sides[1]);
    place->height += static_cast<int>(sides[2] + sides[3]);
    return place;
  }

  // The user clicks another program, and leaves the pointer there.
  void put_keyboard_on(typing_target& other) {
    EXPECT_TRUE(click_to_focus(x(), other.window()));
    EXPECT_TRUE(no_dialog_yet()) << "the dialog came before the desktop was ready";
  }

  Window dialog_while_typing_into(typing_target& other) {
    let_the_program_go_on();
    std::string sent;
    bool kept_focus = true;
    const auto type_one = [&] {
      type_keys(x(), "n");
      sent += 'n';
      kept_focus = kept_focus && input_focus(x()) == other.window();
    };
    Window box = None;
    wait_until([&] {
      type_one();
      box = find_window(x(), is_dialog, true);
      return box != None;
    });
    EXPECT_NE(box, None) << "no dialog";
    EXPECT_TRUE(holds_for(
        [&] {
          type_one();
          return kept_focus && run().running();
        },
        STILL_WAITING))
        << "the dialog took the keyboard";
    EXPECT_TRUE(wait_until([&] { return other.typed() == sent; }))
        << other.typed().size() << " of " << sent.size() << " keys reached the other program";
    return box;
  }
};

TEST_P(window_manager_rows, HoldsUnderThisWindowManager) { (this->*GetParam().check)(); }

INSTANTIATE_TEST_SUITE_P(
    Rows, window_manager_rows,
    ::testing::Values(
        window_manager_row{"TypingElsewhereWhileTheDialogMaps",
                           &window_manager_rows::typing_elsewhere_while_the_dialog_maps},
        window_manager_row{"AClickedDialogPassesTheKeyboardOn",
                           &window_manager_rows::a_clicked_dialog_passes_the_keyboard_on},
        window_manager_row{"ADialogShowsAboveAFullscreenMainWindow",
                           &window_manager_rows::a_dialog_shows_above_a_fullscreen_main_window},
        window_manager_row{"AWorkspaceSwitchLeavesTheDialogBehind",
                           &window_manager_rows::a_workspace_switch_leaves_the_dialog_behind},
        window_manager_row{
            "FromTheBottomRightInsideTheScreen",
            &window_manager_rows::a_window_placed_from_the_bottom_right_lies_inside_the_screen},
        window_manager_row{"TheMainWindowTakesTheKeyboardFromAClick",
                           &window_manager_rows::the_main_window_takes_the_keyboard_from_a_click}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
}  // namespace flagpatch::xtest
