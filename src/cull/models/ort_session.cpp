/*
 * Loads model files into SharedSessions. load_ort_session chooses the backend and hands off to
 * load_on. load_on checks the file, maps the mode to providers, optimisation level and thread
 * count, and reads the bytes. It then builds through build_session_from_bytes, retrying once with
 * the CPU list when a multi-provider build fails. Last, it records the first input's name, shape
 * and batch and every output name. The remaining helpers read input dimensions, format batch text
 * and compare two float vectors chunk by chunk.
 */
#include "cull/models/ort_session.h"

#include <cmath>
#include <system_error>

#include "base/debug_log.h"
#include "base/file_io.h"
#include "cull/models/infer_backend.h"
#include "cull/models/ort_session_internal.h"
#include "cull/models/session_options.h"

namespace lumvane::models {

namespace fs = std::filesystem;

namespace {

struct ModeSettings {
  bool backend_providers;
  GraphOptimizationLevel level;
  int threads;
};

// Accelerated modes take the backend's providers with 2 intra-op threads, and CpuBasic takes 4.
// Only CpuThreads passes cpu_threads through, so 0 there gives an intra-op count of 0.
ModeSettings settings_for(SessionMode mode, unsigned cpu_threads) {
  switch (mode) {
    case SessionMode::Accelerated:
      return {true, ORT_ENABLE_LAYOUT, 2};
    case SessionMode::AcceleratedBasic:
      return {true, ORT_ENABLE_BASIC, 2};
    case SessionMode::CpuBasic:
      return {false, ORT_ENABLE_BASIC, 4};
    case SessionMode::CpuThreads:
      return {false, ORT_ENABLE_LAYOUT, static_cast<int>(cpu_threads)};
  }
  // Reached only for a numeric mode outside the four enumerators, which is possible because
  // callers pass the number; it behaves as CpuBasic.
  return {false, ORT_ENABLE_BASIC, 4};
}

// The first input's name and the batch it takes.
Status read_inputs(OrtSession* session, SharedSession& out) {
  const OrtApi& api = ort_api();
  size_t count = 0;
  if (auto s = ort_status(api.SessionGetInputCount(session, &count)); !s) return s;
  // A model with no inputs gets the name "input" and a fixed batch of 1, and input_dims stays
  // empty.
  if (count == 0) {
    out.input_name = "input";
    out.batch = BatchCapability::fixed(1);
    return Status::ok();
  }
  OrtAllocator* allocator = nullptr;
  if (auto s = ort_status(api.GetAllocatorWithDefaultOptions(&allocator)); !s) return s;
  char* name = nullptr;
  if (auto s = ort_status(api.SessionGetInputName(session, 0, allocator, &name)); !s) return s;
  // The temporary OrtAllocatedString frees the runtime's buffer at the end of this statement,
  // after std::string has copied it.
  out.input_name = OrtAllocatedString(name).get();

  OrtTypeInfo* raw_type = nullptr;
  if (auto s = ort_status(api.SessionGetInputTypeInfo(session, 0, &raw_type)); !s) return s;
  OrtPtr<OrtTypeInfo> type(raw_type);
  ONNXType onnx_type = ONNX_TYPE_UNKNOWN;
  if (auto s = ort_status(api.GetOnnxTypeFromTypeInfo(type.get(), &onnx_type)); !s) return s;
  // A non-tensor first input is treated as a fixed batch of 1 with empty input_dims.
  if (onnx_type != ONNX_TYPE_TENSOR) {
    out.batch = BatchCapability::fixed(1);
    return Status::ok();
  }
  const OrtTensorTypeAndShapeInfo* tensor = nullptr;  // owned by type
  if (auto s = ort_status(api.CastTypeInfoToTensorInfo(type.get(), &tensor)); !s) return s;
  size_t rank = 0;
  if (auto s = ort_status(api.GetDimensionsCount(tensor, &rank)); !s) return s;
  // A scalar input has no batch dimension, so any batch is allowed and input_dims stays empty.
  if (rank == 0) {
    out.batch = BatchCapability::any();
    return Status::ok();
  }
  std::vector<std::int64_t> dims(rank);
  if (auto s = ort_status(api.GetDimensions(tensor, dims.data(), rank)); !s) return s;
  std::vector<const char*> symbols(rank, nullptr);
  if (auto s = ort_status(api.GetSymbolicDimensions(tensor, symbols.data(), rank)); !s) return s;
  // A dimension counts as open (-1) when it is non-positive or carries a non-empty symbolic name.
  // For example, dims {-1, 3, 640, 640} with symbol "batch" on the first become {-1, 3, 640, 640}.
  for (size_t i = 0; i < rank; ++i)
    out.input_dims.push_back((dims[i] <= 0 || (symbols[i] && symbols[i][0] != '\0')) ? -1 : dims[i]);
  const bool symbolic = symbols[0] && symbols[0][0] != '\0';
  // The batch comes from dimension 0 alone: it is dynamic when that dimension is open, otherwise
  // it is fixed at its value, e.g. 1 for {1, 3, 640, 640}.
  out.batch = (dims[0] <= 0 || symbolic) ? BatchCapability::any() : BatchCapability::fixed(dims[0]);
  return Status::ok();
}

Status read_output_names(OrtSession* session, SharedSession& out) {
  const OrtApi& api = ort_api();
  size_t count = 0;
  if (auto s = ort_status(api.SessionGetOutputCount(session, &count)); !s) return s;
  OrtAllocator* allocator = nullptr;
  if (auto s = ort_status(api.GetAllocatorWithDefaultOptions(&allocator)); !s) return s;
  for (size_t i = 0; i < count; ++i) {
    char* name = nullptr;
    if (auto s = ort_status(api.SessionGetOutputName(session, i, allocator, &name)); !s) return s;
    out.output_names.emplace_back(OrtAllocatedString(name).get());
  }
  return Status::ok();
}

ModelResult<std::shared_ptr<SharedSession>> load_on(const fs::path& path, SessionMode mode, unsigned cpu_threads,
                                                    InferBackend backend, ProviderRegistrar registrar) {
  std::error_code ec;
  // The error_code overload turns a stat failure into "missing" instead of throwing; symbolic
  // links are followed.
  if (!fs::is_regular_file(path, ec)) return ModelError::missing_file(path.string());

  const ModeSettings settings = settings_for(mode, cpu_threads);
  // CPU modes ignore the backend argument entirely.
  const ProviderList list = settings.backend_providers ? execution_providers_for_backend(backend)
                                                       : execution_providers_for_backend(InferBackend::Cpu);
  auto runtime = ort_runtime();
  if (!runtime) return ort_load_error(path, runtime.message());

  auto read = base::read_file_bytes(path);
  if (!read) return ModelError::other(read.message());
  std::string bytes = std::move(read).value();
  const std::span<const std::uint8_t> model(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());

  // The DirectML adjustments apply only when the backend's list has exactly two entries; the CPU
  // retry below never uses them.
  const bool dml_adjustments = list.size() == 2 && backend == InferBackend::DirectMl;
  auto built = build_session_from_bytes(model, list, settings.level, settings.threads, dml_adjustments, registrar);
  if (!built) {
    // A one-entry list gets no retry, so its build error becomes the load error directly.
    if (list.size() == 1) return ort_load_error(path, built.message());
    base::push_debug_log("[ort] GPU session failed for " + path.string() + " (" + built.message() +
                         "); falling back to CPU for this model");
    // The retry keeps the mode's optimisation level and thread count, and changes only the
    // providers.
    built = build_session_from_bytes(model, execution_providers_for_backend(InferBackend::Cpu), settings.level,
                                     settings.threads, false, registrar);
    if (!built) return ort_load_error(path, built.message());
  }
  // Frees the model bytes once the session exists; `model` points into them and is not used after
  // this.
  bytes = std::string();

  auto shared = std::make_shared<SharedSession>();
  // Holding the runtime keeps the environment alive for as long as this session.
  shared->runtime = *runtime;
  shared->session = std::move(built).value();
  // A failure reading input or output metadata turns the whole load into an error; the built
  // session is dropped with `shared`.
  if (auto s = read_inputs(shared->session.get(), *shared); !s) return ort_load_error(path, s.message());
  if (auto s = read_output_names(shared->session.get(), *shared); !s) return ort_load_error(path, s.message());
  return shared;
}

}  // namespace

ModelResult<std::shared_ptr<SharedSession>> load_ort_session_on(const fs::path& path, SessionMode mode,
                                                                unsigned cpu_threads, InferBackend backend,
                                                                ProviderRegistrar registrar) {
  // model_call turns any exception from the load, such as a failed allocation for the file bytes,
  // into a ModelError.
  return model_call([&] { return load_on(path, mode, cpu_threads, backend, registrar); });
}

ModelResult<std::shared_ptr<SharedSession>> load_ort_session(const fs::path& path, SessionMode mode,
                                                             unsigned cpu_threads) {
  // Only the two accelerated modes consult infer_backend(); the CPU modes pass Cpu, which load_on
  // ignores anyway.
  const bool reads_backend = mode == SessionMode::Accelerated || mode == SessionMode::AcceleratedBasic;
  const InferBackend backend = reads_backend ? infer_backend().backend : InferBackend::Cpu;
  return load_ort_session_on(path, mode, cpu_threads, backend, register_execution_providers);
}

Result<OrtPtr<OrtSession>> build_session_from_bytes(std::span<const std::uint8_t> bytes, const ProviderList& list,
                                                    GraphOptimizationLevel level, int intra_op_threads,
                                                    bool dml_adjustments, ProviderRegistrar registrar) {
  const OrtApi& api = ort_api();
  // The runtime is fetched again because the session is created in its environment; after the
  // first call this returns the cached result.
  auto runtime = ort_runtime();
  if (!runtime) return runtime.error();
  auto made = new_session_options();
  if (!made) return made.error();
  OrtSessionOptions* options = made->get();
  // Steps run in a fixed order: level, threads, the DirectML adjustments, provider registration,
  // then creation. The first failing step's runtime text is returned.
  if (auto s = ort_status(api.SetSessionGraphOptimizationLevel(options, level)); !s) return s.error();
  if (auto s = ort_status(api.SetIntraOpNumThreads(options, intra_op_threads)); !s) return s.error();
  if (dml_adjustments) {
    if (auto s = ort_status(api.DisableMemPattern(options)); !s) return s.error();
    if (auto s = ort_status(api.SetSessionExecutionMode(options, ORT_SEQUENTIAL)); !s) return s.error();
  }
  if (auto s = registrar(options, list); !s) return s.error();
  OrtSession* session = nullptr;
  if (auto s = ort_status(
          api.CreateSessionFromArray((*runtime)->env.get(), bytes.data(), bytes.size(), options, &session));
      !s) {
    return s.error();
  }
  return OrtPtr<OrtSession>(session);
}

ModelError ort_load_error(const fs::path& path, const std::string& error) {
  return ModelError::other("ort load " + path.string() + ": " + error);
}

std::uint32_t session_input_dim(const SharedSession& session, std::size_t i, std::uint32_t fallback) {
  if (i >= session.input_dims.size()) return fallback;
  const std::int64_t d = session.input_dims[i];
  // The value must fit in uint32 and be positive: 640 gives 640, while -1 (open) or 0 gives the
  // fallback.
  return (d > 0 && d <= 0xFFFFFFFF) ? static_cast<std::uint32_t>(d) : fallback;
}

std::string tensor_dim_text(const BatchCapability& batch) {
  if (batch.dynamic) return "Dynamic";
  return "Fixed(" + std::to_string(batch.count) + ")";
}

float min_chunk_cosine(std::span<const float> a, std::span<const float> b, unsigned k) {
  // Any of these shape problems returns -1 before any arithmetic, so an empty or mismatched input
  // never reaches the loops.
  if (k == 0 || a.size() != b.size() || a.empty() || a.size() % k != 0) return -1.0f;
  // Example: 1024 values with k = 2 give chunks [0, 512) and [512, 1024), and the result is the
  // smaller of the two cosines.
  const std::size_t chunk = a.size() / k;
  // Starting at 1.0 means a chunk whose cosine rounds above 1 cannot raise the result, so the
  // return value never exceeds 1.
  float result = 1.0f;
  for (std::size_t i = 0; i < k; ++i) {
    float dot = 0, na = 0, nb = 0;
    for (std::size_t j = i * chunk; j < (i + 1) * chunk; ++j) {
      dot += a[j] * b[j];
      na += a[j] * a[j];
      nb += b[j] * b[j];
    }
    // A chunk of all zeros in either vector, or a non-finite dot product, scores -1 and therefore
    // pulls the minimum to -1.
    const float cos = (std::isfinite(dot) && na > 0 && nb > 0) ? dot / (std::sqrt(na) * std::sqrt(nb)) : -1.0f;
    // A NaN cosine leaves the result as it was.
    if (cos < result) result = cos;
  }
  return result;
}

}  // namespace lumvane::models
