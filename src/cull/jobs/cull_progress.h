// How a cull run tells where it stands: one call appends a progress record
// to the album's process log and emits "cull://progress" to the front-end.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace lumvane::cull {

inline constexpr const char* kCullProgressEvent = "cull://progress";

// Emits one application-wide event. Must not throw; may be called from any
// thread.
using CullEventSink = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;

// What every progress emission of one run shares; copied into each thread of
// the run that reports progress.
struct CullProgressContext {
  CullEventSink events;
  std::int64_t album_id = 0;
  std::int64_t job_id = 0;
  std::int64_t cull_run_id = 0;
  std::int64_t total = 0;  // indexed photos counted when the job was created
};

// The payload of "cull://progress" (and of "keyfaces://progress").
struct CullProgress {
  std::int64_t album_id = 0;
  std::int64_t job_id = 0;
  std::int64_t cull_run_id = 0;
  std::string phase;
  std::int64_t total = 0;
  std::int64_t processed = 0;
  std::string status;
  // What went wrong without failing the run (sidecars that could not be
  // written), on the run's last event only.
  std::optional<std::string> message;
};

// {albumId, jobId, cullRunId, phase, total, processed, status}, in this
// order, then "message" when there is one.
nlohmann::ordered_json to_json(const CullProgress& progress);

// Appends {cullRunId, jobId, [message,] phase, processed, status, total}
// (keys ascending) to the album's process log as stage "cull", event
// "progress", then emits the event. Note the order: processed before total.
// Thread-safe; holds no lock of its own; a failing emit is dropped.
void emit_cull_progress(const CullProgressContext& context, std::string_view phase, std::int64_t processed,
                        std::int64_t total, std::string_view status,
                        const std::optional<std::string>& message = std::nullopt);

}  // namespace lumvane::cull
