// The edges of the X layer. While the window is being made, a lost display,
// a killed client or a destroyed window is the window layer's failure at
// start: one line, exit code 1, the file untouched. Afterwards a box that
// cannot be shown counts as Yes and the run goes on where the display
// lives: only the window's own connection tells that the display is lost.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
// clang-format on

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/x11/program_fixture.h"
#include "tests/x11/program_run.h"
#include "tests/x11/waits.h"
#include "tests/x11/x_input.h"
#include "tests/x11/x_server.h"

namespace flagpatch::xtest {
namespace {

constexpr char RECORDS[] = "records.bin";

std::size_t line_count(const std::string& said) {
  return static_cast<std::size_t>(std::count(said.begin(), said.end(), '\n'));
}

// ---- Start-up -------------------------------------------------------------

enum class start_phase {
  // Inside glutInit: the server serves the test's connection alone while
  // the program opens its own.
  connecting,
  // The window exists, and the server serves the test alone from then on;
  // it is never mapped.
  window_created,
  // The window asked to be mapped; the stand-in window manager holds the
  // request for ever, so freeglut waits for a MapNotify that never comes.
  map_held,
};
enum class start_fault { server_killed, client_killed, window_destroyed };

struct start_case {
  const char* label;
  start_phase when;
  start_fault how;
};
void PrintTo(const start_case& given, std::ostream* out) { *out << given.label; }

class start_loss_test : public program_fixture, public ::testing::WithParamInterface<start_case> {
 protected:
  void SetUp() override {
    program_fixture::SetUp();
    watch_ = std::make_unique<map_request_watch>(display_name(), map_requests::held);
    write_file(program_file(RECORDS), before_);
  }

  // The watch's connection goes before its server.
  void TearDown() override {
    watch_.reset();
    program_fixture::TearDown();
  }

  // Brings the program to the phase; returns its window, None while it has
  // none.
  Window reach(start_phase when) {
    switch (when) {
      case start_phase::connecting:
        hold_server();
        start(IMG, {RECORDS});
        EXPECT_TRUE(wait_until([&] { return client_count() > clients_before_; }))
            << "the program never connected";
        return None;
      case start_phase::window_created: {
        start(IMG, {RECORDS});
        const Window created = next_created_window();
        hold_server();
        return created;
      }
      case start_phase::map_held: {
        start(IMG, {RECORDS});
        const auto mapped = watch_->next_map();
        EXPECT_TRUE(mapped) << "the window never asked to be mapped";
        return mapped ? mapped->window : None;
      }
    }
    return None;
  }

  void fault(start_fault how, Window window) {
    switch (how) {
      case start_fault::server_killed:
        kill_server_in_place();
        watch_->forget_server();
        return;
      case start_fault::client_killed:
        XKillClient(x(), window);
        break;
      case start_fault::window_destroyed:
        XDestroyWindow(x(), window);
        break;
    }
    XUngrabServer(x());
    XSync(x(), False);
  }

  // The server serves the test's connection alone until the fault.
  void hold_server() {
    clients_before_ = client_count();
    XGrabServer(x());
    XSync(x(), False);
  }

  int client_count() {
    int count = 0;
    XResClient* clients = nullptr;
    if (XResQueryClients(x(), &count, &clients) == 0) return 0;
    XFree(clients);
    return count;
  }

  // The first top-level window created on the display: the program's.
  Window next_created_window() {
    Window created = None;
    wait_until([&] {
      while (XPending(x()) > 0) {
        XEvent event{};
        XNextEvent(x(), &event);
        if (event.type == CreateNotify) {
          created = event.xcreatewindow.window;
          return true;
        }
      }
      return false;
    });
    EXPECT_NE(created, static_cast<Window>(None)) << "the program never made its window";
    return created;
  }

