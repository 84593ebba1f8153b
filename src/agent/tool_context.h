// What the agent's tools reach of the running program. app/ builds one for
// every request and the server hands it through untouched, so a tool family
// that needs another service adds a member here and fills it in app/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/result.h"
#include "library/album_records.h"
#include "shell/shell_host.h"

namespace lumvane::auth {
struct SignInState;
}
namespace lumvane::cull {
struct StartCullRequest;
}
namespace lumvane::db {
class SharedDb;
}

namespace lumvane::agent {

// The ids of a cull that has started.
struct StartedCull {
  std::int64_t job_id = 0;
  std::int64_t cull_run_id = 0;
};

// The services behind the front-end's commands that change the library,
// filled in app/ with the same bodies those commands run. Each answers its
// service's own error text. Empty where a test does not use them.
struct AgentServices {
  // Creates the album with its import job and starts the import.
  std::function<Result<library::CreateAlbumResponse>(const library::CreateAlbumRequest&, std::int64_t user_id)>
      create_album;
  // Stops the albums' running imports and culls and their key-faces jobs;
  // reports nothing.
  std::function<void(const std::vector<std::int64_t>& album_ids)> cancel_album_jobs;
  // Deletes those of the albums that are the user's, with their previews.
  std::function<Status(const std::vector<std::int64_t>& album_ids, std::int64_t user_id)> delete_albums;
  // Starts a cull of the user's album.
  std::function<Result<StartedCull>(const cull::StartCullRequest& request, std::int64_t user_id)> start_cull;
  // Asks the user's cull job to stop.
  std::function<Status(std::int64_t job_id, std::int64_t user_id)> cancel_cull;
  // Starts the model preparation again with the application data folder;
  // "model bootstrap still in progress" while one runs.
  std::function<Status(const std::filesystem::path& app_data_dir)> retry_models;
};

// The pointers point into the application state, which stops the agent
// server before it goes; null only where a test builds a context for tools
// that do not use them.
struct AgentToolContext {
  shell::AppHandle app;  // events, and the runtime for work a tool starts
  const db::SharedDb* catalogue = nullptr;
  auth::SignInState* sign_in = nullptr;
  std::filesystem::path preview_dir;
  AgentServices services;
};

// Builds the context of one request; called on the server thread.
using ToolContextSource = std::function<AgentToolContext()>;

}  // namespace lumvane::agent
