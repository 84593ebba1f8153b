// The ONNX Runtime C API as this program uses it: the API table at the
// version we build against, the one process-wide environment, owners that
// release every runtime object, and runtime errors turned into texts.
#pragma once

#include <memory>
#include <string>

#include <onnxruntime_c_api.h>

#include "base/result.h"

namespace lumvane::models {

// The API version requested from the library we ship.
inline constexpr std::uint32_t kOrtApiVersion = 28;

// The API table; never null once ort_runtime() has succeeded.
const OrtApi& ort_api();

// Releases one runtime object through the API's release call of its type.
struct OrtReleaser {
  void operator()(OrtEnv* p) const;
  void operator()(OrtSessionOptions* p) const;
  void operator()(OrtSession* p) const;
  void operator()(OrtRunOptions* p) const;
  void operator()(OrtValue* p) const;
  void operator()(OrtMemoryInfo* p) const;
  void operator()(OrtTypeInfo* p) const;
  void operator()(OrtTensorTypeAndShapeInfo* p) const;
  void operator()(OrtCUDAProviderOptionsV2* p) const;
  void operator()(OrtStatus* p) const;
};
template <class T>
using OrtPtr = std::unique_ptr<T, OrtReleaser>;

// The environment all sessions share and the CPU memory description of input
// tensors. Made at the first request; every session holds a reference, so the
// environment is released only after the last session.
struct OrtRuntime {
  OrtPtr<OrtEnv> env;
  OrtPtr<OrtMemoryInfo> cpu_memory;
};

// The process's runtime, made once (concurrent first callers share it); the
// error text when the library cannot give it. Thread-safe.
Result<std::shared_ptr<const OrtRuntime>> ort_runtime();

// The runtime's message of a failed call, releasing the status.
std::string ort_error_text(OrtStatus* status);

// Success for null, else the runtime's message as the error; releases the status.
Status ort_status(OrtStatus* status);

// A string the runtime allocated with its default allocator, freed with it.
struct OrtAllocatedFree {
  void operator()(char* p) const;
};
using OrtAllocatedString = std::unique_ptr<char, OrtAllocatedFree>;

}  // namespace lumvane::models
