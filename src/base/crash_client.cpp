/*
 * Implements the crash client. A capture builds an event, attaches the breadcrumbs, counts an
 * error for the session and hands the envelope to enqueue, which writes it to the spool folder
 * when one is set and appends it to queue_. The single sender thread pops entries in order, posts
 * each one, and deletes its spool file unless the post failed. queue_ and sending_, both under
 * mu_, let flush wait until nothing is queued or in flight. A process-wide binding holds the
 * current client, and a thread-local stack of scopes supplies the tags.
 */
#include "base/crash_client.h"

#include <pthread.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/crash_transport.h"
#include "base/file_io.h"
#include "base/debug_log.h"
#include "base/time_text.h"
#include "base/no_destructor.h"

namespace lumvane::base {

namespace fs = std::filesystem;

namespace {

// Used by the destructor: how long it waits for queued envelopes before the sender thread is
// stopped.
constexpr auto kShutdownFlush = std::chrono::seconds(2);
constexpr char kEnvelopeExtension[] = ".envelope";

// Each CrashScope pushes a copy of the top set and pops it again, so tags set in an inner scope
// vanish when that scope ends.
thread_local std::vector<CrashTags> t_scopes;

struct Binding {
  std::mutex mu;
  // Guarded by mu.
  std::shared_ptr<CrashClient> client;
};

Binding& binding() {
  // A function-local static, built on first use, so a bind during static initialization still
  // finds it constructed.
  static NoDestructor<Binding> b;
  return *b;
}


// Written to a temporary name and renamed, so the sender (or the next start)
// never reads half an envelope; owner-only, as reports may name the user's files.
fs::path write_spool_file(const fs::path& dir, const std::string& body) {
  // The millisecond prefix lets queue_spooled_envelopes sort by age, and the id fragment keeps two
  // envelopes from the same millisecond apart.
  std::string stem = std::to_string(now_ms()) + "-" + new_crash_event_id().substr(0, 12);
  fs::path final_path = dir / (stem + kEnvelopeExtension);
  // An empty path means the envelope lives only in memory; send_one then has no file to remove.
  if (!write_private_file_atomically(final_path, body)) return {};
  return final_path;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // None also when the file was removed between the folder scan and its turn to send.
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

CrashClient::CrashClient(CrashClientOptions options) : options_(std::move(options)) {
  // A disabled client returns before creating the folder, the session or the thread, so sender_
  // stays empty and nothing is sent.
  if (!is_enabled()) return;
  envelope_url_ = crash_envelope_url(*options_.dsn);
  if (!options_.spool_dir.empty()) {
    std::error_code ec;
    fs::create_directories(options_.spool_dir, ec);
    // Files left by earlier runs are queued before this run's session update, so they go out
    // first.
    queue_spooled_envelopes();
  }
  if (options_.track_session) {
    std::string now = utc_time_now();
    // The opening update; end_session later copies this record, clears init and fills in the final
    // status, errors and duration.
    session_ = CrashSessionUpdate{new_crash_session_id(), now, now, "ok", true, 0, -1};
    session_started_at_ = std::chrono::steady_clock::now();
    nlohmann::ordered_json update = make_session_update(options_.context, *session_);
    enqueue(make_crash_envelope("", {{"session", &update}}));
  }
  // Started last, after queue_ already holds the spooled and session envelopes, so its first wait
  // finds them.
  sender_ = std::jthread([this](std::stop_token stop) { send_loop(stop); });
}

CrashClient::~CrashClient() {
  if (!is_enabled()) return;
  // The final session update is queued before the flush so it gets the same two seconds;
  // afterwards sender_'s destructor requests stop and joins.
  end_session("exited");
  (void)flush(kShutdownFlush);
}

void CrashClient::queue_spooled_envelopes() {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(options_.spool_dir, ec))
    if (entry.path().extension() == kEnvelopeExtension) files.push_back(entry.path());
  // Names start with the time in milliseconds: name order is age order.
  std::sort(files.begin(), files.end());
  // For example, 130 files: the 30 oldest are deleted and the newest 100 are queued.
  if (files.size() > kMaxSpooledEnvelopes) {
    std::size_t excess = files.size() - kMaxSpooledEnvelopes;
    for (std::size_t i = 0; i < excess; ++i) fs::remove(files[i], ec);
    files.erase(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(excess));
  }
  std::lock_guard lock(mu_);
  // An empty body tells send_one to read the file when its turn comes, so old envelopes are not
  // held in memory meanwhile.
  for (auto& f : files) queue_.push_back(Pending{"", std::move(f)});
}

void CrashClient::capture_message(std::string_view message, CrashLevel level) {
  if (!is_enabled()) return;
  nlohmann::ordered_json event = make_message_event(options_.context, level, message, current_crash_tags());
  attach_breadcrumbs(event);
  // Counted for the session's final update whether or not this envelope is ever delivered.
  session_errors_.fetch_add(1);
  enqueue(make_crash_envelope(event["event_id"].get<std::string>(), {{"event", &event}}));
}

void CrashClient::capture_error(std::string_view type, std::string_view value) {
  if (!is_enabled()) return;
  nlohmann::ordered_json event =
      make_exception_event(options_.context, CrashLevel::Error, type, value, current_crash_tags());
  attach_breadcrumbs(event);
  session_errors_.fetch_add(1);
  enqueue(make_crash_envelope(event["event_id"].get<std::string>(), {{"event", &event}}));
}

void CrashClient::send_envelope(std::string envelope) {
  if (is_enabled()) enqueue(std::move(envelope));
}

void CrashClient::add_breadcrumb(nlohmann::ordered_json breadcrumb) {
  if (!is_enabled()) return;
  std::lock_guard lock(breadcrumbs_mu_);
  // A full deque drops its oldest crumb first, so at most kMaxBreadcrumbs are kept.
  if (breadcrumbs_.size() == kMaxBreadcrumbs) breadcrumbs_.pop_front();
  breadcrumbs_.push_back(std::move(breadcrumb));
}

void CrashClient::attach_breadcrumbs(nlohmann::ordered_json& event) {
  std::lock_guard lock(breadcrumbs_mu_);
  // The list is copied, not cleared, so later events carry the same crumbs again.
  if (breadcrumbs_.empty()) return;
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  for (const auto& crumb : breadcrumbs_) values.push_back(crumb);
  event["breadcrumbs"] = {{"values", std::move(values)}};
}

void CrashClient::end_session(std::string_view status) {
  // The exchange lets only the first caller through, even when two threads end the session at
  // once.
  if (!is_enabled() || !session_ || session_ended_.exchange(true)) return;
  CrashSessionUpdate update = *session_;
  update.init = false;
  update.status = std::string(status);
  update.timestamp = utc_time_now();
  update.errors = session_errors_.load();
  // Measured on the steady clock, so wall-clock changes during the run do not skew the duration.
  update.duration_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - session_started_at_).count();
  nlohmann::ordered_json json = make_session_update(options_.context, update);
  enqueue(make_crash_envelope("", {{"session", &json}}));
}

std::optional<CrashSessionUpdate> CrashClient::session_start() const { return session_; }

void CrashClient::enqueue(std::string envelope) {
  Pending pending{std::move(envelope), {}};
  // The spool write happens before mu_ is taken, so disk I/O never holds up the sender or flush.
  if (!options_.spool_dir.empty()) pending.spool_file = write_spool_file(options_.spool_dir, pending.body);
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(pending));
  }
  work_cv_.notify_one();
}

