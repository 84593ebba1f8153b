/*
 * Picks the process's ONNX Runtime backend. An environment value selects the candidate list, each
 * candidate is probed by building a session from the built-in model with only its provider
 * registered, and the first that builds wins, else the CPU. infer_backend caches the decision in a
 * function-local static.
 */
#include "cull/models/infer_backend.h"

#include <cstdlib>
#include <vector>

#include "base/debug_log.h"
#include "base/unicode_case.h"
#include "base/unicode_trim.h"
#include "cull/models/ort_api.h"
#include "cull/models/session_options.h"

namespace lumvane::models {

namespace {

// IR version 8, producer "lumvane", graph "probe": Identity from "x" to "y",
// float tensors of shape [1], default-domain opset 13.
constexpr std::uint8_t kProbeModel[] = {
    0x08, 0x08, 0x12, 0x07, 0x6c, 0x75, 0x6d, 0x76, 0x61, 0x6e, 0x65, 0x3a, 0x3b, 0x0a, 0x10, 0x0a,
    0x01, 0x78, 0x12, 0x01, 0x79, 0x22, 0x08, 0x49, 0x64, 0x65, 0x6e, 0x74, 0x69, 0x74, 0x79, 0x12,
    0x05, 0x70, 0x72, 0x6f, 0x62, 0x65, 0x5a, 0x0f, 0x0a, 0x01, 0x78, 0x12, 0x0a, 0x0a, 0x08, 0x08,
    0x01, 0x12, 0x04, 0x0a, 0x02, 0x08, 0x01, 0x62, 0x0f, 0x0a, 0x01, 0x79, 0x12, 0x0a, 0x0a, 0x08,
    0x08, 0x01, 0x12, 0x04, 0x0a, 0x02, 0x08, 0x01, 0x42, 0x04, 0x0a, 0x00, 0x10, 0x0d};

// Any unrecognised value, including the empty string for an unset variable, falls back to trying
// cuda and then directml.
std::vector<InferBackend> candidates_for(const std::string& wanted) {
  if (wanted == "cuda") return {InferBackend::Cuda};
  if (wanted == "directml") return {InferBackend::DirectMl};
  if (wanted == "coreml") return {InferBackend::CoreMl};
  return {InferBackend::Cuda, InferBackend::DirectMl};
}

ProviderKind provider_of(InferBackend backend) {
  // Only Cuda and DirectMl reach this point, because probe_backend returns early for CoreMl and
  // Cpu.
  return backend == InferBackend::Cuda ? ProviderKind::Cuda : ProviderKind::DirectMl;
}

}  // namespace

std::span<const std::uint8_t> probe_model_bytes() { return kProbeModel; }

Status probe_backend(InferBackend candidate) {
  if (candidate == InferBackend::CoreMl || candidate == InferBackend::Cpu) {
    return Error{"not supported on this platform"};
  }
  auto runtime = ort_runtime();
  if (!runtime) return runtime.error();
  auto options = new_session_options();
  if (!options) return options.error();
  // A list holding just the candidate's provider, so a session that builds proves that provider
  // works rather than a fallback.
  const ProviderList only{provider_entry(provider_of(candidate), true)};
  if (auto s = register_execution_providers(options->get(), only); !s) return s;
  OrtSession* session = nullptr;
  auto built = ort_status(ort_api().CreateSessionFromArray((*runtime)->env.get(), kProbeModel, sizeof kProbeModel,
                                                           options->get(), &session));
  // Taking ownership releases any session that was created; the probe keeps only the build status.
  OrtPtr<OrtSession> owned(session);
  return built;
}

InferBackendChoice decide_infer_backend(const std::optional<std::string>& env_value, const BackendProbe& probe) {
  // The value is trimmed and lower-cased, so " CUDA " selects cuda. An unset variable becomes the
  // empty string.
  const std::string wanted = env_value ? base::to_lower_ascii(base::trim_unicode_whitespace(*env_value)) : "";
  InferBackend backend = InferBackend::Cpu;
  if (wanted != "cpu") {
    for (InferBackend candidate : candidates_for(wanted)) {
      Status probed = probe(candidate);
      if (probed) {
        backend = candidate;
        break;
      }
      base::push_debug_log("[cull] backend probe: " + std::string(infer_backend_name(candidate)) +
                           " unavailable, trying next (" + probed.message() + ")");
    }
  }
  base::push_debug_log("[cull] infer backend=" + std::string(infer_backend_name(backend)));
  // The batch hint is 8 on the CPU and 16 on any accelerator.
  return {backend, backend == InferBackend::Cpu ? 8u : 16u};
}

InferBackendChoice infer_backend() {
  // The function-local static is initialised once, with other threads waiting, so the environment
  // is read and the probes run only on the first call.
  static const InferBackendChoice choice = [] {
    const char* value = std::getenv("LUMVANE_INFER_BACKEND");
    return decide_infer_backend(value ? std::optional<std::string>(value) : std::nullopt, probe_backend);
  }();
  return choice;
}

}  // namespace lumvane::models
