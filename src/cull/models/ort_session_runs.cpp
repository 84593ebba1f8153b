// The three run operations over a SharedSession, the warm-up and the
// lock-wait accounting.
#include <chrono>

#include "base/debug_log.h"
#include "base/time_text.h"
#include "cull/models/ort_session.h"
#include "cull/models/ort_session_internal.h"

namespace lumvane::models {

namespace {
// The tally of the calling thread's current LockWaitScope.
thread_local LockWaitTally* t_lock_wait_tally = nullptr;
}  // namespace

// Saves the thread's current tally and installs this one; the destructor restores the saved one,
// so nested scopes on one thread must end in reverse order.
LockWaitScope::LockWaitScope(LockWaitTally& tally) : previous_(t_lock_wait_tally) { t_lock_wait_tally = &tally; }
LockWaitScope::~LockWaitScope() { t_lock_wait_tally = previous_; }

namespace {

using Clock = std::chrono::steady_clock;

// A tensor over the caller's buffer; the buffer must outlive the value.
Result<OrtPtr<OrtValue>> f32_tensor_over(const SharedSession& session, std::span<const std::int64_t> shape,
                                         std::vector<float>& data) {
  // The tensor aliases `data` without copying (size × 4 bytes), so the vector must not grow or be
  // freed while the value is in use.
  OrtValue* value = nullptr;
  if (auto s = ort_status(ort_api().CreateTensorWithDataAsOrtValue(
          session.runtime->cpu_memory.get(), data.data(), data.size() * sizeof(float), shape.data(), shape.size(),
          ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &value));
      !s) {
    return s.error();
  }
  return OrtPtr<OrtValue>(value);
}

struct RaiseTerminate {
  OrtRunOptions* options;
  // The returned status is wrapped and released at once; a failure to set the flag is ignored.
  void operator()() const { OrtPtr<OrtStatus>(ort_api().RunOptionsSetTerminate(options)); }
};

// Run options whose terminate flag a stop request raises, for as long as
// this object lives.
class StoppableRun {
 public:
  // StoppableRun is returned behind a unique_ptr because its std::stop_callback member can be
  // neither copied nor moved.
  static Result<std::unique_ptr<StoppableRun>> make(std::stop_token stop) {
    OrtRunOptions* raw = nullptr;
    if (auto s = ort_status(ort_api().CreateRunOptions(&raw)); !s) return s.error();
    return std::unique_ptr<StoppableRun>(new StoppableRun(OrtPtr<OrtRunOptions>(raw), std::move(stop)));
  }
  OrtRunOptions* options() const { return options_.get(); }

 private:
  // options_ is initialised first (declaration order), so the callback receives a live pointer. If
  // a stop was already requested, constructing the callback raises the terminate flag right away,
  // and the run then fails.
  StoppableRun(OrtPtr<OrtRunOptions> options, std::stop_token stop)
      : options_(std::move(options)),
        on_stop_(std::move(stop), RaiseTerminate{options_.get()}) {}

