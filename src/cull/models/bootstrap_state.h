// The model bootstrap's process-wide state: ready and finished flags and the
// last preparation error, as the front-end's model gate reads them.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lumvane::models {

struct BootstrapFlags {
  bool ready = false;
  bool finished = false;
};

BootstrapFlags models_bootstrap_flags();
void set_models_bootstrap_ready(bool ready);
void set_models_bootstrap_finished(bool finished);

// A copy of the last preparation error, taken under its lock; none when the
// last preparation had no error.
std::optional<std::string> model_bootstrap_last_error();
void set_model_bootstrap_last_error(std::optional<std::string> error);

// The answer of models_bootstrap_status: {ready, finished, error}. Never fails.
nlohmann::ordered_json models_bootstrap_status();

}  // namespace lumvane::models
