// Retrying a catalogue write that failed because another connection held the
// file's write lock past the busy timeout. Two connections write the one
// catalogue (the shared one and the writer thread's), so a long transaction
// on one can push the other past its 3000 ms wait; dropping that write would
// lose rows that nothing else would write again.
#pragma once

#include <array>
#include <chrono>
#include <thread>

#include "db/db_error.h"

namespace lumvane::db {

// Pauses between the attempts after a busy failure; three retries in all.
inline constexpr std::array<std::chrono::milliseconds, 3> kBusyRetryBackoff{
    std::chrono::milliseconds(100), std::chrono::milliseconds(200), std::chrono::milliseconds(400)};

// SQLite's busy or locked conditions, in any of their extended forms.
bool is_busy(const DbError& error);

// Runs attempt() (returning DbStatus or DbResult<T>) and runs it again after
// each pause of kBusyRetryBackoff while it fails busy. Returns the last
// outcome. attempt must hold no lock across its return: the pauses happen
// between attempts.
template <class Attempt>
auto retry_while_busy(Attempt&& attempt) {
  auto outcome = attempt();
  for (std::chrono::milliseconds pause : kBusyRetryBackoff) {
    if (outcome || !is_busy(outcome.error())) break;
    std::this_thread::sleep_for(pause);
    outcome = attempt();
  }
  return outcome;
}

}  // namespace lumvane::db
