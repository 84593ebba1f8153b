// Waiting for something a background thread or another process does, with
// a deadline instead of a fixed sleep.
#pragma once

#include <chrono>
#include <thread>

namespace lumvane::testing {

// Polls `done` every 10 ms; false when it still fails at the deadline.
template <class Done>
bool eventually(Done done, std::chrono::seconds deadline = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace lumvane::testing
