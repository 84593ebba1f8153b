/*
 * Holds the model bootstrap's state for the models_bootstrap_status command: atomic ready and
 * finished flags, and an error string behind a mutex, both as function-local statics.
 * start_models_bootstrap runs once per process. With no model store in this build, it marks the
 * models ready and the preparation finished without error at once.
 */
#include "cull/models/bootstrap_status.h"

#include <atomic>
#include <mutex>

#include "core/debug_log.h"

namespace lumvane::cull::models {

namespace {

std::atomic<bool> g_ready{false};
std::atomic<bool> g_finished{false};
std::once_flag g_started;

std::mutex& error_mu() {
  static std::mutex mu;
  return mu;
}
// Guarded by error_mu().
std::optional<std::string>& last_error() {
  static std::optional<std::string> error;
  return error;
}

}  // namespace

void mark_models_bootstrap_started() {
  g_ready.store(false);
  g_finished.store(false);
  std::lock_guard lock(error_mu());
  last_error().reset();
}

void mark_models_ready() { g_ready.store(true); }

void mark_models_bootstrap_finished(std::optional<std::string> error) {
  {
    std::lock_guard lock(error_mu());
    // The error is stored before finished is set, so a reader that sees finished and then takes
    // the lock reads this error or a newer one.
    last_error() = std::move(error);
  }
  g_finished.store(true);
}

ModelsBootstrapStatus models_bootstrap_status() {
  ModelsBootstrapStatus status;
  status.ready = g_ready.load();
  status.finished = g_finished.load();
  std::lock_guard lock(error_mu());
  status.error = last_error();
  return status;
}

void start_models_bootstrap() {
  // Later calls return without doing anything.
  std::call_once(g_started, [] {
    mark_models_bootstrap_started();
    // No registry in this build: every one of its (zero) model files is present.
    core::push_debug_log("[models] this build has no model store: no AI models are prepared");
    mark_models_ready();
    mark_models_bootstrap_finished(std::nullopt);
  });
}

core::CommandReply models_bootstrap_status_command(const core::CommandArgs&) {
  ModelsBootstrapStatus status = models_bootstrap_status();
  return nlohmann::ordered_json{{"ready", status.ready},
                                {"finished", status.finished},
                                {"error", status.error ? nlohmann::ordered_json(*status.error) : nullptr}};
}

}  // namespace lumvane::cull::models