  OrtPtr<OrtRunOptions> options_;
  // Declared last: it is removed (waiting for a running callback) before the
  // options are released.
  std::stop_callback<RaiseTerminate> on_stop_;
};

// Runs with the given inputs and every output; the outputs in order.
Result<std::vector<OrtPtr<OrtValue>>> run_locked(SharedSession& session, const OrtRunOptions* options,
                                                 const std::vector<const char*>& input_names,
                                                 const std::vector<const OrtValue*>& inputs) {
  // The pointers refer to session.output_names, which stay unchanged after load, so they remain
  // valid through the run.
  std::vector<const char*> output_names;
  for (const std::string& name : session.output_names) output_names.push_back(name.c_str());
  std::vector<OrtValue*> raw(output_names.size(), nullptr);
  OrtStatus* failed = ort_api().Run(session.session.get(), options, input_names.data(), inputs.data(), inputs.size(),
                                    output_names.data(), output_names.size(), raw.data());
  std::vector<OrtPtr<OrtValue>> outputs;
  // Every raw output, including nulls, is wrapped before the status is checked, so whatever the
  // runtime did produce is released on failure too.
  for (OrtValue* value : raw) outputs.emplace_back(value);
  if (auto s = ort_status(failed); !s) return s.error();
  return outputs;
}

Result<OutputTensor> read_f32(const OrtValue* value, const std::string& name) {
  const OrtApi& api = ort_api();
  int is_tensor = 0;
  if (auto s = ort_status(api.IsTensor(value, &is_tensor)); !s) return s.error();
  if (!is_tensor) return Error{"ort output " + name + " is not a tensor"};
  OrtTensorTypeAndShapeInfo* raw_info = nullptr;
  if (auto s = ort_status(api.GetTensorTypeAndShape(value, &raw_info)); !s) return s.error();
  OrtPtr<OrtTensorTypeAndShapeInfo> info(raw_info);
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  if (auto s = ort_status(api.GetTensorElementType(info.get(), &type)); !s) return s.error();
  if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) return Error{"ort output " + name + " is not an f32 tensor"};
  // The element count comes from the runtime rather than from multiplying dimensions, so the copy
  // below matches the tensor's actual size.
  size_t rank = 0, count = 0;
  if (auto s = ort_status(api.GetDimensionsCount(info.get(), &rank)); !s) return s.error();
  OutputTensor out;
  out.shape.resize(rank);
  if (auto s = ort_status(api.GetDimensions(info.get(), out.shape.data(), rank)); !s) return s.error();
  if (auto s = ort_status(api.GetTensorShapeElementCount(info.get(), &count)); !s) return s.error();
  const float* data = nullptr;
  if (auto s = ort_status(api.GetTensorData(value, reinterpret_cast<const void**>(&data))); !s) return s.error();
  // Copies the values out, so the OutputTensor no longer depends on the OrtValue, which is
  // released later.
  out.data.assign(data, data + count);
  return out;
}

// The lock is taken inside the timed span, so lock_wait_ms is pure waiting; a wait under 1 ms
// truncates to 0 and is neither counted nor logged.
std::uint64_t lock_and_count(std::unique_lock<std::mutex>& lock, LockWaitLog log) {
  const auto start = Clock::now();
  lock.lock();
  const std::uint64_t waited = base::steady_ms_since(start);
  record_ort_lock_wait(waited, log);
  return waited;
}

ModelResult<RunOutputs> run_timed(SharedSession& session, Tensor4& input, std::stop_token stop) {
  RunOutputs result;
  const auto t0 = Clock::now();
  // The tensor and run options are made before locking, so this preparation does not hold up other
  // threads. `input` refers to run_session_timed's by-value parameter, which outlives the run.
  auto tensor = f32_tensor_over(session, input.dims, input.data);
  if (!tensor) return ModelError::other(tensor.message());
  auto run = StoppableRun::make(std::move(stop));
  if (!run) return ModelError::other(run.message());
  result.prep_ms = base::steady_ms_since(t0);

  // The lock is deferred so lock_and_count can time the acquisition itself.
  std::unique_lock lock(session.mu, std::defer_lock);
  result.lock_wait_ms = lock_and_count(lock, LockWaitLog::Over4Ms);

  const auto t2 = Clock::now();
  auto outputs = run_locked(session, (*run)->options(), {session.input_name.c_str()}, {tensor->get()});
  // On an early return, `outputs` is destroyed before `lock`, because it was declared later, so
  // any runtime values are freed while the mutex is still held.
  if (!outputs) return ModelError::other(outputs.message());
  result.run_ms = base::steady_ms_since(t2);

  const auto t3 = Clock::now();
  for (std::size_t i = 0; i < outputs->size(); ++i) {
    auto read = read_f32((*outputs)[i].get(), session.output_names[i]);
    if (!read) return ModelError::other(read.message());
    result.outputs.push_back(std::move(read).value());
  }
  result.extract_ms = base::steady_ms_since(t3);
  // Frees the runtime's output values under the lock, before another thread's run can start on
  // this session.
  outputs->clear();
  lock.unlock();

  // Checked after unlocking; a model with zero outputs yields "ort empty output" rather than an
  // empty success.
  if (result.outputs.empty()) return ModelError::other("ort empty output");
  return result;
}

ModelResult<std::vector<NamedOutput>> run_named(SharedSession& session, std::array<std::optional<NamedInput>, 3>& slots,
                                                std::stop_token stop) {
  std::vector<OrtPtr<OrtValue>> tensors;
  std::vector<const OrtValue*> values;
  std::vector<const char*> names;
  // Slots are taken by reference, because the tensors alias each slot's data, which lives in the
  // caller's array for the whole run.
  for (std::optional<NamedInput>& slot : slots) {
    if (!slot) continue;
    auto tensor = f32_tensor_over(session, slot->shape, slot->data);
    if (!tensor) return ModelError::other(tensor.message());
    values.push_back(tensor->get());
    names.push_back(slot->name.c_str());
    tensors.push_back(std::move(tensor).value());
  }
  if (tensors.empty()) return ModelError::other("ort named run: no inputs");
  auto run = StoppableRun::make(std::move(stop));
  if (!run) return ModelError::other(run.message());

  std::unique_lock lock(session.mu, std::defer_lock);
  // The measured wait goes into the thread's tally but is discarded here and never logged.
  lock_and_count(lock, LockWaitLog::Off);
  auto outputs = run_locked(session, (*run)->options(), names, values);
  if (!outputs) return ModelError::other(outputs.message());
  std::vector<NamedOutput> result;
  for (std::size_t i = 0; i < outputs->size(); ++i) {
    auto read = read_f32((*outputs)[i].get(), session.output_names[i]);
    if (!read) return ModelError::other(read.message());
    // Shape and data are moved out of the read result instead of being copied.
    result.push_back({session.output_names[i], std::move(read->shape), std::move(read->data)});
  }
  outputs->clear();
  lock.unlock();

  if (result.empty()) return ModelError::other("ort empty output");
  return result;
}

}  // namespace

