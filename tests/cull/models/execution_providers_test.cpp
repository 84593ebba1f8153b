/*
 * Checks the execution provider list each inference backend produces, and how sessions built from
 * the built-in probe model behave with those lists. Each list ends with the CPU provider, its
 * arena turned off. No entry is set to fail on error, so an accelerator that cannot register is
 * skipped and the session still builds on the CPU. An entry made with the fail flag set instead
 * turns the registration failure into an error carrying the runtime's own text.
 */
#include "cull/models/execution_providers.h"

#include <gtest/gtest.h>

#include "cull/models/infer_backend.h"
#include "cull/models/ort_session.h"

namespace lumvane::models {
namespace {

TEST(ExecutionProviders, EachBackendGivesItsAcceleratorThenTheCpuWithoutArena) {
  struct Case {
    InferBackend backend;
    std::vector<ProviderKind> kinds;
  };
  // CoreMl gets no accelerator entry here, only the CPU one, the same list as Cpu.
  const Case cases[] = {
      {InferBackend::Cuda, {ProviderKind::Cuda, ProviderKind::Cpu}},
      {InferBackend::DirectMl, {ProviderKind::DirectMl, ProviderKind::Cpu}},
      {InferBackend::CoreMl, {ProviderKind::Cpu}},
      {InferBackend::Cpu, {ProviderKind::Cpu}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(infer_backend_name(c.backend)));
    const ProviderList list = execution_providers_for_backend(c.backend);
    std::vector<ProviderKind> kinds;
    for (const auto& e : list) {
      kinds.push_back(e.kind);
      EXPECT_FALSE(e.fail_on_error);
    }
    EXPECT_EQ(kinds, c.kinds);
    // In every case the last entry is the CPU fallback, and its arena is off.
    EXPECT_FALSE(list.back().cpu_arena);
  }
  // Only the DirectMl entry at the front of its list is checked for these two settings.
  const auto dml = execution_providers_for_backend(InferBackend::DirectMl).front().dml;
  EXPECT_EQ(dml.performance_preference, 1);
  EXPECT_EQ(dml.device_filter, 1);
}

TEST(ExecutionProviders, UnavailableAcceleratorIsSkippedAndTheSessionRunsOnCpu) {
  for (InferBackend backend : {InferBackend::Cuda, InferBackend::DirectMl}) {
    SCOPED_TRACE(std::string(infer_backend_name(backend)));
    // The runtime in this build has neither accelerator (see the texts in the next test), yet the
    // session still builds because both lists fall back to the CPU.
    auto session = build_session_from_bytes(probe_model_bytes(), execution_providers_for_backend(backend),
                                            ORT_ENABLE_BASIC, 1, backend == InferBackend::DirectMl);
    EXPECT_TRUE(session) << session.message();
  }
}

TEST(ExecutionProviders, FailFlagTurnsARegistrationFailureIntoTheRuntimesText) {
  struct Case {
    ProviderKind kind;
    std::string want;
  };
  const Case cases[] = {
      {ProviderKind::Cuda, "CUDA execution provider is not enabled in this build."},
      {ProviderKind::DirectMl, "DirectML is not supported in this build of ONNX Runtime"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // A single entry with the fail flag on and no CPU entry after it, so registration failure has
    // nowhere to fall back to.
    auto session = build_session_from_bytes(probe_model_bytes(), {provider_entry(c.kind, true)}, ORT_ENABLE_BASIC,
                                            1, false);
    ASSERT_FALSE(session);
    // The message is the runtime's text exactly, with nothing added around it.
    EXPECT_EQ(session.message(), c.want);
  }
}

}  // namespace
}  // namespace lumvane::models