bool CrashClient::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // False when the time-out passes first. sending_ covers the envelope already popped, which an
  // empty queue_ alone would miss.
  return idle_cv_.wait_for(lock, timeout, [&] { return queue_.empty() && !sending_; });
}

void CrashClient::send_loop(std::stop_token stop) {
  pthread_setname_np(pthread_self(), "crash-send");
  for (;;) {
    Pending pending;
    {
      std::unique_lock lock(mu_);
      // The wait returns false when stop is requested while the queue is empty; the second check
      // also ends the loop when work is still queued, leaving those envelopes in the spool.
      if (!work_cv_.wait(lock, stop, [&] { return !queue_.empty(); }) || stop.stop_requested()) return;
      pending = std::move(queue_.front());
      queue_.pop_front();
      // Set in the same critical section as the pop, so flush never sees an empty queue while a
      // send is about to start.
      sending_ = true;
    }
    // An exception is logged and the loop continues; send_one never reached the removal, so the
    // spool file stays for the next start.
    try {
      send_one(pending, stop);
    } catch (const std::exception& e) {
      push_debug_log(std::string("[crash] send error: ") + e.what());
    } catch (...) {
      push_debug_log("[crash] send error");
    }
    {
      std::lock_guard lock(mu_);
      sending_ = false;
    }
    // Wakes flush, whose predicate now sees sending_ false.
    idle_cv_.notify_all();
    if (stop.stop_requested()) return;
  }
}

void CrashClient::send_one(Pending& pending, std::stop_token stop) {
  if (pending.body.empty()) {
    auto body = read_file(pending.spool_file);
    // An unreadable spooled file is skipped and left where it is.
    if (!body) return;
    pending.body = std::move(*body);
  }
  CrashEnvelopePost post{envelope_url_, options_.dsn->public_key, std::move(pending.body),
                         options_.connect_timeout, options_.send_timeout};
  CrashSendResult result = post_crash_envelope(post, stop);
  // A failed post keeps the spool file for the next start; without a spool file the envelope is
  // gone. Success and refusal both fall through to removal.
  if (result.outcome == CrashSendOutcome::Failed) {
    push_debug_log("[crash] not sent, kept for the next start: " + result.detail);
    return;
  }
  if (result.outcome == CrashSendOutcome::Rejected)
    push_debug_log("[crash] refused by the service, dropped: " + result.detail);
  if (!pending.spool_file.empty()) {
    std::error_code ec;
    fs::remove(pending.spool_file, ec);
  }
}

void bind_crash_client(std::shared_ptr<CrashClient> client) {
  Binding& b = binding();
  std::lock_guard lock(b.mu);
  // Replaces any earlier client; callers still holding it through current_crash_client keep it
  // alive.
  b.client = std::move(client);
}

std::shared_ptr<CrashClient> current_crash_client() {
  Binding& b = binding();
  std::lock_guard lock(b.mu);
  // A copy of the shared pointer, so the client outlives a later rebind while the caller uses it.
  return b.client;
}

CrashScope::CrashScope() { t_scopes.push_back(t_scopes.empty() ? CrashTags{} : t_scopes.back()); }

CrashScope::~CrashScope() { t_scopes.pop_back(); }

void CrashScope::set_tag(const std::string& key, std::string_view value) {
  // Requires a live CrashScope on this thread: back() on an empty stack is undefined.
  t_scopes.back()[key] = std::string(value);
}

CrashTags current_crash_tags() { return t_scopes.empty() ? CrashTags{} : t_scopes.back(); }

}  // namespace lumvane::base