  const std::string before_ = data_with_flag_values(IMG.size, IMG.first_flag_offset);
  std::unique_ptr<map_request_watch> watch_;
  int clients_before_ = 0;
};

TEST_P(start_loss_test, EndsWithCodeOneAndOneLineTheFileUntouched) {
  const start_case& given = GetParam();
  const Window window = reach(given.when);
  if (given.how != start_fault::server_killed) {
    ASSERT_NE(window, static_cast<Window>(None)) << "no window to act on";
  }

  fault(given.how, window);

  EXPECT_EQ(run().wait_for_exit(ENDS_PROMPTLY), 1) << run().stderr_text();
  EXPECT_EQ(read_file(program_file(RECORDS)), before_);
  const std::string said = run().stderr_text();
  EXPECT_EQ(line_count(said), 1U) << said;
  // A connection lost before the display is open is freeglut's own failure.
  EXPECT_TRUE(said.find("the window could not be opened") != std::string::npos ||
              said.find("failed to open display") != std::string::npos)
      << said;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, start_loss_test,
    ::testing::Values(
        start_case{"ServerKilledWhileConnecting", start_phase::connecting,
                   start_fault::server_killed},
        start_case{"ServerKilledOnceCreated", start_phase::window_created,
                   start_fault::server_killed},
        start_case{"ClientKilledOnceCreated", start_phase::window_created,
                   start_fault::client_killed},
        start_case{"WindowDestroyedOnceCreated", start_phase::window_created,
                   start_fault::window_destroyed},
        start_case{"ServerKilledWithTheMapHeld", start_phase::map_held, start_fault::server_killed},
        start_case{"ClientKilledWithTheMapHeld", start_phase::map_held, start_fault::client_killed},
        start_case{"WindowDestroyedWithTheMapHeld", start_phase::map_held,
                   start_fault::window_destroyed}),
    [](const auto& test) { return std::string(test.param.label); });

// ---- Boxes ----------------------------------------------------------------

// The missing-folder road: error 76, then 52 at every step, each asking
// whether to go on.
constexpr char MISSING_FOLDER[] = "nofolder/x.img";

// At most 64 clients, the others held by the test: the program's window
// takes the last free one, and every box is refused.
class refused_box_test : public program_fixture {
 protected:
  display_setup desktop() const override {
    display_setup setup;
    setup.max_clients = 64;
    return setup;
  }

  void TearDown() override {
    for (Display* holder : holders_) XCloseDisplay(holder);
    program_fixture::TearDown();
  }

  // Holds every free slot but one.
  void fill_client_slots() {
    while (Display* holder = XOpenDisplay(display_name().c_str())) holders_.push_back(holder);
    ASSERT_FALSE(holders_.empty());
    XCloseDisplay(holders_.back());
    holders_.pop_back();
  }

  std::vector<Display*> holders_;
};

TEST_F(refused_box_test, EveryRefusedBoxCountsAsYesAndTheRunReachesDone) {
  fill_client_slots();
  start(IMG, {MISSING_FOLDER});

  ASSERT_TRUE(wait_for_prompt()) << shown();
  EXPECT_EQ(row(1), MISSING_FOLDER);
  EXPECT_EQ(row(2), "done");
  EXPECT_EQ(dialogs_seen(), 0);
  ASSERT_TRUE(press_keys(x(), main_window(), "space"));
  EXPECT_EQ(run().wait_for_exit(), 0) << run().stderr_text();
}

// Another client kills the box's client: the box counts as Yes, and the run
// goes on to the next box on the same display.
TEST_F(program_fixture, ABoxWhoseClientIsKilledCountsAsYes) {
  start(IMG, {MISSING_FOLDER});
  const auto first = next_dialog();
  ASSERT_TRUE(first) << "no dialog";
  ASSERT_EQ(first->caption, "Unhandled Error #76");

  XKillClient(x(), first->window);
  XSync(x(), False);

  const auto second = next_dialog();
  ASSERT_TRUE(second) << "the run did not go on";
  EXPECT_EQ(second->caption, "Unhandled Error #52");
  EXPECT_EQ(dialog_body(*second).at(0), "Line:16");
  answer(*second, "n");
  EXPECT_EQ(wait_for_exit_watching_prompt(), 0) << run().stderr_text();
  EXPECT_EQ(run().stderr_text(), "");
}

// The display dies just as one box closes and the next one opens: the
// window's connection notices, and the run stops as by the close button.
class boxes_in_a_loop : public program_fixture, public ::testing::WithParamInterface<int> {};

TEST_P(boxes_in_a_loop, ADisplayKilledBetweenBoxesEndsTheRunWithCodeZero) {
  start(IMG, {MISSING_FOLDER});
  for (int answered = 0; answered < GetParam(); ++answered) {
    const auto box = next_dialog();
    ASSERT_TRUE(box) << "no dialog " << answered;
    answer(*box, "y");
  }

  kill_server();

  EXPECT_EQ(run().wait_for_exit(ENDS_PROMPTLY), 0) << run().stderr_text();
  EXPECT_NE(run().stderr_text().find("was lost"), std::string::npos) << run().stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Answered, boxes_in_a_loop, ::testing::Values(1, 2, 5));

}  // namespace
}  // namespace flagpatch::xtest
