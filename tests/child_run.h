// Runs a whole patch run in a forked child process with a scripted front end
// (answers for the dialogs, a key at the prompt) and reports what the user
// would have seen: the dialogs, the final screen and the exit code.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "patcher/build_profile.h"
#include "runtime/front_end.h"
#include "runtime/os.h"

namespace flagpatch::testing {

struct dialog {
  std::string caption;
  std::string body;
  box_kind kind = box_kind::yes_no;
  long thread_id = 0;  // the thread that showed it
};

struct run_script {
  const build_profile* profile = &IMG_PROFILE;
  std::vector<std::string> arguments;
  // The executable's folder; the run's working folder becomes this.
  std::string executable_folder;
  // Dialog answers in order; once they run out every dialog is answered Yes.
  std::vector<box_answer> answers;
  // Keys typed before the routine starts (the prompt must discard them).
  std::vector<std::string> early_keys;
  bool press_key_at_prompt = true;
  // Waits for the next clock second at start, as the real program does.
  bool align_to_clock = false;
  // Runs in the child before the run: e.g. drop privileges.
  std::function<void()> prepare_child;
  // Runs on the front end's event-loop thread at each of its looks (every
  // 2 ms): e.g. a key that ends a pause once the routine holds on it.
  std::function<void()> on_event_loop_tick;
  // Replaces the child's OS layer (fault injection); owned by the caller.
  std::function<os_layer*()> make_os;
  // Runs in the child on the thread that shows a dialog, before it is
  // answered.
  std::function<void(const text& caption)> on_dialog;
  // Runs in the parent as each entry of the child's trace arrives: e.g. a
  // signal sent from outside once the run has reached a point.
  std::function<void(pid_t child, const std::string& entry)> on_trace;
};

struct run_result {
  int exit_code = -1;  // -1: the child did not exit normally
  long child_pid = 0;  // also the id of its first thread, the event loop's
  std::vector<dialog> dialogs;
  std::vector<std::string> rows;  // rows 1..25 at the end
  int cursor_row = 0;
  int cursor_column = 0;
  bool prompt_shown = false;
  // At the prompt, no key ended the run before the front end typed one.
  bool prompt_waited_for_new_key = false;
  long long first_clock_reading = 0;  // the first calendar second start-up read
  long long first_open_time = 0;      // calendar second of the open at line 14
  std::vector<std::string> trace;     // what the child sent with report_trace
  std::string row(int number) const { return rows.at(static_cast<std::size_t>(number - 1)); }
};

run_result run_in_child(const run_script& script);

// Sends one entry of a trace from the child, on any of its threads; the
// parent keeps them in the order they were sent (run_result::trace).
void report_trace(const std::string& entry);

// An 80-column row holding `text` followed by spaces.
std::string padded(const std::string& text);

// The real OS layer with hooks a test can override.
class observed_os : public os_layer {
 public:
  text executable_path() override { return folder + "/flagpatch-test"; }
  std::time_t calendar_time() override;
  int open_path(const text& path, int flags, mode_t mode) override;
  [[noreturn]] void exit_process(int code) override;

  std::string folder;
  bool align_to_clock = false;
};

}  // namespace flagpatch::testing
