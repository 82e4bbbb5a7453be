// One run of a real program per test: its own Xvfb, the program copied into
// a fresh folder and started from another one, and what the user sees and
// does: the text screen read back from the window, the error dialogs as they
// come and go, keys and the close button.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/x11/process_figures.h"
#include "tests/x11/program_run.h"
#include "tests/x11/waits.h"
#include "tests/x11/x_server.h"

namespace flagpatch::xtest {

// What a test knows about a deliverable, written down independently of the
// program's own constants.
struct profile_case {
  const char* label;
  const char* executable;
  std::size_t size;
  std::size_t first_flag_offset;
  const char* default_name;
  const char* size_message;
};
extern const profile_case IMG;
extern const profile_case DAT;
std::string profile_name(const ::testing::TestParamInfo<profile_case>& info);
void PrintTo(const profile_case& profile, std::ostream* out);

constexpr int RECORD_COUNT = 800;
constexpr std::size_t RECORD_STRIDE = 32;

// Bytes of this size that vary with the offset; the first flag bytes hold
// 0x00, 0x04, 0xFB and 0xFF.
std::string data_with_flag_values(std::size_t size, std::size_t first_flag_offset);
// `before` with bit 2 set in the 800 flag bytes.
std::string patched(const std::string& before, std::size_t first_flag_offset);
// Every flag byte untouched or with bit 2 set, the set ones a prefix of the
// records, every other byte and the length unchanged.
::testing::AssertionResult records_whole(const std::string& before, const std::string& after,
                                         std::size_t first_flag_offset);

enum class run_as { root_or_user, unprivileged };

// A run that has lost its window, or whose fatal box was answered, ends
// within this; far longer means it hangs.
constexpr milliseconds ENDS_PROMPTLY{10000};

struct dialog {
  Window window = None;
  std::string caption;
  // Boxes come and go on connections of their own, so a later box may get
  // the window id of an earlier one; the count tells them apart.
  int number = 0;
};

class program_fixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The desktop that SetUp starts; a test class overrides it for a window
  // manager or two monitors.
  virtual display_setup desktop() const { return {}; }

  void start(const profile_case& profile, const std::vector<std::string>& arguments,
             run_as user = run_as::root_or_user, bool with_display = true,
             const std::vector<std::string>& command_prefix = {});
  // Ends the X server at once, as a crash would; x() is nullptr afterwards.
  void kill_server() { display_->kill_server(); }
  // The same while the test's connection holds the server grabbed.
  void kill_server_in_place() { display_->kill_server_in_place(); }

  Display* x() const { return display_->connection(); }
  const std::string& display_name() const { return display_->name(); }
  program_run& run() { return *run_; }
  std::string program_file(const std::string& name) const;
  std::string caller_file(const std::string& name) const;

  // The window titled "Untitled", once it is viewable (None on timeout).
  Window main_window();
  // The 25 rows as shown now, blanks at the end cut off; empty while there
  // is no window to read.
  std::vector<std::string> screen();
  std::string row(int number);
  // The screen as text, for failure messages.
  std::string shown();
  bool wait_for_prompt();

  // The oldest error dialog that is mapped and not yet answered.
  std::optional<dialog> next_dialog();
  // Its body lines as drawn, blanks at the end cut off.
  std::vector<std::string> dialog_body(const dialog& box);
  // Waits until the first body line reads `line`; returns the last reading.
  // Cheaper than dialog_body where the line is known: done at the first
  // reading that shows it.
  std::string dialog_first_line(const dialog& box, const std::string& line);
  // Presses the key in the dialog and waits until the dialog is gone.
  void answer(const dialog& box, const std::string& key);
  bool any_dialog_open();
  int dialogs_seen() const { return dialogs_seen_; }

  // Waits until the program's window has handled every key and close request
  // sent to it so far (see wait_for_events_handled).
  bool window_has_handled_input();
  // The program's threads now. The timer thread only waits for the
  // shut-down and then ends, so a thread gone of those there were before a
  // stop request means the shut-down has begun (libraries may start threads
  // of their own meanwhile, so the count alone does not tell).
  std::vector<pid_t> program_threads() { return thread_ids(run_->pid()); }
  bool wait_for_shutdown_begun(const std::vector<pid_t>& threads_before);

  // Waits for the program to end, reading the screen meanwhile to see
  // whether the end prompt ever showed.
  std::optional<int> wait_for_exit_watching_prompt();
  bool prompt_seen() const { return prompt_seen_; }

 private:
  Window main_window_if_shown();
  void take_window_events();
  bool wait_for_window_event(milliseconds deadline);

  std::unique_ptr<virtual_display> display_;
  std::unique_ptr<sandbox> sandbox_;
  std::unique_ptr<program_run> run_;
  Window main_window_ = None;
  std::deque<dialog> open_dialogs_;
  int dialogs_seen_ = 0;
  bool prompt_seen_ = false;
};

}  // namespace flagpatch::xtest
