#include "runtime/lifecycle.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "runtime/files.h"
#include "runtime/keyboard.h"
#include "runtime/os.h"
#include "runtime/run_state.h"
#include "runtime/screen.h"

namespace flagpatch {
namespace {
constexpr int HOUSEKEEPING_LONG_SLEEP_MS = 15;
constexpr int HOUSEKEEPING_SHORT_SLEEP_MS = 1;
constexpr int SHUTDOWN_LOOK_MS = 16;

void wait_for_next_second() {
  const std::time_t first = os().calendar_time();
  if (first == static_cast<std::time_t>(-1)) return;
  while (os().calendar_time() == first) {
  }
}

// Threads that wait for the shut-down block here instead of looking again
// and again; `g_shutdown_begun` is set once both flags are.
std::mutex g_shutdown_mutex;
std::condition_variable g_shutdown_changed;
bool g_shutdown_begun = false;

void announce_shutdown() {
  state().shutting_down.store(true);
  state().event_pending.store(true);
  wake_key_waiters();
  {
    std::lock_guard lock(g_shutdown_mutex);
    g_shutdown_begun = true;
  }
  // The flag changed under the lock, so no waiter can miss the wake that
  // follows it; waking after the unlock spares the woken a second block.
  g_shutdown_changed.notify_all();
}

[[noreturn]] void shut_down() {
  announce_shutdown();
  while (state().finished_threads.load() != ALL_THREADS_FINISHED) os().sleep_ms(SHUTDOWN_LOOK_MS);
  close_file();
  exit_process(0);
}
void program_thread_entry(routine_entry routine) { routine(); }

void housekeeping_thread() {
  for (unsigned cycle = 1;; ++cycle) {
    if (state().exit_requested.load() != 0) shut_down();
    os().sleep_ms(HOUSEKEEPING_LONG_SLEEP_MS);
    os().sleep_ms(HOUSEKEEPING_SHORT_SLEEP_MS);
    if (state().stop_requested.load()) shut_down();
    // A paused run keeps the picture it showed when the pause began.
    if (cycle % 2 == 0 && !state().paused.load()) compose_picture();
  }
}

// It has nothing to do but end when the shut-down begins.
void timer_thread() {
  wait_for_shutdown();
  state().finished_threads.fetch_or(TIMER_THREAD_FINISHED);
}

}  // namespace

void wait_for_shutdown() {
  std::unique_lock lock(g_shutdown_mutex);
  g_shutdown_changed.wait(lock, [] { return g_shutdown_begun; });
}

void wait_for_process_end() {
  std::unique_lock lock(g_shutdown_mutex);
  for (;;) g_shutdown_changed.wait(lock);
}

text folder_of(const text& executable_path) {
  const auto slash = executable_path.rfind('/');
  if (slash == text::npos) return executable_path;
  if (slash == 0) return "/";
  return executable_path.substr(0, slash);
}

void runtime_main(int argc, char** argv, routine_entry routine, front_end& window) {
  install_front_end(&window);
  catch_fatal_signals();
  install_out_of_memory_handler();
  os().change_folder(folder_of(os().executable_path()));
  // The window layer takes its options out of argv, so the command text is
  // built first; those options stay in it.
  set_command_text(join_arguments(argc, argv));
  wait_for_next_second();
  compose_picture();
  // The window is up before the routine starts: a window layer failure
  // (exit 1) can then never leave a half-patched file.
  window.start(argc, argv);
  std::thread(program_thread_entry, routine).detach();
  std::thread(timer_thread).detach();
  std::thread(housekeeping_thread).detach();
  window.run_event_loop();
  // The event loop ends only when the window is gone: nothing can show the
  // run or take a key any more, so it stops as by the close button.
  window_lost("the window is gone; the run stops");
  wait_for_process_end();
}

void end_program() {
  close_file();
  narrow_text_area_to_bottom_row();
  print_text({}, true);
  print_text("Press any key to continue", false);
  while (!read_key().empty()) os().sleep_ms(0);
  for (;;) {
    if (state().shutting_down.load()) park_thread();
    if (!read_key().empty()) break;
    wait_for_key_or_shutdown();
  }
  state().stop_requested.store(true);
  park_thread();
}

}  // namespace flagpatch
