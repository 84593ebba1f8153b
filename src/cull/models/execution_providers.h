// Execution providers: the ordered list a session is given for the process's
// inference backend, and its registration on ONNX Runtime session options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <onnxruntime_c_api.h>

#include "base/result.h"

namespace lumvane::models {

// One byte; other code compares against these numbers.
enum class InferBackend : std::uint8_t { Cuda = 0, DirectMl = 1, CoreMl = 2, Cpu = 3 };

// "cuda", "directml", "coreml" or "cpu".
std::string_view infer_backend_name(InferBackend backend);

enum class ProviderKind { Cuda, DirectMl, Cpu };

// DirectML device choice by options: HighPerformance (1) and Gpu (1).
struct DmlDeviceOptions {
  int performance_preference = 1;
  int device_filter = 1;
};

struct ExecutionProviderEntry {
  ProviderKind kind = ProviderKind::Cpu;
  DmlDeviceOptions dml;     // DirectML only
  bool cpu_arena = false;   // CPU only
  // Set: a failed registration fails the whole options step. Clear: it is
  // skipped. Only the backend probe sets it.
  bool fail_on_error = false;
};

// An entry of the kind with its options as this program sets them: DirectML
// HighPerformance on a GPU, the CPU arena off.
inline ExecutionProviderEntry provider_entry(ProviderKind kind, bool fail_on_error = false) {
  ExecutionProviderEntry entry;
  entry.kind = kind;
  entry.fail_on_error = fail_on_error;
  return entry;
}

using ProviderList = std::vector<ExecutionProviderEntry>;

// The text of a DirectML registration where the runtime has no DirectML extension.
inline constexpr std::string_view kDirectMlUnsupported = "DirectML is not supported in this build of ONNX Runtime";

// cuda: CUDA then CPU; directml: DirectML then CPU; coreml and cpu: CPU only.
// The CPU entry (arena off) is always last; no entry has the fail flag. Pure.
ProviderList execution_providers_for_backend(InferBackend backend);

// Registers the entries in order on the options. A failure of an entry with
// the fail flag ends the step with the runtime's text; other failures skip
// the entry. The CPU provider itself is always present, so a list always
// leaves at least the CPU usable. The options belong to the calling thread.
Status register_execution_providers(OrtSessionOptions* options, const ProviderList& list);

}  // namespace lumvane::models
