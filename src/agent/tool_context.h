// What the agent's tools reach of the running program. app/ builds one for
// every request and the server hands it through untouched, so a tool family
// that needs another service adds a member here and fills it in app/.
#pragma once

#include <filesystem>
#include <functional>

#include "shell/shell_host.h"

namespace lumvane::auth {
struct SignInState;
}
namespace lumvane::db {
class SharedDb;
}

namespace lumvane::agent {

// The pointers point into the application state, which stops the agent
// server before it goes; null only where a test builds a context for tools
// that do not use them.
struct AgentToolContext {
  shell::AppHandle app;  // events, and the runtime for work a tool starts
  const db::SharedDb* catalogue = nullptr;
  auth::SignInState* sign_in = nullptr;
  std::filesystem::path preview_dir;
};

// Builds the context of one request; called on the server thread.
using ToolContextSource = std::function<AgentToolContext()>;

}  // namespace lumvane::agent
