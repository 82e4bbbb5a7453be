// The pending error, the step check's texts, fatal errors and the key
// handling that turns presses into requests.
#include "runtime/run_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>

#include "runtime/front_end.h"
#include "runtime/keyboard.h"
#include "runtime/os.h"

namespace flagpatch {
namespace {

// Fixture for tests that share one process-wide run state and key queue; its TearDown puts both
// back to nothing pending before the next test.
class run_state_test : public ::testing::Test {
 protected:
  // Resets each flag these tests touch and empties the key queue. Without this, a pending error
  // left by one test would mask a later one, because raise_error keeps only the first number. A
  // pause or key left over would also change what read_key returns in the next test.
  void TearDown() override {
    state().pending_error = 0;
    state().event_pending = false;
    state().paused = false;
    state().stop_requested = false;
    state().exit_requested = 0;
    // read_key gives an empty text once the queue is empty, so the loop ends there.
    while (!read_key().empty()) {
    }
  }
};

// Only the first number is kept: after 76 and then 52, 76 stays pending, and the event flag is set
// so the runtime notices it.
TEST_F(run_state_test, the_first_error_wins_and_raises_the_event) {
  raise_error(76);
  raise_error(52);
  EXPECT_EQ(state().pending_error.load(), 76);
  EXPECT_TRUE(state().event_pending.load());
}

// Zero and negative numbers are stored as 5. The pending error is cleared between the calls;
// otherwise the 5 from the first call would still be there and would hide what -7 maps to.
TEST_F(run_state_test, numbers_below_one_become_illegal_function_call) {
  raise_error(0);
  EXPECT_EQ(state().pending_error.load(), 5);
  state().pending_error = 0;
  raise_error(-7);
  EXPECT_EQ(state().pending_error.load(), 5);
}

// The caption is "Unhandled Error #" followed by the number. The body is the line, the message and
// "Continue?", each on its own line. A number with no message, here 999, gets "Unprintable error".
// A line of 4000000000 checks that the line prints as unsigned, past the int range.
TEST_F(run_state_test, dialog_texts) {
  struct {
    int number;
    unsigned line;
    const char* caption;
    const char* body;
  } const cases[] = {
      {76, 14, "Unhandled Error #76", "Line:14\nPath not found\nContinue?"},
      {75, 27, "Unhandled Error #75", "Line:27\nPath/File access error\nContinue?"},
      {52, 16, "Unhandled Error #52", "Line:16\nBad file name or number\nContinue?"},
      {999, 4000000000U, "Unhandled Error #999", "Line:4000000000\nUnprintable error\nContinue?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_caption(c.number), c.caption);
    EXPECT_EQ(error_body(c.number, c.line), c.body);
  }
}

// When an error is pending, step_boundary shows it through the installed front end. A yes answer
// clears both the error and the event flag and stores the line in reported_line.
TEST_F(run_state_test, step_check_reports_then_clears_on_yes) {
  struct recording_front_end : front_end {
    void start(int&, char**) override {}
    void run_event_loop() override {}
    // Keeps caption and body joined by "|" so the test can compare them in one check. It answers
    // yes, the answer after which step_boundary clears the error.
    box_answer message_box(const text& caption, const text& body, box_kind) override {
      shown = caption + "|" + body;
      return box_answer::yes;
    }
    text shown;
  } recorder;
  install_front_end(&recorder);
  raise_error(54);
  step_boundary(19);
  EXPECT_EQ(recorder.shown, "Unhandled Error #54|Line:19\nBad file mode\nContinue?");
  EXPECT_EQ(state().pending_error.load(), 0);
  EXPECT_FALSE(state().event_pending.load());
  EXPECT_EQ(state().reported_line.load(), 19U);
  install_front_end(nullptr);
}

// A fatal error shows its box and ends the process at once with code 0, even
// while another error is pending.
class fatal_box_printer : public front_end {
 public:
  void start(int&, char**) override {}
  void run_event_loop() override {}
  // Writes the box to stderr in brackets so EXPECT_EXIT can match it with a regex. The kind is
  // shown as OK or YESNO, so the patterns also check that fatal boxes are ok_only.
  box_answer message_box(const text& caption, const text& body, box_kind kind) override {
    std::fprintf(stderr, "[%s|%s|%s]", caption.c_str(), body.c_str(),
                 kind == box_kind::ok_only ? "OK" : "YESNO");
    return box_answer::ok;
  }
};

// Each case raises 52 first, so an ordinary error is already pending, and then a fatal number. The
// fatal box must still appear, and the process must end with code 0. The numbers 502 and 518 bound
// the range that is checked as fatal at the end.
TEST_F(run_state_test, fatal_errors_show_their_box_and_exit_with_zero) {
  struct {
    int number;
    const char* box;
  } const cases[] = {
      {11, R"(\[Critical Error\|Division by zero\|OK\])"},
      {257, R"(\[Critical Error #1\|Out of memory\|OK\])"},
      {502, R"(\[Critical Error #2\|Out of memory\|OK\])"},
      {518, R"(\[Critical Error #18\|Out of memory\|OK\])"},
  };
  for (const auto& c : cases) {
    // The death test runs the block in a child process, so the child installs its own printer
    // before raising the errors.
    EXPECT_EXIT(
        {
          static fatal_box_printer printer;
          install_front_end(&printer);
          raise_error(52);
          raise_error(c.number);
        },
        ::testing::ExitedWithCode(0), c.box);
  }
  // Calling the installed handler directly takes the same path as a failed allocation without
  // actually exhausting memory. The box it must show is the same one as for number 257.
  EXPECT_EXIT(
      {
        static fatal_box_printer printer;
        install_front_end(&printer);
        install_out_of_memory_handler();
        std::get_new_handler()();  // what operator new calls when memory runs out
      },
      ::testing::ExitedWithCode(0), R"(\[Critical Error #1\|Out of memory\|OK\])");
  // 501 and 519 lie just outside 502..518, whose ends were shown above to be fatal.
  EXPECT_FALSE(is_fatal_error(501));
  EXPECT_FALSE(is_fatal_error(519));
}

// A pause press sets paused and raises the event, and a second pause leaves it paused. The next
// ordinary key resumes and is swallowed, so read_key gives an empty text. After that, keys queue
// as usual, including a two-byte key that starts with byte 0. That key is built with an explicit
// length because a literal would stop at byte 0.
TEST_F(run_state_test, pause_then_the_next_key_resumes_and_is_consumed) {
  keyboard_key_down(key_kind::pause);
  EXPECT_TRUE(state().paused.load());
  EXPECT_TRUE(state().event_pending.load());
  keyboard_key_down(key_kind::pause);  // again while paused: still paused
  EXPECT_TRUE(state().paused.load());
  keyboard_key_down(key_kind::ordinary, "a");
  EXPECT_FALSE(state().paused.load());
  EXPECT_EQ(read_key(), "");
  keyboard_key_down(key_kind::ordinary, std::string("\0\x48", 2));
  EXPECT_EQ(read_key(), std::string("\0\x48", 2));
}

// For the break key, a third argument of -1 leaves stop_requested unset and +1 sets it. A pause
// key with +1 pauses. A close request sets exit_requested to EXIT_BY_CLOSE_BUTTON.
TEST_F(run_state_test, window_hook_turns_presses_into_requests) {
  window_event_hook(WINDOW_SPECIAL_KEY, SPECIAL_KEY_BREAK, -1);
  EXPECT_FALSE(state().stop_requested.load());
  window_event_hook(WINDOW_SPECIAL_KEY, SPECIAL_KEY_BREAK, +1);
  EXPECT_TRUE(state().stop_requested.load());
  window_event_hook(WINDOW_SPECIAL_KEY, SPECIAL_KEY_PAUSE, +1);
  EXPECT_TRUE(state().paused.load());
  window_event_hook(WINDOW_CLOSE_REQUEST, 0, 0);
  EXPECT_EQ(state().exit_requested.load(), EXIT_BY_CLOSE_BUTTON);
}

}  // namespace
}  // namespace flagpatch
