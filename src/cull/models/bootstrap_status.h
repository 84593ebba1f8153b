// The model bootstrap's process-wide state, read by models_bootstrap_status:
// the ready flag (every model file present and verified), the finished flag
// (the preparation has ended, with or without success) and the last
// preparation error.
#pragma once

#include <optional>
#include <string>

#include "core/command_dispatch.h"

namespace lumvane::cull::models {

struct ModelsBootstrapStatus {
  bool ready = false;
  bool finished = false;
  std::optional<std::string> error;
};

// Clears both flags and the error: a preparation starts. Thread-safe.
void mark_models_bootstrap_started();
// Sets the ready flag. Thread-safe.
void mark_models_ready();
// Sets the finished flag; a failure's text becomes the error. Thread-safe.
void mark_models_bootstrap_finished(std::optional<std::string> error);

ModelsBootstrapStatus models_bootstrap_status();

// Prepares the models once per process. This build carries no model
// registry, so there is nothing to fetch or verify: the preparation ends at
// once, ready and without error, and the debug log says that no model is
// prepared.
void start_models_bootstrap();

// models_bootstrap_status: {ready, finished, error}; never fails.
core::CommandReply models_bootstrap_status_command(const core::CommandArgs& args);

}  // namespace lumvane::cull::models
