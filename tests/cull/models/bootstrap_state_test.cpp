/*
 * Tests the process-wide models bootstrap state: the ready and finished flags, the last error, the
 * JSON that models_bootstrap_status builds from them, how wait_models_ready polls the flags
 * against a timeout, and how emit_models_progress sends an event and updates the last error. All
 * three tests share that global state, so each one sets the flags it depends on before acting.
 * Waits run on FakeClock, so no real time passes.
 */
#include "cull/models/bootstrap_state.h"

#include <gtest/gtest.h>

namespace lumvane::models {
namespace {

using std::chrono::milliseconds;

// A clock that moves only when slept on; it can run a step at a given sleep.
struct FakeClock {
  // Value-initialised to the clock's epoch. Only the sleep callback moves it, so elapsed time is
  // exactly the sum of the sleeps taken.
  std::chrono::steady_clock::time_point t{};
  int sleeps = 0;
  // Receives the 1-based count of sleeps so far, which lets a case change the flags partway
  // through a wait.
  std::function<void(int)> on_sleep;
  // Both lambdas capture this, so the FakeClock must outlive every use of the returned clock.
  WaitClock clock() {
    return {[this] { return t; },
            [this](milliseconds d) {
              t += d;
              ++sleeps;
              // Runs after t and the count have advanced, so the step at sleep n sees n sleeps
              // already counted.
              if (on_sleep) on_sleep(sleeps);
            }};
  }
};

void set_flags(bool ready, bool finished) {
  set_models_bootstrap_ready(ready);
  set_models_bootstrap_finished(finished);
}

TEST(ModelsBootstrapStatus, AnswersReadyFinishedAndErrorInThisOrder) {
  set_models_bootstrap_ready(false);
  set_models_bootstrap_finished(true);
  set_models_last_error("digest mismatch");
  // The dump is compared as a string, so both the key order (ready, finished, error) and the exact
  // error text matter.
  EXPECT_EQ(models_bootstrap_status().dump(), R"({"ready":false,"finished":true,"error":"digest mismatch"})");
  set_models_bootstrap_ready(true);
  set_models_last_error(std::nullopt);
  // A cleared error stays in the object as JSON null; the key is not dropped.
  EXPECT_EQ(models_bootstrap_status().dump(), R"({"ready":true,"finished":true,"error":null})");
}

TEST(WaitModelsReady, AnswersByTheFlagsAndTheTimeout) {
  struct Case {
    const char* name;
    bool ready, finished;
    int finish_at_sleep;  // 0: never during the wait
    std::string want;
    // How many sleeps the wait must take before it returns.
    int want_sleeps;
  };
  // With a 1000 ms timeout, a wait the flags already answer returns with no sleep. A wait whose
  // flags never change gives up after 6 sleeps with the in-progress text.
  const Case cases[] = {
      {"ready", true, true, 0, "", 0},
      {"finished without success", false, true, 0,
       "ONNX models not ready \u2014 startup download failed or incomplete", 0},
      {"still running past the timeout", false, false, 0, "model download still in progress; try again shortly", 6},
      {"finishes ready while waited on", false, false, 3, "", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_flags(c.ready, c.finished);
    FakeClock fake;
    // When n reaches finish_at_sleep the flags become ready and finished, so a case with 3 ends
    // right after its third sleep. A value of 0 never matches, because n starts at 1.
    fake.on_sleep = [&c](int n) {
      if (n == c.finish_at_sleep) set_flags(true, true);
    };
    Status s = wait_models_ready(milliseconds(1000), fake.clock());
    // An empty message means the wait succeeded.
    EXPECT_EQ(s.message(), c.want);
    EXPECT_EQ(fake.sleeps, c.want_sleeps);
  }
}

TEST(EmitModelsProgress, ClampsTheFractionAndKeepsOrClearsTheLastError) {
  std::vector<nlohmann::ordered_json> sent;
  ModelsEventSink sink = [&](const std::string& name, const nlohmann::ordered_json& p) {
    EXPECT_EQ(name, "models://progress");
    sent.push_back(p);
  };
  // Finished but not ready, so the status reflects only the error that the next call sets.
  set_flags(false, true);
  // 1.5 is clamped to 1.0. The given error is stored as the last error, which
  // models_bootstrap_status then reports.
  emit_models_progress(sink, "error", "Couldn't prepare models", 1.5f, false, std::string("boom"));
  EXPECT_EQ(sent.back().dump(),
            R"({"phase":"error","message":"Couldn't prepare models","fraction":1.0,"ready":false,"error":"boom"})");
  EXPECT_EQ(models_bootstrap_status().dump(), R"({"ready":false,"finished":true,"error":"boom"})");

  // -0.2 is clamped to 0.0. Passing no error while not ready leaves the earlier "boom" in place.
  emit_models_progress(sink, "download", "Preparing gaze\u2026", -0.2f, false, std::nullopt);
  EXPECT_EQ(sent.back()["fraction"].dump(), "0.0");
  EXPECT_EQ(models_last_error(), "boom");

  emit_models_progress(sink, "download", "x", 0.78f, false, std::nullopt);
  EXPECT_EQ(sent.back()["fraction"].dump(), "0.78");

  // Reporting ready with no error clears the stored error.
  emit_models_progress(sink, "ready", "Models ready", 1.0f, true, std::nullopt);
  EXPECT_EQ(models_last_error(), std::nullopt);
  // Each of the four calls sent exactly one event.
  EXPECT_EQ(sent.size(), 4u);
}

}  // namespace
}  // namespace lumvane::models
