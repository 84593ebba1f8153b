// The agent server's switch: the slot that holds the running server, its
// start (a loopback listener, a fresh bearer token, the bridge file, the
// thread "lumvane-agent") and stop, and the status the front-end shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "agent/loopback_http.h"
#include "agent/tool_context.h"
#include "base/poison_lock.h"
#include "base/result.h"

namespace lumvane::auth {
struct SignInState;
}

namespace lumvane::agent {

struct AgentStatus {
  bool enabled = false;
  std::optional<std::uint16_t> port;  // while enabled
  std::optional<std::string> helper_path;
};

// {"enabled","port","helperPath"}, in this order; null for what is absent.
nlohmann::ordered_json to_json(const AgentStatus& status);

// One per process (the application state owns it). Starts and stops are
// serialised among themselves; status() never waits for one.
// Lock order: the switch lock, then the slot lock; status() takes the slot
// lock alone.
class AgentServer {
 public:
  explicit AgentServer(HttpLimits limits = {}) : limits_(limits) {}
  // Stops a running server thread; the bridge file is left to the caller.
  ~AgentServer();
  AgentServer(const AgentServer&) = delete;
  AgentServer& operator=(const AgentServer&) = delete;

  // Starts the server unless it runs (then nothing changes: same port, token
  // and bridge file), writing "agent-bridge.json" into `app_data_dir` before
  // the thread starts. `tools` is called once per request on that thread and
  // must stay valid until the server stops. Fails with "bind agent
  // bridge: ...", "agent bridge did not bind to loopback", the bridge
  // writer's texts, "spawn agent bridge: ..." or "agent bridge lock
  // poisoned"; a failed start leaves no thread, listener or file of its own.
  Result<AgentStatus> start(ToolContextSource tools, const std::filesystem::path& app_data_dir);

  // Stops the thread (waiting for the request in hand) and deletes
  // "agent-bridge.json" from `app_data_dir`, whoever wrote it; "remove agent
  // endpoint: ..." when it cannot, the server being stopped all the same.
  Result<AgentStatus> stop(const std::filesystem::path& app_data_dir);

  // Never fails; a poisoned slot lock is read all the same.
  AgentStatus status();

  // Stops the thread and touches no file: for the program's exit, before
  // the state the tools reach goes.
  void stop_thread();

 private:
  struct Handle {
    std::shared_ptr<StopSignal> stop;
    std::thread thread;
    std::uint16_t port = 0;
  };

  const HttpLimits limits_;
  std::mutex switch_mu_;  // held for a whole start or stop
  base::PoisonMutex slot_mu_;
  // Guarded by slot_mu_.
  std::optional<Handle> slot_;
};

// The native command: switching on needs a signed-in user (require_auth's
// text otherwise), switching off does not; then the folder ("app data dir:
// " and the reason when `app_data_dir` failed), then start or stop. Answers
// a fresh status.
Result<AgentStatus> agent_set_enabled(AgentServer& server, auth::SignInState& sign_in, ToolContextSource tools,
                                      const Result<std::filesystem::path>& app_data_dir, bool enabled);

}  // namespace lumvane::agent
