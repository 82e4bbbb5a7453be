// A floating-point fault signal in the middle of a run, sent from outside or
// raised by the routine's own thread: the fatal box, once, shown by a thread
// other than the one the signal interrupted, then exit code 0 and nothing
// more of the routine.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>

#include "tests/child_run.h"
#include "tests/temp_folder.h"

namespace flagpatch::testing {
namespace {

// The routine is held in this write, with the records before it patched.
constexpr int FAULT_AT_WRITE = 100;
const std::string ROUTINE_THREAD = "routine thread ";
const std::string ROUTINE_WENT_ON = "the routine went on";

enum class fault {
  sent_to_the_routines_thread,  // from outside, to that thread
  sent_to_the_window_thread,    // from outside, to the event loop's thread
  sent_to_the_process,          // from outside, to whichever thread the kernel picks
  raised_by_the_routine,        // raise(SIGFPE) on the routine's thread
  divided_by_zero,              // a real integer division on the routine's thread
};

bool sent_from_outside(fault how) {
  return how == fault::sent_to_the_routines_thread || how == fault::sent_to_the_window_thread ||
         how == fault::sent_to_the_process;
}

// Left to the processor, which raises SIGFPE, not to the compiler or the
// undefined-behaviour checks.
__attribute__((no_sanitize("integer-divide-by-zero"))) void divide_by_zero() {
  volatile int dividend = 1;
  volatile int zero = 0;
  volatile int quotient = dividend / zero;
  static_cast<void>(quotient);
}

// Set at the event loop's first look: the runtime has started all its
// threads, none is inside the thread library any more.
std::atomic<bool> g_event_loop_running{false};

sigset_t only_sigfpe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGFPE);
  return set;
}

// Makes the fault in the routine's write FAULT_AT_WRITE, after a trace entry
// that names the routine's thread (the parent's cue for a signal from
// outside).
class fault_in_write : public observed_os {
 public:
  ssize_t write_at(int fd, const void* from, std::size_t count, std::int64_t offset) override {
    if (++writes_ == FAULT_AT_WRITE) make_fault();
    return observed_os::write_at(fd, from, count, offset);
  }
  // Ends at once, as the real layer does, without the observed exit's copy
  // of the screen: a thread that the signal froze may hold the screen's
  // lock. The raw call, since a sanitizer's _exit first takes locks of its
  // own, which such a thread may hold too.
  [[noreturn]] void exit_process(int code) override {
    ::syscall(SYS_exit_group, code);
    ::_exit(code);
  }

  fault how = fault::raised_by_the_routine;

 private:
  void make_fault() {
    while (!g_event_loop_running.load()) sleep_ms(1);
    // No signal may land while this thread holds the trace's lock, which
    // the box's own report needs.
    const sigset_t fatal = only_sigfpe();
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &fatal, &previous);
    report_trace(ROUTINE_THREAD + std::to_string(::gettid()));
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (how == fault::raised_by_the_routine) ::raise(SIGFPE);
    if (how == fault::divided_by_zero) divide_by_zero();
    if (sent_from_outside(how))
      for (;;) ::pause();  // the parent's signal ends the process
    report_trace(ROUTINE_WENT_ON);
  }
  int writes_ = 0;
};

// Sends the fault's signal from the parent once the routine is held.
void send_from_outside(fault how, pid_t child, const std::string& entry) {
  if (entry.rfind(ROUTINE_THREAD, 0) != 0) return;
  const pid_t routine = std::stoi(entry.substr(ROUTINE_THREAD.size()));
  // The child's first thread runs the event loop: its id is the child's.
  if (how == fault::sent_to_the_routines_thread) ::syscall(SYS_tgkill, child, routine, SIGFPE);
  if (how == fault::sent_to_the_window_thread) ::syscall(SYS_tgkill, child, child, SIGFPE);
  if (how == fault::sent_to_the_process) ::kill(child, SIGFPE);
}

std::size_t flag_offset(int record) {
  return static_cast<std::size_t>(IMG_PROFILE.FIRST_RECORD_POSITION) - 1 +
         32U * static_cast<unsigned>(record);
}

class fatal_signal : public ::testing::Test {
 protected:
  run_script script_for(fault how) {
    folder.write("data.img", original);
    run_script script;
    script.arguments = {"data.img"};
    script.executable_folder = folder.path();
    script.make_os = [how] {
      static fault_in_write layer;
      layer.how = how;
      return &layer;
    };
    script.on_event_loop_tick = [] { g_event_loop_running.store(true); };
    script.on_trace = [how](pid_t child, const std::string& entry) {
      send_from_outside(how, child, entry);
    };
    return script;
  }

  // One fatal box, not on the thread the signal interrupted, then exit 0;
  // the routine did not go on past the write it was held in.
  void expect_one_fatal_box(const run_result& result) const {
    EXPECT_EQ(result.exit_code, 0);
    ASSERT_EQ(result.dialogs.size(), 1U);
    EXPECT_EQ(result.dialogs[0].caption, "Critical Error");
    EXPECT_EQ(result.dialogs[0].body, "Division by zero");
    EXPECT_EQ(result.dialogs[0].kind, box_kind::ok_only);
    ASSERT_FALSE(result.trace.empty());
    const long routine = std::stol(result.trace[0].substr(ROUTINE_THREAD.size()));
    EXPECT_NE(result.dialogs[0].thread_id, routine);
    EXPECT_NE(result.dialogs[0].thread_id, result.child_pid);  // the window's thread
    EXPECT_EQ(std::count(result.trace.begin(), result.trace.end(), ROUTINE_WENT_ON), 0);
    std::string expected = original;
    for (int record = 0; record < FAULT_AT_WRITE - 1; ++record)
      expected[flag_offset(record)] = static_cast<char>(expected[flag_offset(record)] | 4);
    EXPECT_EQ(first_difference(folder.read("data.img"), expected), "");
  }

  temp_folder folder;
  const std::string original = varied_bytes(65296);
};

struct fault_case {
  const char* name;
  fault how;
};

class every_fault : public fatal_signal, public ::testing::WithParamInterface<fault_case> {};

TEST_P(every_fault, shows_the_fatal_box_once_on_another_thread_and_exits_with_0) {
  expect_one_fatal_box(run_in_child(script_for(GetParam().how)));
}

INSTANTIATE_TEST_SUITE_P(
    faults, every_fault,
    ::testing::Values(fault_case{"sent_to_the_routines_thread", fault::sent_to_the_routines_thread},
                      fault_case{"sent_to_the_window_thread", fault::sent_to_the_window_thread},
                      fault_case{"sent_to_the_process", fault::sent_to_the_process},
                      fault_case{"raised_by_the_routine", fault::raised_by_the_routine},
                      fault_case{"divided_by_zero", fault::divided_by_zero}),
    [](const auto& test) { return std::string(test.param.name); });

// Whether a signal sent to the process still waits for a thread to take it.
bool sigfpe_pending_for_the_process() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("ShdPnd:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGFPE - 1))) != 0;
  return false;
}

// While the box is open, another SIGFPE reaches some other thread: it shows
// no second box and the process still ends with 0.
TEST_F(fatal_signal, a_second_signal_while_the_box_is_open_shows_no_second_box) {
  run_script script = script_for(fault::raised_by_the_routine);
  script.on_dialog = [](const text& /*caption*/) {
    static bool sent = false;
    if (sent) return;
    sent = true;
    ::kill(::getpid(), SIGFPE);
    while (sigfpe_pending_for_the_process()) ::usleep(1000);
  };
  expect_one_fatal_box(run_in_child(script));
}

}  // namespace
}  // namespace flagpatch::testing