void record_ort_lock_wait(std::uint64_t wait_ms, LockWaitLog log) {
  // Example: 0 ms does nothing; 3 ms is counted but not logged; 5 ms under Over4Ms is counted and
  // logged.
  if (wait_ms == 0) return;
  // With no LockWaitScope on this thread nothing is counted, but the log line below is still
  // written.
  if (LockWaitTally* tally = t_lock_wait_tally) {
    tally->wait_ms_total.fetch_add(wait_ms);
    tally->waits.fetch_add(1);
  }
  if (log == LockWaitLog::Over4Ms && wait_ms > 4) {
    base::push_debug_log("[ort] session lock_wait_ms=" + std::to_string(wait_ms) +
                         " (workers contending on shared EP)");
  }
}

ModelResult<RunOutputs> run_session_timed(SharedSession& session, Tensor4 input, std::stop_token stop) {
  // The lambda captures `input` by reference, and run_timed builds its tensor over that
  // parameter's buffer.
  return model_call([&] { return run_timed(session, input, std::move(stop)); });
}

ModelResult<std::vector<float>> run_session(SharedSession& session, Tensor4 input, std::stop_token stop) {
  auto ran = run_session_timed(session, std::move(input), std::move(stop));
  if (!ran) return ran.error();
  // front() is safe because run_timed returns an error whenever there are no outputs.
  return std::move(ran->outputs.front().data);
}

ModelResult<std::vector<NamedOutput>> run_named_inputs(SharedSession& session, std::optional<NamedInput> first,
                                                       std::optional<NamedInput> second,
                                                       std::optional<NamedInput> third, std::stop_token stop) {
  std::array<std::optional<NamedInput>, 3> slots{std::move(first), std::move(second), std::move(third)};
  return model_call([&] { return run_named(session, slots, std::move(stop)); });
}

std::optional<std::pair<std::chrono::nanoseconds, std::vector<float>>> warm_up_session(SharedSession& session,
                                                                                       const Tensor4& input) {
  // This untimed first run works on a copy of `input`, since run_session takes its tensor by
  // value; its failure ends the warm-up.
  if (!run_session(session, input)) return std::nullopt;
  std::optional<std::chrono::nanoseconds> fastest;
  std::vector<float> last;
  for (int i = 0; i < 2; ++i) {
    // The copy is made before the clock starts, so each timing covers the lock wait, tensor setup,
    // run and extraction, but not the copy.
    Tensor4 copy = input;
    const auto start = Clock::now();
    auto ran = run_session(session, std::move(copy));
    const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    if (!ran) return std::nullopt;
    if (!fastest || took < *fastest) fastest = took;
    last = std::move(ran).value();
  }
  // `fastest` is always set here, because both iterations either return early or assign it.
  return std::pair{*fastest, std::move(last)};
}

}  // namespace lumvane::models
