/*
 * Turns an inference backend into an ordered provider list and registers that list on ONNX Runtime
 * session options. register_execution_providers walks the list and dispatches each kind to its
 * helper. A failed entry is skipped unless its fail flag is set.
 */
#include "cull/models/execution_providers.h"

#include "cull/models/ort_api.h"

namespace lumvane::models {

namespace {

Status register_cuda(OrtSessionOptions* options) {
  const OrtApi& api = ort_api();
  OrtCUDAProviderOptionsV2* raw = nullptr;
  if (auto s = ort_status(api.CreateCUDAProviderOptions(&raw)); !s) return s;
  OrtPtr<OrtCUDAProviderOptionsV2> cuda(raw);
  // Zero keys: the runtime's own device and memory defaults apply.
  if (auto s = ort_status(api.UpdateCUDAProviderOptions(cuda.get(), nullptr, nullptr, 0)); !s) return s;
  return ort_status(api.SessionOptionsAppendExecutionProvider_CUDA_V2(options, cuda.get()));
}

// The runtime shipped for Linux has no DirectML extension table, and this
// platform has no DirectML device.
Status register_directml(OrtSessionOptions*, const DmlDeviceOptions&) {
  // Always fails, so a DirectML entry without the fail flag is skipped and the CPU entry after it
  // still registers.
  return Error{std::string(kDirectMlUnsupported)};
}

Status register_cpu(OrtSessionOptions* options, bool arena) {
  const OrtApi& api = ort_api();
  return ort_status(arena ? api.EnableCpuMemArena(options) : api.DisableCpuMemArena(options));
}

}  // namespace

std::string_view infer_backend_name(InferBackend backend) {
  switch (backend) {
    case InferBackend::Cuda:
      return "cuda";
    case InferBackend::DirectMl:
      return "directml";
    case InferBackend::CoreMl:
      return "coreml";
    case InferBackend::Cpu:
      return "cpu";
  }
  // Reached only for a byte outside the four enumerators, which falls back to "cpu".
  return "cpu";
}

ProviderList execution_providers_for_backend(InferBackend backend) {
  ProviderList list;
  // At most two entries: one accelerator and the CPU.
  list.reserve(2);
  if (backend == InferBackend::Cuda) list.push_back(provider_entry(ProviderKind::Cuda));
  if (backend == InferBackend::DirectMl) list.push_back(provider_entry(ProviderKind::DirectMl));
  list.push_back(provider_entry(ProviderKind::Cpu));
  return list;
}

Status register_execution_providers(OrtSessionOptions* options, const ProviderList& list) {
  for (const ExecutionProviderEntry& entry : list) {
    Status registered;
    switch (entry.kind) {
      case ProviderKind::Cuda:
        registered = register_cuda(options);
        break;
      case ProviderKind::DirectMl:
        registered = register_directml(options, entry.dml);
        break;
      case ProviderKind::Cpu:
        registered = register_cpu(options, entry.cpu_arena);
        break;
    }
    // Example: in the cuda list, a failed CUDA registration is ignored and the loop goes on to
    // register the CPU provider.
    if (!registered && entry.fail_on_error) return registered;
  }
  return Status::ok();
}

}  // namespace lumvane::models
