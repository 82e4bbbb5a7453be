#include "runtime/run_state.h"

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "runtime/front_end.h"
#include "runtime/os.h"

namespace flagpatch {
namespace {

constexpr std::int32_t ILLEGAL_FUNCTION_CALL = 5;
constexpr std::int32_t DIVISION_BY_ZERO = 11;
constexpr std::int32_t OUT_OF_MEMORY = 257;
constexpr std::int32_t FIRST_STORAGE_ERROR = 502;
constexpr std::int32_t LAST_STORAGE_ERROR = 518;
constexpr int PAUSE_LOOK_MS = 10;
constexpr int PARKED_SLEEP_MS = 16;

struct message_entry {
  std::int32_t number;
  const char* message;
};

constexpr message_entry MESSAGES[] = {
    {5, "Illegal function call"},   {52, "Bad file name or number"}, {53, "File not found"},
    {54, "Bad file mode"},          {55, "File already open"},       {63, "Bad record number"},
    {64, "Bad file name"},          {68, "Device unavailable"},      {70, "Permission denied"},
    {75, "Path/File access error"}, {76, "Path not found"},          {258, "Invalid handle"},
};

[[noreturn]] void show_fatal_box_and_exit(std::int32_t number) {
  text caption = "Critical Error";
  if (number == OUT_OF_MEMORY) {
    caption += " #1";
  } else if (number >= FIRST_STORAGE_ERROR) {
    caption += " #" + std::to_string(number - 500);
  }
  const text message = number == DIVISION_BY_ZERO ? "Division by zero" : "Out of memory";
  current_front_end().message_box(caption, message, box_kind::ok_only);
  exit_process(0);
}

// Kept until memory runs out, so that the box has room to be shown.
char* g_memory_reserve = nullptr;
constexpr std::size_t MEMORY_RESERVE_BYTES = 256 * 1024;

void out_of_memory() {
  // Should even the box run out of memory, end at once as the box would.
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) exit_process(0);
  delete[] g_memory_reserve;
  g_memory_reserve = nullptr;
  raise_error(OUT_OF_MEMORY);
}

// A fatal signal's box cannot be shown inside the handler: the interrupted
// thread may hold the allocator's lock or any other, and the box allocates
// and talks to the X server. The handler records the number and wakes this
// thread, which shows the box and ends the process.
sem_t g_fatal_signal_raised;
std::atomic<bool> g_fatal_signal_taken{false};
std::atomic<std::int32_t> g_fatal_signal_number{0};
static_assert(std::atomic<bool>::is_always_lock_free &&
                  std::atomic<std::int32_t>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

void fatal_signal_thread() {
  // Its first allocation gives this thread its own arena now, so the box
  // later does not wait on an arena that a frozen thread holds.
  void* volatile first = std::malloc(1);
  std::free(first);
  while (::sem_wait(&g_fatal_signal_raised) != 0) {
  }
  show_fatal_box_and_exit(g_fatal_signal_number.load());
}

}  // namespace

run_state g_state;

bool is_fatal_error(std::int32_t number) {
  return number == DIVISION_BY_ZERO || number == OUT_OF_MEMORY ||
         (number >= FIRST_STORAGE_ERROR && number <= LAST_STORAGE_ERROR);
}

void raise_error(std::int32_t number) {
  if (is_fatal_error(number)) show_fatal_box_and_exit(number);
  if (number < 1) number = ILLEGAL_FUNCTION_CALL;
  std::int32_t none = 0;
  // pending_error is set before event_pending, so a check that sees the
  // event also sees the error.
  if (!g_state.pending_error.compare_exchange_strong(none, number)) return;
  g_state.event_pending.store(true);
}

void poll_events(std::int32_t line) {
  g_state.event_pending.store(false);
  while (g_state.paused.load() || g_state.shutting_down.load()) {
    if (g_state.shutting_down.load()) park_thread();
    os().sleep_ms(PAUSE_LOOK_MS);
  }
  if (error_pending()) {
    g_state.reported_line.store(static_cast<std::uint32_t>(line));
    report_error();
  }
}

const char* error_message(std::int32_t number) {
  for (const auto& entry : MESSAGES)
    if (entry.number == number) return entry.message;
  return "Unprintable error";
}

text error_caption(std::int32_t number) { return "Unhandled Error #" + std::to_string(number); }

text error_body(std::int32_t number, std::uint32_t line) {
  return "Line:" + std::to_string(line) + "\n" + error_message(number) + "\nContinue?";
}

void report_error() {
  const std::int32_t number = g_state.pending_error.load();
  const box_answer answer = current_front_end().message_box(
      error_caption(number), error_body(number, g_state.reported_line.load()), box_kind::yes_no);
  if (answer == box_answer::no) {
    g_state.stop_requested.store(true);
    park_thread();
  }
  // Yes, or a box that could not be shown, discards the error.
  g_state.pending_error.store(0);
}

void park_thread() {
  g_state.finished_threads.fetch_or(ROUTINE_THREAD_FINISHED);
  for (;;) os().sleep_ms(PARKED_SLEEP_MS);
}

// Async-signal-safe work only. The handler never returns: a real division
// by zero would fault again at the same instruction, and nothing of the
// interrupted thread runs on. A second signal, on any thread, only waits.
void fpe_signal_handler(int /*signal_number*/) {
  if (!g_fatal_signal_taken.exchange(true)) {
    g_fatal_signal_number.store(DIVISION_BY_ZERO);
    ::sem_post(&g_fatal_signal_raised);
  }
  for (;;) ::pause();
}

void catch_fatal_signals() {
  ::sem_init(&g_fatal_signal_raised, 0, 0);
  // The thread inherits the mask: a signal sent to the process never lands
  // on the one thread that must stay free to show the box.
  sigset_t fatal_signals;
  sigset_t previous;
  sigemptyset(&fatal_signals);
  sigaddset(&fatal_signals, SIGFPE);
  ::pthread_sigmask(SIG_BLOCK, &fatal_signals, &previous);
  std::thread(fatal_signal_thread).detach();
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  std::signal(SIGFPE, fpe_signal_handler);
}

void install_out_of_memory_handler() {
  if (g_memory_reserve == nullptr) g_memory_reserve = new char[MEMORY_RESERVE_BYTES];
  std::set_new_handler(out_of_memory);
}

}  // namespace flagpatch
