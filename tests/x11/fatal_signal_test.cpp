// SIGFPE sent to the real program from outside, as `kill -FPE` does: once
// the routine has begun, in the middle of the loop and with an error box
// open. The fatal box appears, and answering it ends the program with 0.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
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

enum class phase { routine_begun, mid_loop, box_open };

struct signal_case {
  const char* label;
  phase when;
};

void PrintTo(const signal_case& given, std::ostream* out) { *out << given.label; }

// The program that `started` runs under strace: its first child.
std::optional<pid_t> traced_program(pid_t started) {
  const std::string id = std::to_string(started);
  pid_t child = 0;
  const bool found = wait_until([&] {
    std::ifstream children("/proc/" + id + "/task/" + id + "/children");
    return static_cast<bool>(children >> child);
  });
  return found ? std::optional<pid_t>(child) : std::nullopt;
}

class fatal_signal_test : public program_fixture,
                          public ::testing::WithParamInterface<signal_case> {
 protected:
  // Starts the run and waits until it is in the phase; returns the pid the
  // signal goes to.
  std::optional<pid_t> reach(phase when) {
    write_file(program_file("records.bin"), before_);
    switch (when) {
      case phase::routine_begun:
        start(IMG, {"records.bin"});
        // The name on row 1 is the routine's first print: its prologue has
        // installed the handler.
        EXPECT_TRUE(wait_until([&] { return row(1) == "records.bin"; })) << shown();
        return run().pid();
      case phase::mid_loop:
        start(IMG, {"records.bin"}, run_as::root_or_user, true, SLOW_WRITES);
        EXPECT_TRUE(wait_until([&] { return read_file(program_file("records.bin")) != before_; }))
            << "the loop never began";
        return traced_program(run().pid());
      case phase::box_open: {
        start(IMG, {"nofolder/records.bin"});
        const auto box = next_dialog();
        EXPECT_TRUE(box && box->caption == "Unhandled Error #76") << "no error box";
        return run().pid();
      }
    }
    return std::nullopt;
  }

  const std::string before_ = data_with_flag_values(IMG.size, IMG.first_flag_offset);
};

TEST_P(fatal_signal_test, ShowsTheFatalBoxAndAnsweringItEndsWithZero) {
  const auto target = reach(GetParam().when);
  ASSERT_TRUE(target) << "no program to signal";
  ASSERT_EQ(::kill(*target, SIGFPE), 0);

  const Window fatal = wait_for_window(x(), "Critical Error");
  ASSERT_NE(fatal, None) << "no fatal box; " << run().stderr_text();
  const std::vector<std::string> body = dialog_body(dialog{fatal, "Critical Error", 0});
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(body.front(), "Division by zero");
  EXPECT_TRUE(run().running()) << "ended before the box was answered";

  ASSERT_TRUE(press_keys(x(), fatal, "Return"));
  EXPECT_EQ(run().wait_for_exit(ENDS_PROMPTLY), 0) << run().stderr_text();
  const auto after = read_file(program_file("records.bin"));
  if (GetParam().when != phase::box_open) {
    ASSERT_TRUE(after);
    EXPECT_TRUE(records_whole(before_, *after, IMG.first_flag_offset));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, fatal_signal_test,
                         ::testing::Values(signal_case{"OnceTheRoutineHasBegun",
                                                       phase::routine_begun},
                                           signal_case{"MidLoop", phase::mid_loop},
                                           signal_case{"WithAnErrorBoxOpen", phase::box_open}),
                         [](const auto& test) { return std::string(test.param.label); });

}  // namespace
}  // namespace flagpatch::xtest
