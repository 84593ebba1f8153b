/*
 * Gets the runtime's API table once and builds the rest on it. ort_api dereferences that cached
 * table. The releaser overloads and OrtAllocatedFree hand objects back through it. ort_error_text
 * and ort_status turn a status into text and take ownership of it. ort_runtime creates the shared
 * environment and the CPU memory description under a once_flag, and caches either the runtime or
 * its first error for every later caller.
 */
#include "cull/models/ort_api.h"

#include <mutex>

namespace lumvane::models {

namespace {

const OrtApi* api_table() {
  // A function-local static, so GetApi runs once and its initialisation is thread-safe; the
  // pointer is null when the library lacks this API version, which ort_runtime checks.
  static const OrtApi* const api = OrtGetApiBase()->GetApi(kOrtApiVersion);
  return api;
}

}  // namespace

// Dereferences the cached pointer unchecked, so it is usable only when ort_runtime has found the
// table non-null.
const OrtApi& ort_api() { return *api_table(); }

void OrtReleaser::operator()(OrtEnv* p) const { ort_api().ReleaseEnv(p); }
void OrtReleaser::operator()(OrtSessionOptions* p) const { ort_api().ReleaseSessionOptions(p); }
void OrtReleaser::operator()(OrtSession* p) const { ort_api().ReleaseSession(p); }
void OrtReleaser::operator()(OrtRunOptions* p) const { ort_api().ReleaseRunOptions(p); }
void OrtReleaser::operator()(OrtValue* p) const { ort_api().ReleaseValue(p); }
void OrtReleaser::operator()(OrtMemoryInfo* p) const { ort_api().ReleaseMemoryInfo(p); }
void OrtReleaser::operator()(OrtTypeInfo* p) const { ort_api().ReleaseTypeInfo(p); }
void OrtReleaser::operator()(OrtTensorTypeAndShapeInfo* p) const { ort_api().ReleaseTensorTypeAndShapeInfo(p); }
void OrtReleaser::operator()(OrtCUDAProviderOptionsV2* p) const { ort_api().ReleaseCUDAProviderOptions(p); }
void OrtReleaser::operator()(OrtStatus* p) const { ort_api().ReleaseStatus(p); }

void OrtAllocatedFree::operator()(char* p) const {
  OrtAllocator* allocator = nullptr;
  OrtPtr<OrtStatus> failed(ort_api().GetAllocatorWithDefaultOptions(&allocator));
  // When no default allocator can be had, the string is left as it is rather than freed some other
  // way.
  if (!failed && allocator) allocator->Free(allocator, p);
}

std::string ort_error_text(OrtStatus* status) {
  // The message is copied into the returned std::string before `owned` releases the status at
  // scope exit.
  OrtPtr<OrtStatus> owned(status);
  return ort_api().GetErrorMessage(status);
}

Status ort_status(OrtStatus* status) {
  if (!status) return Status::ok();
  return Error{ort_error_text(status)};
}

Result<std::shared_ptr<const OrtRuntime>> ort_runtime() {
  static std::once_flag once;
  // Every branch of the lambda assigns `made`, so this placeholder is never what a caller gets
  // back.
  static Result<std::shared_ptr<const OrtRuntime>> made = Error{""};
  // Failures are cached as well: after a failed first call, every later call returns the same
  // error without retrying.
  std::call_once(once, [] {
    if (!api_table()) {
      made = Error{"onnxruntime: API version " + std::to_string(kOrtApiVersion) + " is not available"};
      return;
    }
    auto runtime = std::make_shared<OrtRuntime>();
    // No global thread pools: each session sizes its own intra-op pool.
    OrtEnv* env = nullptr;
    if (auto s = ort_status(ort_api().CreateEnv(ORT_LOGGING_LEVEL_WARNING, "lumvane", &env)); !s) {
      made = s.error();
      return;
    }
    // The environment is owned as soon as it exists, so a failing memory-info call below still
    // releases it along with `runtime`.
    runtime->env.reset(env);
    OrtMemoryInfo* memory = nullptr;
    if (auto s = ort_status(ort_api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory)); !s) {
      made = s.error();
      return;
    }
    runtime->cpu_memory.reset(memory);
    made = std::shared_ptr<const OrtRuntime>(std::move(runtime));
  });
  return made;
}

}  // namespace lumvane::models
