// Model input preprocessing per image, and the session wrapper's overhead
// over ONNX Runtime's C API on the same generated convolution model.
#include <benchmark/benchmark.h>

#include <onnxruntime_c_api.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cull/models/ort_session.h"
#include "cull/models/preprocess.h"

namespace lumvane::models {
namespace {

// One intra-op thread: the comparison measures the wrapper, not the scheduler.
constexpr int kThreads = 1;

// A 2048 x 1365 RGB frame of 8,386,560 bytes, filled with a fixed repeating pattern so every run
// preprocesses identical input.
thumbnails::RgbImage photo_2048() {
  thumbnails::RgbImage img{.width = 2048, .height = 1365, .pixels = {}};
  img.pixels.resize(static_cast<std::size_t>(img.width) * img.height * 3);
  for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
  return img;
}

void BM_ResizeForModel224(benchmark::State& state) {
  const auto img = photo_2048();
  // DoNotOptimize keeps the returned result from being discarded, so the resize cannot be
  // optimised away. Each iteration counts as one image.
  for (auto _ : state) benchmark::DoNotOptimize(resize_for_model(img, 224));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResizeForModel224)->Unit(benchmark::kMillisecond);

void BM_ImageToNchwTensor224(benchmark::State& state) {
  const auto img = photo_2048();
  // Four pointers to the same frame make a batch of four, which is why items are counted four per
  // iteration.
  const thumbnails::RgbImage* batch[] = {&img, &img, &img, &img};
  for (auto _ : state) benchmark::DoNotOptimize(image_to_nchw_tensor(batch, 224));
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_ImageToNchwTensor224)->Unit(benchmark::kMillisecond);

void BM_LetterboxToTensor640(benchmark::State& state) {
  const auto img = photo_2048();
  for (auto _ : state) benchmark::DoNotOptimize(letterbox_to_tensor(img, 640));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LetterboxToTensor640)->Unit(benchmark::kMillisecond);

std::filesystem::path conv_model() { return std::filesystem::path(LUMVANE_TEST_MODELS) / "conv224.onnx"; }

// An NCHW tensor of batch x 3 x 224 x 224 floats in [0, 1). A batch of 8 holds 1,204,224 values.
Tensor4 conv_input(std::int64_t batch) {
  Tensor4 t{{batch, 3, 224, 224}, std::vector<float>(static_cast<std::size_t>(batch) * 3 * 224 * 224)};
  for (std::size_t i = 0; i < t.data.size(); ++i) t.data[i] = static_cast<float>(i % 97) / 97.0f;
  return t;
}

// The same model through the C API alone: the same options, the input copied
// per run as the wrapper's callers hand theirs over, the output copied out.
void check(const OrtApi* api, OrtStatus* status) {
  // A null status means success. Any error prints its message and aborts, so a half-built raw
  // session never gets timed.
  if (!status) return;
  std::fprintf(stderr, "onnxruntime: %s\n", api->GetErrorMessage(status));
  std::abort();
}

class RawConvSession {
 public:
  // The member initialiser fetches the API table before this body runs. Any failing step aborts
  // through check, including a missing model file, whose empty byte string makes session creation
  // fail.
  RawConvSession() {
    check(api_, api_->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "bench", &env_));
    check(api_, api_->CreateSessionOptions(&options_));
    check(api_, api_->SessionOptionsSetEpSelectionPolicy(options_, OrtExecutionProviderDevicePolicy_MAX_EFFICIENCY));
    check(api_, api_->SetSessionGraphOptimizationLevel(options_, ORT_ENABLE_LAYOUT));
    check(api_, api_->SetIntraOpNumThreads(options_, kThreads));
    check(api_, api_->DisableCpuMemArena(options_));
    std::ifstream file(conv_model(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    check(api_, api_->CreateSessionFromArray(env_, bytes.data(), bytes.size(), options_, &session_));
    check(api_, api_->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory_));
  }
  // Releases the handles in the reverse order of their creation.
  ~RawConvSession() {
    api_->ReleaseMemoryInfo(memory_);
    api_->ReleaseSession(session_);
    api_->ReleaseSessionOptions(options_);
    api_->ReleaseEnv(env_);
  }
  // A copy would leave two objects releasing the same raw handles.
  RawConvSession(const RawConvSession&) = delete;
  RawConvSession& operator=(const RawConvSession&) = delete;

  std::vector<float> run(const Tensor4& input) {
    // Copying counts inside each timed run, as the wrapper's callers pay for handing their input
    // over. The tensor created next wraps this buffer without owning it, so the buffer must
    // outlive value.
    std::vector<float> data = input.data;
    OrtValue* value = nullptr;
    check(api_, api_->CreateTensorWithDataAsOrtValue(memory_, data.data(), data.size() * sizeof(float),
                                                     input.dims.data(), 4, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &value));
    // These names must match the model's input and output for Run to succeed.
    const char* input_name = "images";
    const char* output_name = "embedding";
    OrtValue* output = nullptr;
    check(api_, api_->Run(session_, nullptr, &input_name, &value, 1, &output_name, 1, &output));
    float* out = nullptr;
    check(api_, api_->GetTensorMutableData(output, reinterpret_cast<void**>(&out)));
    // Copies 16 floats per image out of the output, so a batch of 8 gives 128 floats.
    std::vector<float> copied(out, out + input.dims[0] * 16);
    api_->ReleaseValue(output);
    api_->ReleaseValue(value);
    return copied;
  }

 private:
  const OrtApi* api_ = OrtGetApiBase()->GetApi(28);
  OrtEnv* env_ = nullptr;
  OrtSessionOptions* options_ = nullptr;
  OrtSession* session_ = nullptr;
  OrtMemoryInfo* memory_ = nullptr;
};

// Each iteration runs the model once through each path, alternately, so a
// busy machine slows both alike; the counters give the two mean run times
// and the wrapper's time as a ratio of the C API's.
void BM_ConvRunWrapperOverCApi(benchmark::State& state) {
  auto session = load_ort_session(conv_model(), SessionMode::CpuThreads, kThreads);
  if (!session) {
    state.SkipWithError(session.error().text().c_str());
    return;
  }
  RawConvSession raw;
  const Tensor4 input = conv_input(state.range(0));
  using Clock = std::chrono::steady_clock;
  Clock::duration wrapper_total{}, raw_total{};
  // Both paths are timed inside the same iteration, so the benchmark's own time covers the two
  // together. The split between them comes only from the two totals.
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto out = run_session(**session, input);
    auto t1 = Clock::now();
    auto direct = raw.run(input);
    auto t2 = Clock::now();
    if (!out) state.SkipWithError(out.error().text().c_str());
    benchmark::DoNotOptimize(out);
    benchmark::DoNotOptimize(direct);
    wrapper_total += t1 - t0;
    raw_total += t2 - t1;
  }
  // Mean time per run for each path. For example, 2.1 ms for the wrapper against 2.0 ms for the C
  // API gives a ratio of 1.05.
  const double n = static_cast<double>(state.iterations());
  const double wrapper_ms = std::chrono::duration<double, std::milli>(wrapper_total).count() / n;
  const double raw_ms = std::chrono::duration<double, std::milli>(raw_total).count() / n;
  state.counters["wrapper_ms"] = wrapper_ms;
  state.counters["c_api_ms"] = raw_ms;
  state.counters["ratio"] = wrapper_ms / raw_ms;
}
// Batch sizes 1 and 8, each repeated until at least two seconds have passed.
BENCHMARK(BM_ConvRunWrapperOverCApi)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace lumvane::models
