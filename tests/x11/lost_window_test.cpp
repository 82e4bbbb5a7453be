// Every road ends: the real program loses its X display, has its window
// destroyed by another client, or names a FIFO whose open would block, and
// still ends with exit code 0 within a few seconds, its records whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/x11/program_fixture.h"
#include "tests/x11/program_run.h"
#include "tests/x11/waits.h"
#include "tests/x11/x_input.h"
#include "tests/x11/x_windows.h"

namespace flagpatch::xtest {
namespace {

enum class phase { end_prompt, mid_loop, paused, box_open };
enum class loss { server_killed, window_client_killed, window_destroyed };

struct loss_case {
  const char* label;
  phase when;
  loss how;
};

void PrintTo(const loss_case& given, std::ostream* out) { *out << given.label; }

class lost_window_test : public program_fixture, public ::testing::WithParamInterface<loss_case> {
 protected:
  // Starts the run and brings it to the case's phase; returns the open box
  // in the box phase.
  std::optional<dialog> reach(phase when) {
    const bool read_only = when == phase::box_open;
    write_file(program_file("records.bin"), before_, read_only ? 0444 : 0644);
    const bool slowed = when == phase::mid_loop || when == phase::paused;
    start(IMG, {"records.bin"}, read_only ? run_as::unprivileged : run_as::root_or_user, true,
          slowed ? SLOW_WRITES : std::vector<std::string>{});
    switch (when) {
      case phase::end_prompt:
        EXPECT_TRUE(wait_for_prompt()) << shown();
        return std::nullopt;
      case phase::mid_loop:
      case phase::paused:
        EXPECT_TRUE(wait_until([&] { return read_file(program_file("records.bin")) != before_; }))
            << "the loop never began";
        if (when == phase::paused) {
          EXPECT_TRUE(press_keys(x(), main_window(), "Pause"));
          EXPECT_TRUE(window_has_handled_input());
        }
        return std::nullopt;
      case phase::box_open:
        return next_dialog();
    }
    return std::nullopt;
  }

  void lose(loss how) {
    switch (how) {
      case loss::server_killed:
        kill_server();
        return;
      case loss::window_client_killed:
        XKillClient(x(), main_window());
        break;
      case loss::window_destroyed:
        XDestroyWindow(x(), main_window());
        break;
    }
    XSync(x(), False);
  }

  const std::string before_ = data_with_flag_values(IMG.size, IMG.first_flag_offset);
};

TEST_P(lost_window_test, EndsWithCodeZeroAndRecordsWhole) {
  const loss_case& given = GetParam();
  const auto box = reach(given.when);
  if (given.when == phase::box_open) {
    ASSERT_TRUE(box) << "no dialog";
  }

  const auto threads = program_threads();
  lose(given.how);
  // Like the close button, the loss of the window leaves an open box to be
  // answered first, once the loss has begun the shut-down.
  if (given.when == phase::box_open && given.how == loss::window_client_killed) {
    ASSERT_TRUE(wait_for_shutdown_begun(threads)) << "the loss never began the shut-down";
    EXPECT_TRUE(holds_for([&] { return is_viewable(x(), box->window); }, STILL_WAITING));
    answer(*box, "y");
  }

  EXPECT_EQ(run().wait_for_exit(ENDS_PROMPTLY), 0) << run().stderr_text();
  const auto after = read_file(program_file("records.bin"));
  ASSERT_TRUE(after);
  EXPECT_TRUE(records_whole(before_, *after, IMG.first_flag_offset));
  if (given.when == phase::mid_loop || given.when == phase::paused) {
    EXPECT_NE(*after, patched(before_, IMG.first_flag_offset)) << "the loop was not stopped";
  }
  if (given.when == phase::end_prompt) {
    EXPECT_EQ(*after, patched(before_, IMG.first_flag_offset));
  }
  const std::string said = run().stderr_text();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find(given.how == loss::window_destroyed ? "window was destroyed" : "was lost"),
            std::string::npos)
      << said;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, lost_window_test,
    ::testing::Values(
        loss_case{"ServerKilledAtThePrompt", phase::end_prompt, loss::server_killed},
        loss_case{"ServerKilledMidLoop", phase::mid_loop, loss::server_killed},
        loss_case{"ServerKilledWhilePaused", phase::paused, loss::server_killed},
        loss_case{"ServerKilledWithABoxOpen", phase::box_open, loss::server_killed},
        loss_case{"WindowClientKilledAtThePrompt", phase::end_prompt, loss::window_client_killed},
        loss_case{"WindowClientKilledWithABoxOpen", phase::box_open, loss::window_client_killed},
        loss_case{"WindowDestroyedAtThePrompt", phase::end_prompt, loss::window_destroyed},
        loss_case{"WindowDestroyedMidLoop", phase::mid_loop, loss::window_destroyed}),
    [](const auto& test) { return std::string(test.param.label); });

// Opened for reading alone, a FIFO would wait for a writer before the run
// could reach any step boundary; it opens at once and fails the size check.
TEST_F(program_fixture, AFifoThatGrantsOnlyReadingOpensAtOnceAndTheCloseButtonEndsIt) {
  const std::string fifo = program_file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(fifo.c_str(), 0444), 0);
  start(IMG, {"pipe"}, run_as::unprivileged);

  ASSERT_TRUE(wait_for_prompt()) << shown();
  EXPECT_EQ(row(1), "pipe");
  EXPECT_EQ(row(2), IMG.size_message);
  send_close_request(x(), main_window());
  EXPECT_EQ(run().wait_for_exit(ENDS_PROMPTLY), 0);
}

}  // namespace
}  // namespace flagpatch::xtest
