// The process-wide record of whether the model files are usable: ready and
// finished flags and the last preparation error, as the front-end's model
// gate and the cull code read them, and the one sender of
// "models://progress".
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace lumvane::models {

// Emits one event to the front-end; handed in by the application layer.
// Failures are the sink's own business and are never reported back.
using ModelsEventSink = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;

struct BootstrapFlags {
  bool ready = false;
  bool finished = false;
};

BootstrapFlags models_bootstrap_flags();
void set_models_bootstrap_ready(bool ready);
void set_models_bootstrap_finished(bool finished);

// A copy of the last preparation error, taken under its lock; none when the
// last preparation had no error.
std::optional<std::string> models_last_error();
void set_models_last_error(std::optional<std::string> error);

// The answer of models_bootstrap_status: {ready, finished, error}. Never fails.
nlohmann::ordered_json models_bootstrap_status();

// Sends "models://progress" {phase, message, fraction, ready, error}: an
// error becomes the last preparation error, ready without an error clears
// it; the fraction is clamped to 0..1 and written in its shortest 32-bit
// form. A null sink only updates the error. Thread-safe.
void emit_models_progress(const ModelsEventSink& sink, const std::string& phase, const std::string& message,
                          float fraction, bool ready, const std::optional<std::string>& error);

// The clock wait_models_ready reads and sleeps on; empty members mean the
// steady clock and a real sleep.
struct WaitClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// Waits, looking every 200 ms, until the current preparation has finished or
// `timeout` has passed. Success when the models are ready; otherwise
// "ONNX models not ready — startup download failed or incomplete" after a
// finished preparation, or "model download still in progress; try again
// shortly" when the wait timed out.
Status wait_models_ready(std::chrono::milliseconds timeout, const WaitClock& clock = {});

}  // namespace lumvane::models
