// The run state shared between the routine's thread and the runtime's
// threads, the pending run-time error and the step check.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/text.h"

namespace flagpatch {

// Flags of one process; all start at zero. Each is a single atomic word:
// every look reads the current value and bit sets cannot lose each other.
struct run_state {
  std::atomic<std::int32_t> pending_error{0};
  std::atomic<bool> event_pending{false};
  std::atomic<std::uint32_t> reported_line{0};
  std::atomic<bool> paused{false};
  std::atomic<bool> stop_requested{false};
  std::atomic<std::uint32_t> exit_requested{0};  // bit 0: the close button
  std::atomic<bool> shutting_down{false};
  std::atomic<std::uint32_t> finished_threads{0};  // bit 0 routine, bit 1 timer
};

constexpr std::uint32_t EXIT_BY_CLOSE_BUTTON = 1;
constexpr std::uint32_t ROUTINE_THREAD_FINISHED = 1;
constexpr std::uint32_t TIMER_THREAD_FINISHED = 2;
constexpr std::uint32_t ALL_THREADS_FINISHED = ROUTINE_THREAD_FINISHED | TIMER_THREAD_FINISHED;

// The process's one run state, declared here so that the step boundary reads
// its flag inline rather than through a call.
extern run_state g_state;
inline run_state& state() { return g_state; }

// Leaves `number` pending unless one is already (the first one wins); a
// fatal number shows its box and ends the process at once with code 0.
void raise_error(std::int32_t number);
bool is_fatal_error(std::int32_t number);

// The step check, called at a step boundary when `event_pending` is raised.
void poll_events(std::int32_t line);
// Shows the pending error; returns on Yes, parks the thread on No.
void report_error();
// Marks the routine's thread finished and sleeps until the process ends.
[[noreturn]] void park_thread();

// The end of every step: one inline flag read when nothing is pending.
inline void step_boundary(std::int32_t line) {
  if (state().event_pending.load()) poll_events(line);
}

// While an error is pending, the guarded screen and file operations do
// nothing.
inline bool error_pending() { return state().pending_error.load() != 0; }

// A test's branch is taken when its condition holds or raised an error.
inline bool condition_holds(bool condition) { return condition || error_pending(); }

const char* error_message(std::int32_t number);
text error_caption(std::int32_t number);
text error_body(std::int32_t number, std::uint32_t line);

// SIGFPE's handler: it wakes the fatal-signal thread, which shows the
// "Division by zero" box and ends the process; the handler never returns.
void fpe_signal_handler(int signal_number);
// Starts that thread and catches SIGFPE from then on; the runtime does so
// first thing, so a signal during start-up also ends in the box.
void catch_fatal_signals();

// Makes a failed allocation, on any thread, the fatal "Out of memory" error.
void install_out_of_memory_handler();

}  // namespace flagpatch
