/*
 * Tests choosing the inference backend. It checks the built-in probe model, which passes its input
 * through unchanged. It checks decide_infer_backend, which turns an environment value into an
 * ordered list of candidates and takes the first whose probe callback succeeds, falling back to
 * the CPU. It checks the log lines for each probe and for the final choice. It also checks that
 * infer_backend's process-wide choice agrees across threads. In this build every real accelerator
 * probe fails.
 */
#include "cull/models/infer_backend.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "cull/models/ort_session.h"
#include "cull/models/models_fixture.h"
#include "support/temp_dir.h"

namespace lumvane::models {
namespace {

using testing_fixture::log_lines_starting;

TEST(InferBackend, BuiltInProbeModelIs78BytesAndRunsIdentity) {
  auto bytes = probe_model_bytes();
  ASSERT_EQ(bytes.size(), 78u);

  lumvane::testing::TempDir dir;
  const auto path = dir / "probe.onnx";
  // load_ort_session takes a path, so the bytes are written to a file first.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto session = load_ort_session(path, SessionMode::CpuBasic, 0);
  ASSERT_TRUE(session) << session.error().text();
  EXPECT_EQ((*session)->input_name, "x");
  // Feeds 2.5 into input "x" and expects it unchanged from output "y".
  auto out = run_named_inputs(**session, NamedInput{"x", {1}, {2.5f}}, std::nullopt, std::nullopt);
  ASSERT_TRUE(out) << out.error().text();
  ASSERT_EQ(out->size(), 1u);
  EXPECT_EQ((*out)[0].name, "y");
  EXPECT_EQ((*out)[0].shape, std::vector<std::int64_t>{1});
  EXPECT_EQ((*out)[0].data, std::vector<float>{2.5f});
}

TEST(InferBackend, EnvironmentValueChoosesCandidatesAndUnavailableOnesFallToCpu) {
  const std::string cuda_fail =
      "[cull] backend probe: cuda unavailable, trying next (CUDA execution provider is not enabled in this build.)";
  const std::string dml_fail =
      "[cull] backend probe: directml unavailable, trying next (DirectML is not supported in this build of ONNX "
      "Runtime)";
  struct Case {
    const char* name;
    std::optional<std::string> env;
    std::vector<std::string> probe_lines;
  };
  // "cpu" and "coreml" each name one candidate after trimming and lower-casing. An unset or
  // unknown value tries cuda, then directml.
  const Case cases[] = {
      {"cpu needs no probe", "cpu", {}},
      {"trimmed and lower-cased", " CPU ", {}},
      {"cuda alone", "cuda", {cuda_fail}},
      {"directml alone", "directml", {dml_fail}},
      {"coreml never on this platform", "coreml",
       {"[cull] backend probe: coreml unavailable, trying next (not supported on this platform)"}},
      {"unset tries cuda then directml", std::nullopt, {cuda_fail, dml_fail}},
      {"unknown value as unset", "gpu", {cuda_fail, dml_fail}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::clear_debug_logs();
    int probes = 0;
    // Counts the probes and delegates each one to the real probe_backend.
    auto choice = decide_infer_backend(c.env, [&](InferBackend b) {
      ++probes;
      return probe_backend(b);
    });
    // Every case ends on the CPU with a scene batch hint of 8.
    EXPECT_EQ(choice.backend, InferBackend::Cpu);
    EXPECT_EQ(choice.scene_batch_hint, 8u);
    EXPECT_EQ(probes, static_cast<int>(c.probe_lines.size()));
    EXPECT_EQ(log_lines_starting("[cull] backend probe: "), c.probe_lines);
    // Exactly one choice line per decision, whatever was probed.
    EXPECT_EQ(log_lines_starting("[cull] infer backend="), std::vector<std::string>{"[cull] infer backend=cpu"});
  }
}

TEST(InferBackend, FirstCandidateWhoseProbeBuildsWinsWithTheLargerSceneBatch) {
  base::clear_debug_logs();
  std::vector<InferBackend> probed;
  auto choice = decide_infer_backend(std::nullopt, [&](InferBackend b) -> Status {
    probed.push_back(b);
    if (b == InferBackend::Cuda) return Error{"no device"};
    return Status::ok();
  });
  // The DirectMl probe succeeds after Cuda fails. It wins, and the scene batch hint rises to 16.
  EXPECT_EQ(choice.backend, InferBackend::DirectMl);
  EXPECT_EQ(choice.scene_batch_hint, 16u);
  // Probing stops at the first success, so nothing after DirectMl is tried.
  EXPECT_EQ(probed, (std::vector{InferBackend::Cuda, InferBackend::DirectMl}));
  EXPECT_EQ(log_lines_starting("[cull] "),
            (std::vector<std::string>{"[cull] backend probe: cuda unavailable, trying next (no device)",
                                      "[cull] infer backend=directml"}));
}

TEST(InferBackend, ProcessChoiceIsTheSameForConcurrentFirstCallers) {
  InferBackendChoice a, b;
  {
    std::jthread t1([&] { a = infer_backend(); });
    std::jthread t2([&] { b = infer_backend(); });
  }
  EXPECT_EQ(a.backend, b.backend);
  EXPECT_EQ(a.scene_batch_hint, b.scene_batch_hint);
  // A later call returns the same choice.
  EXPECT_EQ(infer_backend().backend, a.backend);
}

}  // namespace
}  // namespace lumvane::models
