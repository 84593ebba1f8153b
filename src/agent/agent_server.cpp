/*
 * Runs the agent bridge server. start binds a loopback listener on a port the system picks, makes
 * a random bearer token and publishes the address, port and token in the bridge file. It then
 * hands the listener and token to a background thread that runs serve_agent_requests; the thread's
 * handle, its stop signal and the port are kept in slot_. stop and stop_thread swap the handle out
 * under the slot lock, then signal and join outside that lock, so status() is never held up by a
 * join. switch_mu_ serialises whole starts and stops, and the token bytes are wiped with
 * OPENSSL_cleanse once each copy has been used.
 */
#include "agent/agent_server.h"

#include <openssl/crypto.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "agent/agent_endpoint.h"
#include "agent/bridge_file.h"
#include "agent/helper_path.h"
#include "auth/session.h"
#include "base/debug_log.h"
#include "base/file_io.h"
#include "base/hex.h"

namespace lumvane::agent {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockPoisoned = "agent bridge lock poisoned";

// 32 bytes from the kernel's random source, as 64 lower-case hex digits.
Result<std::string> make_bearer_token() {
  // getrandom can fill fewer bytes than asked or be interrupted. The loop keeps filling from where
  // it stopped, retries on EINTR, and ends with the errno text on any other error.
  unsigned char bytes[32];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{"make agent token: " + base::io_error(errno).message};
    }
    filled += static_cast<std::size_t>(n);
  }
  std::string token = base::to_hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
  // The raw bytes are wiped; the hex string becomes the token's holder.
  OPENSSL_cleanse(bytes, sizeof bytes);
  return token;
}

void run_server_thread(std::unique_ptr<LoopbackHttpListener> listener, ToolContextSource tools, std::string token,
                       std::shared_ptr<StopSignal> stop) {
  pthread_setname_np(pthread_self(), "lumvane-agent");
  // Exceptions from outside per-request handling, such as the listener's, are caught here so they
  // never leave the std::thread, which would terminate the process.
  try {
    serve_agent_requests(std::move(listener), tools, std::move(token), *stop);
  } catch (const std::exception& e) {
    base::push_debug_log(std::string("[agent] server thread failed: ") + e.what());
  } catch (...) {
    base::push_debug_log("[agent] server thread failed");
  }
}

}  // namespace

nlohmann::ordered_json to_json(const AgentStatus& status) {
  nlohmann::ordered_json out;
  out["enabled"] = status.enabled;
  // An absent port or helper path is written as JSON null, so every key is always present.
  out["port"] = status.port ? nlohmann::ordered_json(*status.port) : nlohmann::ordered_json(nullptr);
  out["helperPath"] =
      status.helper_path ? nlohmann::ordered_json(*status.helper_path) : nlohmann::ordered_json(nullptr);
  return out;
}

AgentServer::~AgentServer() { stop_thread(); }

