// The waits every window test shares: each one polls what it waits for
// against a deadline instead of sleeping for a fixed time.
#pragma once

#include <chrono>
#include <functional>

namespace flagpatch::xtest {

using std::chrono::milliseconds;

// Every wait is a poll against a deadline this long; a run that misses it
// is broken, not slow.
constexpr milliseconds GENEROUS_DEADLINE{30000};
// How long a program is watched to see that it keeps waiting (for an
// answer, a key) after something that must not end the wait.
constexpr milliseconds STILL_WAITING{1000};

// Polls `done` until it is true or the deadline passes; returns its last value.
bool wait_until(const std::function<bool()>& done, milliseconds deadline = GENEROUS_DEADLINE);
// Watches `holds` over the whole period; false as soon as it fails once.
bool holds_for(const std::function<bool()>& holds, milliseconds period);

}  // namespace flagpatch::xtest
