#include "cull/models/bootstrap_state.h"

#include <atomic>
#include <mutex>

#include <nlohmann/json.hpp>

namespace lumvane::models {

namespace {
std::atomic<bool> g_ready{false};
std::atomic<bool> g_finished{false};
std::mutex g_error_mu;
// Guarded by g_error_mu.
std::optional<std::string> g_last_error;
}  // namespace

BootstrapFlags models_bootstrap_flags() { return {g_ready.load(), g_finished.load()}; }
void set_models_bootstrap_ready(bool ready) { g_ready.store(ready); }
void set_models_bootstrap_finished(bool finished) { g_finished.store(finished); }

std::optional<std::string> model_bootstrap_last_error() {
  std::lock_guard lock(g_error_mu);
  return g_last_error;
}

void set_model_bootstrap_last_error(std::optional<std::string> error) {
  std::lock_guard lock(g_error_mu);
  g_last_error = std::move(error);
}

nlohmann::ordered_json models_bootstrap_status() {
  auto flags = models_bootstrap_flags();
  auto error = model_bootstrap_last_error();
  nlohmann::ordered_json out = {{"ready", flags.ready},
                                {"finished", flags.finished},
                                {"error", error ? nlohmann::ordered_json(*error) : nullptr}};
  return out;
}

}  // namespace lumvane::models
