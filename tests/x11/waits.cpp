/*
 * Polls a condition every 5 ms against a deadline or over a period.
 */
#include "tests/x11/waits.h"

#include <thread>

namespace flagpatch::xtest {
namespace {

constexpr milliseconds POLL_INTERVAL{5};

}  // namespace

bool wait_until(const std::function<bool()>& done, milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    // One last check after the deadline counts a condition that became true during the final
    // sleep.
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
  return true;
}

bool holds_for(const std::function<bool()>& holds, milliseconds period) {
  const auto end = std::chrono::steady_clock::now() + period;
  while (std::chrono::steady_clock::now() < end) {
    if (!holds()) return false;
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
  return holds();
}

}  // namespace flagpatch::xtest