Result<AgentStatus> AgentServer::start(ToolContextSource tools, const fs::path& app_data_dir) {
  // Held across the whole start so that two starts cannot both find the slot empty and each bind a
  // listener.
  std::lock_guard switching(switch_mu_);
  bool running = false;
  {
    base::PoisonGuard slot(slot_mu_);
    if (slot.poisoned()) return Error{kLockPoisoned};
    running = slot_.has_value();
  }
  // status() takes slot_mu_ alone, so calling it while switch_mu_ is held keeps the lock order.
  if (running) return status();

  // Port 0 lets the system choose any free port; the real port is read back from bound_port()
  // below.
  auto listener = LoopbackHttpListener::bind("127.0.0.1", 0, limits_);
  if (!listener) return Error{"bind agent bridge: " + listener.message()};
  // A listener bound anywhere other than loopback is dropped along with the result when this
  // returns.
  if (!(*listener)->bound_to_loopback()) return Error{"agent bridge did not bind to loopback"};
  auto token = make_bearer_token();
  if (!token) return token.error();

  const std::uint16_t port = (*listener)->bound_port();
  BridgeEndpoint endpoint{1, static_cast<std::uint32_t>(::getpid()), (*listener)->bound_ip(), port, *token};
  // The file is written before the thread exists, so a failure here leaves only the listener,
  // which is dropped on return.
  Status written = write_bridge_file(app_data_dir / kBridgeFileName, endpoint);
  // The endpoint's copy of the token is wiped whether or not the write succeeded.
  OPENSSL_cleanse(endpoint.token.data(), endpoint.token.size());
  if (!written) return written.error();

  Handle handle;
  handle.port = port;
  // Making the stop signal or the thread can throw; the bridge file already written is then
  // removed so no endpoint stays published for a server that never ran.
  try {
    handle.stop = std::make_shared<StopSignal>();
    // The listener, tools and token move into the thread. The stop signal is shared with the
    // handle, so request_stop on the handle reaches the running loop.
    handle.thread = std::thread(&run_server_thread, std::move(*listener), std::move(tools), std::move(*token),
                                handle.stop);
  } catch (const std::exception& e) {
    remove_bridge_file(app_data_dir);
    return Error{std::string("spawn agent bridge: ") + e.what()};
  }

  bool stored = false;
  {
    base::PoisonGuard slot(slot_mu_);
    if (!slot.poisoned()) {
      slot_ = std::move(handle);
      stored = true;
    }
  }
  if (!stored) {
    // The slot cannot take it: this start leaves nothing running behind.
    handle.stop->request_stop();
    handle.thread.join();
    remove_bridge_file(app_data_dir);
    return Error{kLockPoisoned};
  }
  base::push_debug_log("[agent] listening on 127.0.0.1:" + std::to_string(port));
  return status();
}

Result<AgentStatus> AgentServer::stop(const fs::path& app_data_dir) {
  std::lock_guard switching(switch_mu_);
  std::optional<Handle> handle;
  {
    base::PoisonGuard slot(slot_mu_);
    if (slot.poisoned()) return Error{kLockPoisoned};
    handle.swap(slot_);
  }
  if (handle) {
    handle->stop->request_stop();
    handle->thread.join();
    base::push_debug_log("[agent] stopped");
  }
  std::error_code ec;
  const fs::path file = app_data_dir / kBridgeFileName;
  // A missing file is not an error: is_regular_file is false, so nothing is removed. A failed
  // remove is reported even though the thread has already been stopped.
  if (fs::is_regular_file(file, ec) && !fs::remove(file, ec) && ec) {
    return Error{"remove agent endpoint: " + base::io_error(ec.value()).message};
  }
  return status();
}

AgentStatus AgentServer::status() {
  base::PoisonGuard slot(slot_mu_);  // poisoned: read all the same
  AgentStatus out;
  out.enabled = slot_.has_value();
  if (slot_) out.port = slot_->port;
  // The helper path is looked up on every call and does not depend on whether the server runs.
  out.helper_path = agent_helper_path();
  return out;
}

void AgentServer::stop_thread() {
  std::lock_guard switching(switch_mu_);
  std::optional<Handle> handle;
  {
    // Unlike stop(), this takes the handle even when slot_mu_ is poisoned, so an exit still joins
    // a running thread.
    base::PoisonGuard slot(slot_mu_);
    handle.swap(slot_);
  }
  if (!handle) return;
  handle->stop->request_stop();
  handle->thread.join();
}

Result<AgentStatus> agent_set_enabled(AgentServer& server, auth::SignInState& sign_in, ToolContextSource tools,
                                      const Result<fs::path>& app_data_dir, bool enabled) {
  if (enabled) {
    auto user = auth::require_auth(sign_in);
    if (!user) return user.error();
  }
  // A failed app data folder fails both ways, including a switch-off that would only stop the
  // server.
  if (!app_data_dir) return Error{"app data dir: " + app_data_dir.message()};
  auto switched = enabled ? server.start(std::move(tools), *app_data_dir) : server.stop(*app_data_dir);
  if (!switched) return switched.error();
  return server.status();
}

}  // namespace lumvane::agent
