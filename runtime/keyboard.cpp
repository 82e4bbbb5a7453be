#include "runtime/keyboard.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "runtime/os.h"
#include "runtime/run_state.h"

namespace flagpatch {
namespace {
std::mutex g_keys_mutex;
std::condition_variable g_keys_changed;
std::deque<text> g_keys;

void request_pause() {
  // paused before event_pending: the step check that sees the event holds.
  state().paused.store(true);
  state().event_pending.store(true);
}
}  // namespace

void keyboard_key_down(key_kind kind, const text& key) {
  switch (kind) {
    case key_kind::pause:
      request_pause();
      return;
    case key_kind::ctrl_break:
      state().stop_requested.store(true);
      return;
    case key_kind::ordinary:
      break;
  }
  // The key that ends a pause is consumed, so the end prompt never sees it.
  if (state().paused.exchange(false)) return;
  {
    std::lock_guard lock(g_keys_mutex);
    g_keys.push_back(key);
  }
  g_keys_changed.notify_all();
}

void window_event_hook(int kind, int key, int direction) {
  if (kind == WINDOW_CLOSE_REQUEST) {
    state().exit_requested.fetch_or(EXIT_BY_CLOSE_BUTTON);
    return;
  }
  if (kind != WINDOW_SPECIAL_KEY || direction <= 0) return;
  if (key == SPECIAL_KEY_PAUSE) keyboard_key_down(key_kind::pause);
  if (key == SPECIAL_KEY_BREAK) keyboard_key_down(key_kind::ctrl_break);
}

void window_lost(const text& reason) {
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) os().write_error_line(reason);
  window_event_hook(WINDOW_CLOSE_REQUEST, 0, 0);
}

text read_key() {
  std::lock_guard lock(g_keys_mutex);
  if (g_keys.empty()) return {};
  text key = std::move(g_keys.front());
  g_keys.pop_front();
  return key;
}

void wait_for_key_or_shutdown() {
  std::unique_lock lock(g_keys_mutex);
  g_keys_changed.wait(lock, [] { return !g_keys.empty() || state().shutting_down.load(); });
}

void wake_key_waiters() {
  // Taking the lock orders the wake after a waiter's check of the flag.
  { std::lock_guard lock(g_keys_mutex); }
  g_keys_changed.notify_all();
}

}  // namespace flagpatch
