#include "runtime/run_state.h"

#include <new>
#include <string>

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

void fpe_signal_handler(int /*signal_number*/) { raise_error(DIVISION_BY_ZERO); }

void install_out_of_memory_handler() {
  if (g_memory_reserve == nullptr) g_memory_reserve = new char[MEMORY_RESERVE_BYTES];
  std::set_new_handler(out_of_memory);
}

}  // namespace flagpatch
