// The crash-reporting client of this process: builds events with the
// client-wide release and environment and the calling thread's scope tags,
// keeps each one in the spool folder until the service has it, and sends
// from one background thread. Also runs the release-health session that
// spans the run.
//
// Spool folder: "crash-reports" inside the application data folder (see
// crash_setup.h). Every envelope is written there before it is sent and
// removed once the service took it (or refused it for good), so an event
// whose sending fails, and a native crash recorded by the signal handler, is
// sent at the next start. Without a spool folder, events live only in memory.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/crash_dsn.h"
#include "base/crash_event.h"

namespace lumvane::base {

struct CrashClientOptions {
  std::optional<CrashDsn> dsn;  // none: the client is disabled and drops every event
  CrashEventContext context;
  std::filesystem::path spool_dir;  // empty: no spool
  bool track_session = true;
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds send_timeout{20000};
};

// At most this many envelopes are kept from earlier runs; the oldest go first.
inline constexpr std::size_t kMaxSpooledEnvelopes = 100;
inline constexpr std::size_t kMaxBreadcrumbs = 100;

class CrashClient {
 public:
  // When enabled: queues the envelopes left in the spool folder, starts the
  // session, and starts the "crash-send" thread. Never blocks on the network.
  explicit CrashClient(CrashClientOptions options);
  // Ends the session as "exited" (unless already ended), waits up to two
  // seconds for queued envelopes, then stops the sender; what is left stays
  // in the spool folder.
  ~CrashClient();
  CrashClient(const CrashClient&) = delete;
  CrashClient& operator=(const CrashClient&) = delete;

  bool is_enabled() const { return options_.dsn.has_value(); }
  const CrashClientOptions& options() const { return options_; }

  // Captures one event with the calling thread's scope tags. Returns without
  // waiting for delivery; does nothing when disabled. Thread-safe.
  void capture_message(std::string_view message, CrashLevel level);
  // An error value as an exception event {type, value} at level error.
  void capture_error(std::string_view type, std::string_view value);

  // Queues an envelope made elsewhere (the page's crash-reporting client) as
  // it is; does nothing when disabled. Thread-safe.
  void send_envelope(std::string envelope);
  // Keeps a breadcrumb (the page's) for the events captured after it; the
  // newest kMaxBreadcrumbs are kept. Thread-safe.
  void add_breadcrumb(nlohmann::ordered_json breadcrumb);

  // Sends the session's final update with this status ("exited", "crashed",
  // "abnormal"); later calls do nothing. Thread-safe.
  void end_session(std::string_view status);
  // The session as it started, for the native crash record; none when off.
  std::optional<CrashSessionUpdate> session_start() const;

  // Waits until every queued envelope was tried, or the time-out. Returns
  // true when the queue drained. Thread-safe.
  bool flush(std::chrono::milliseconds timeout);

 private:
  struct Pending {
    std::string body;  // empty: read from spool_file when sending
    std::filesystem::path spool_file;
  };

  void enqueue(std::string envelope);
  void attach_breadcrumbs(nlohmann::ordered_json& event);
  void queue_spooled_envelopes();
  void send_loop(std::stop_token stop);
  void send_one(Pending& pending, std::stop_token stop);

  // Constant after construction.
  const CrashClientOptions options_;
  std::string envelope_url_;
  std::optional<CrashSessionUpdate> session_;
  std::chrono::steady_clock::time_point session_started_at_;

  std::atomic<std::uint32_t> session_errors_{0};
  std::atomic<bool> session_ended_{false};

  std::mutex breadcrumbs_mu_;
  // Guarded by breadcrumbs_mu_.
  std::deque<nlohmann::ordered_json> breadcrumbs_;

  std::mutex mu_;
  std::condition_variable_any work_cv_;
  std::condition_variable idle_cv_;
  // Guarded by mu_.
  std::deque<Pending> queue_;
  bool sending_ = false;

  std::jthread sender_;  // last: joined before the members it reads go away
};

// The process's current client; null until one is bound. Thread-safe.
void bind_crash_client(std::shared_ptr<CrashClient> client);
std::shared_ptr<CrashClient> current_crash_client();

// Tags for the events captured on this thread while it lives: starts as a
// copy of the thread's current tags and is popped again on destruction.
class CrashScope {
 public:
  CrashScope();
  ~CrashScope();
  CrashScope(const CrashScope&) = delete;
  CrashScope& operator=(const CrashScope&) = delete;

  void set_tag(const std::string& key, std::string_view value);
};

// The tags of the calling thread's innermost scope (empty outside any).
CrashTags current_crash_tags();

}  // namespace lumvane::base
