// What the session loader and the session runs share, and the seams the
// tests use to reach paths this machine cannot (an accelerator, a fixed wait).
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>

#include "cull/models/ort_session.h"

namespace lumvane::models {

// load_ort_session with the backend given instead of the process's, and the
// provider registration given.
ModelResult<std::shared_ptr<SharedSession>> load_ort_session_on(const std::filesystem::path& path, SessionMode mode,
                                                                unsigned cpu_threads, InferBackend backend,
                                                                ProviderRegistrar registrar);

enum class LockWaitLog { Off, Over4Ms };

// Adds a session-lock wait to the calling thread's tally (LockWaitScope):
// nothing for 0 ms; 1 ms or more is counted; past 4 ms the "[ort] session
// lock_wait_ms=" line is logged too (when log is Over4Ms).
void record_ort_lock_wait(std::uint64_t wait_ms, LockWaitLog log);

// Runs body and turns an escaping exception (out of memory, for instance)
// into a ModelError, so none leaves a public function of this module.
template <class Body>
auto model_call(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& e) {
    return ModelError::other(e.what());
  }
}

}  // namespace lumvane::models
