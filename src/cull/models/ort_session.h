// Shared ONNX Runtime sessions: built from a model file in one of four modes
// (with one CPU rebuild when an accelerator fails), then run by many threads,
// one run at a time per session. Time spent waiting for a session is summed
// in two process-wide counters.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "cull/models/execution_providers.h"
#include "cull/models/model_error.h"
#include "cull/models/ort_api.h"

namespace lumvane::models {

// The mode argument of load_ort_session; callers pass the number.
enum class SessionMode : std::uint8_t {
  Accelerated = 0,       // backend's providers, layout optimisations, 2 threads
  AcceleratedBasic = 1,  // backend's providers, basic optimisations, 2 threads
  CpuBasic = 2,          // CPU only, basic optimisations, 4 threads
  CpuThreads = 3,        // CPU only, layout optimisations, the caller's thread count
};

// How many items one run takes: exactly count, or any number.
struct BatchCapability {
  bool dynamic = true;
  std::int64_t count = 0;  // Fixed only

  static BatchCapability fixed(std::int64_t n) { return {false, n}; }
  static BatchCapability any() { return {true, 0}; }
  friend bool operator==(const BatchCapability&, const BatchCapability&) = default;
};

// "Dynamic" or "Fixed(n)".
std::string tensor_dim_text(const BatchCapability& batch);

// A 4-D f32 tensor (N, C, H, W), row-major; a run hands its buffer to the
// runtime without copying.
struct Tensor4 {
  std::array<std::int64_t, 4> dims{};
  std::vector<float> data;
};

struct OutputTensor {
  std::vector<std::int64_t> shape;
  std::vector<float> data;
};

// Outputs in the session's output order, and whole milliseconds (truncated).
struct RunOutputs {
  std::vector<OutputTensor> outputs;
  std::uint64_t prep_ms = 0;
  std::uint64_t lock_wait_ms = 0;
  std::uint64_t run_ms = 0;
  std::uint64_t extract_ms = 0;
};

struct NamedInput {
  std::string name;
  std::vector<std::int64_t> shape;
  std::vector<float> data;
};

struct NamedOutput {
  std::string name;
  std::vector<std::int64_t> shape;
  std::vector<float> data;
};

// One loaded model, shared by reference between every thread that runs it
// and released with its last holder. Everything but the session is constant
// after the load.
struct SharedSession {
  BatchCapability batch;
  std::string input_name;  // the first input's name, or "input" when there is none
  // The first input's shape; -1 for a dimension fixed only at run time. Empty
  // when there is no input or it is not a tensor.
  std::vector<std::int64_t> input_dims;
  std::vector<std::string> output_names;
  // Keeps the environment alive until the session is gone.
  std::shared_ptr<const OrtRuntime> runtime;

  // Serialises every run; plain, so a failed run never blocks later ones.
  std::mutex mu;
  // Guarded by mu.
  OrtPtr<OrtSession> session;
};

// Dimension i of the first input when the model fixes it (above 0);
// otherwise `fallback`. Lets wrappers size their input from the model.
std::uint32_t session_input_dim(const SharedSession& session, std::size_t i, std::uint32_t fallback);

// Milliseconds waited for session locks, and the number of waits of 1 ms or
// more, of one piece of work (a cull run's features phase): each run keeps
// its own, so runs of two albums at once never mix their figures.
struct LockWaitTally {
  std::atomic<std::uint64_t> wait_ms_total{0};
  std::atomic<std::uint64_t> waits{0};
};

// While it lives, the session-lock waits of the thread that made it count
// into `tally`; the thread's previous tally (or none) comes back after. A
// thread with no tally counts its waits nowhere. `tally` must outlive it.
class LockWaitScope {
 public:
  explicit LockWaitScope(LockWaitTally& tally);
  ~LockWaitScope();
  LockWaitScope(const LockWaitScope&) = delete;
  LockWaitScope& operator=(const LockWaitScope&) = delete;

 private:
  LockWaitTally* previous_;
};

// Loads the model file in the given mode; cpu_threads is read only by
// CpuThreads. Modes 0 and 1 use (and may decide) the process backend. Errors:
// "model file missing: PATH" when PATH is not a regular file (links followed);
// "ort load PATH: " + the runtime's text when the build fails. A failed build
// with an accelerator logs "[ort] GPU session failed for ..." and is rebuilt
// once on the CPU. Thread-safe.
ModelResult<std::shared_ptr<SharedSession>> load_ort_session(const std::filesystem::path& path, SessionMode mode,
                                                             unsigned cpu_threads);

// Registers a provider list on session options; register_execution_providers
// unless a test hands in another.
using ProviderRegistrar = Status (*)(OrtSessionOptions* options, const ProviderList& list);

// A session from model bytes with the given providers, optimisation level
// and intra-op threads; dml_adjustments turns memory patterns off and runs
// nodes sequentially. The first failing step's runtime text is the error.
Result<OrtPtr<OrtSession>> build_session_from_bytes(std::span<const std::uint8_t> bytes, const ProviderList& list,
                                                    GraphOptimizationLevel level, int intra_op_threads,
                                                    bool dml_adjustments,
                                                    ProviderRegistrar registrar = register_execution_providers);

// ModelError Other("ort load " + path + ": " + error).
ModelError ort_load_error(const std::filesystem::path& path, const std::string& error);

// One input (named with the session's input name), all outputs, with the
// four timings. Waits for the session's lock as long as needed; a wait of
// 1 ms or more is counted, one of more than 4 ms is logged. A stop request
// ends a run in progress through the runtime's terminate flag (the run then
// fails with the runtime's text). Errors: the runtime's text; "ort empty
// output" when the model gave no output. Never leaves the lock held.
ModelResult<RunOutputs> run_session_timed(SharedSession& session, Tensor4 input, std::stop_token stop = {});

// run_session_timed's first output's values.
ModelResult<std::vector<float>> run_session(SharedSession& session, Tensor4 input, std::stop_token stop = {});

// Up to three named inputs (absent slots skipped), all outputs with their
// names. "ort named run: no inputs" when every slot is empty. Waits are
// counted but never logged.
ModelResult<std::vector<NamedOutput>> run_named_inputs(SharedSession& session, std::optional<NamedInput> first,
                                                       std::optional<NamedInput> second,
                                                       std::optional<NamedInput> third, std::stop_token stop = {});

// One untimed run, then two timed runs on copies of the input: the shorter
// duration and the last run's first output. None when any run fails.
std::optional<std::pair<std::chrono::nanoseconds, std::vector<float>>> warm_up_session(SharedSession& session,
                                                                                       const Tensor4& input);

// The smallest cosine similarity over k equal chunks of a and b, summed in
// single precision; -1 for unusable input (k = 0, different or zero lengths,
// a length not divisible by k) and for a chunk whose cosine is undefined.
float min_chunk_cosine(std::span<const float> a, std::span<const float> b, unsigned k);

}  // namespace lumvane::models
