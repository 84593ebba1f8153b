/*
 * Keeps the process-wide model-readiness state: ready and finished flags as atomics, and the last
 * preparation error behind its own mutex. emit_models_progress updates that error and forwards a
 * progress event to the front-end sink. wait_models_ready polls the finished flag, then reports
 * from ready and finished.
 */
#include "cull/models/bootstrap_state.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "base/json_numbers.h"

namespace lumvane::models {

namespace {
std::atomic<bool> g_ready{false};
std::atomic<bool> g_finished{false};
std::mutex g_error_mu;
// Guarded by g_error_mu.
std::optional<std::string> g_last_error;

}  // namespace

// The two flags are loaded separately, so the pair may come from different moments.
BootstrapFlags models_bootstrap_flags() { return {g_ready.load(), g_finished.load()}; }
void set_models_bootstrap_ready(bool ready) { g_ready.store(ready); }
void set_models_bootstrap_finished(bool finished) { g_finished.store(finished); }

std::optional<std::string> models_last_error() {
  std::lock_guard lock(g_error_mu);
  return g_last_error;
}

void set_models_last_error(std::optional<std::string> error) {
  std::lock_guard lock(g_error_mu);
  g_last_error = std::move(error);
}

nlohmann::ordered_json models_bootstrap_status() {
  auto flags = models_bootstrap_flags();
  auto error = models_last_error();
  nlohmann::ordered_json out = {{"ready", flags.ready},
                                {"finished", flags.finished},
                                {"error", error ? nlohmann::ordered_json(*error) : nullptr}};
  return out;
}

void emit_models_progress(const ModelsEventSink& sink, const std::string& phase, const std::string& message,
                          float fraction, bool ready, const std::optional<std::string>& error) {
  // An event with neither an error nor ready leaves the last error as it was.
  if (error) {
    set_models_last_error(error);
  } else if (ready) {
    set_models_last_error(std::nullopt);
  }
  if (!sink) return;
  // Example: NaN gives 0, 1.5 gives 1 and -0.2 gives 0.
  float clamped = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
  nlohmann::ordered_json payload = {{"phase", phase},
                                    {"message", message},
                                    {"fraction", base::float32_as_shortest_double(clamped)},
                                    {"ready", ready},
                                    {"error", error ? nlohmann::ordered_json(*error) : nullptr}};
  try {
    sink("models://progress", payload);
  } catch (...) {
    // An event that cannot be delivered is dropped; the state above stands.
  }
}

Status wait_models_ready(std::chrono::milliseconds timeout, const WaitClock& clock) {
  auto now = [&clock] { return clock.now ? clock.now() : std::chrono::steady_clock::now(); };
  const auto start = now();
  while (!g_finished.load()) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now() - start);
    // The loop ends only when elapsed is strictly above timeout: with a clock that moves 200 ms
    // per sleep and a 1000 ms timeout, it sleeps at 0, 200, ... 1000 and stops at 1200.
    if (elapsed > timeout) break;
    constexpr std::chrono::milliseconds kPoll{200};
    if (clock.sleep) {
      clock.sleep(kPoll);
    } else {
      std::this_thread::sleep_for(kPoll);
    }
  }
  // Ready wins, even when the wait timed out before finished was set.
  if (g_ready.load()) return Status::ok();
  if (g_finished.load()) return Error{"ONNX models not ready \u2014 startup download failed or incomplete"};
  return Error{"model download still in progress; try again shortly"};
}

}  // namespace lumvane::models
