// The process's inference backend: decided once, at the first request, by
// probing the candidate accelerators with a tiny built-in model.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"
#include "cull/models/execution_providers.h"

namespace lumvane::models {

struct InferBackendChoice {
  InferBackend backend = InferBackend::Cpu;
  std::uint32_t scene_batch_hint = 8;  // 16, or 8 on the CPU
};

// The built-in probe model (78 bytes): one Identity node from float input "x"
// to float output "y", both of shape [1].
std::span<const std::uint8_t> probe_model_bytes();

// Builds a probe session whose only provider is the candidate's, with the
// fail flag set; "not supported on this platform" for coreml. Thread-safe.
Status probe_backend(InferBackend candidate);

using BackendProbe = std::function<Status(InferBackend)>;

// The decision for one value of LUMVANE_INFER_BACKEND (none: unset), trimmed
// and lower-cased: "cpu" without any probe; "cuda", "directml" or "coreml" as
// the only candidate; otherwise cuda, then directml. The first candidate whose
// probe succeeds wins, else cpu. Logs each failed probe and the decision.
InferBackendChoice decide_infer_backend(const std::optional<std::string>& env_value, const BackendProbe& probe);

// The process-wide choice: decided at the first call from any thread (the
// others wait for it) from the environment and the real probes; never changes.
InferBackendChoice infer_backend();

}  // namespace lumvane::models
