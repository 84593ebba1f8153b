/*
 * Counts what a user has in the catalogue and posts the counts to the gallery service in the
 * background. start_stats_sync, or sync_album_owner_stats through it, hands post_usage_stats to
 * the state's stats_sync runner. That thread checks the configured base URL and the user's live
 * session and gallery token, and then send_usage_stats reads the three counts under one connection
 * hold and POSTs them as a bearer-authorised JSON body. Each failing step logs a line and stops,
 * so nothing is reported back to the caller.
 */
#include "app/usage_stats.h"

#include <nlohmann/json.hpp>

#include <pthread.h>

#include "app/app_state.h"
#include "base/crash_report.h"
#include "base/debug_log.h"
#include "base/env_files.h"
#include "base/http_client.h"
#include "base/unicode_trim.h"
#include "base/utf8.h"

namespace lumvane::app {

namespace {

constexpr const char* kCountAlbums = "SELECT COUNT(*) FROM albums WHERE user_id = ?1";
// Only photos in the 'indexed' state, in the user's albums, count as imported.
constexpr const char* kCountImported =
    "SELECT COUNT(*)\n"
    "             FROM photos p\n"
    "             JOIN albums a ON a.id = p.album_id\n"
    "             WHERE a.user_id = ?1 AND p.status = 'indexed'";
// DISTINCT counts a photo once even when it has several cull result rows.
constexpr const char* kCountCulled =
    "SELECT COUNT(DISTINCT r.photo_id)\n"
    "             FROM photo_cull_results r\n"
    "             JOIN photos p ON p.id = r.photo_id\n"
    "             JOIN albums a ON a.id = p.album_id\n"
    "             WHERE a.user_id = ?1";

constexpr std::chrono::seconds kStatsTimeout{15};

}  // namespace

db::DbResult<UsageCounters> count_user_usage(const db::SharedDb& db, std::int64_t user_id) {
  return db::with_conn(db, [&](db::Connection& conn) -> db::DbResult<UsageCounters> {
    UsageCounters c;
    // fields[i] receives the result of queries[i]. The first failing query returns its error, and
    // the later ones are not run.
    std::int64_t* fields[] = {&c.projects, &c.images_imported, &c.images_culled};
    const char* queries[] = {kCountAlbums, kCountImported, kCountCulled};
    for (int i = 0; i < 3; ++i) {
      auto n = conn.query_int64(queries[i], {user_id});
      if (!n) return n.error();
      *fields[i] = *n;
    }
    return c;
  });
}

db::DbResult<std::int64_t> load_album_owner_for_stats(const db::SharedDb& db, std::int64_t album_id) {
  return db::with_conn(db, [&](db::Connection& conn) {
    return conn.query_int64("SELECT user_id FROM albums WHERE id = ?1", {album_id});
  });
}

std::string usage_stats_body(const UsageCounters& c) {
  nlohmann::ordered_json body = {{"projects", c.projects},
                                 {"images_imported", c.images_imported},
                                 {"images_culled", c.images_culled}};
  // ordered_json keeps insertion order, so the keys always come out as projects, images_imported,
  // images_culled.
  return body.dump();
}

std::optional<std::string> usage_stats_endpoint(const std::string& base) {
  // Whitespace is trimmed first, then every trailing slash. "base//" gives
  // "base/users/lumvane-app", while "///" leaves nothing and yields no endpoint.
  std::string trimmed(base::trim_unicode_whitespace(base));
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed.empty()) return std::nullopt;
  return trimmed + "/users/lumvane-app";
}

void send_usage_stats(const db::SharedDb& db, std::int64_t user_id, const std::string& endpoint,
                      const std::string& gallery_token, std::stop_token stop) {
  // Counting happens before any request, so a database failure sends nothing.
  auto counters = count_user_usage(db, user_id);
  if (!counters) {
    base::push_debug_log("[stats] " + counters.error().text());
    return;
  }
  std::string body = usage_stats_body(*counters);
  base::push_debug_log("[stats] POST " + endpoint + " body=" + body);

  base::HttpRequest request;
  request.method = "POST";
  request.url = endpoint;
  request.headers = {{"Authorization", "Bearer " + gallery_token},
                     {"Accept", "application/json"},
                     {"Content-Type", "application/json"}};
  request.body = body;
  request.timeouts = {kStatsTimeout, kStatsTimeout};
  request.stop = std::move(stop);
  auto response = base::http_send(request);
  if (!response) {
    base::push_debug_log("[stats] stats API request failed: " + response.message());
    return;
  }
  // Any status below 400 is logged as success; the response body is logged either way.
  if (response->status < 400) {
    base::push_debug_log("[stats] ok status=" + std::to_string(response->status) + " body=" + response->body);
  } else {
    base::push_debug_log("[stats] stats API returned HTTP " + std::to_string(response->status) +
                   " body=" + response->body);
  }
}

void start_stats_sync(const shell::AppHandle& app, std::int64_t user_id) {
  // Ids below 1 and a missing state both return without starting anything.
  if (user_id < 1) return;
  auto* state = static_cast<AppState*>(app.state());
  if (!state) return;
  bool started = state->stats_sync.start(
      [app, user_id](std::stop_token stop) { post_usage_stats(app, user_id, stop); });
  // A refused start is only logged, not retried.
  if (!started) base::push_debug_log("[stats] could not start background sync");
}

void sync_album_owner_stats(const shell::AppHandle& app, std::int64_t album_id) {
  auto* state = static_cast<AppState*>(app.state());
  if (!state) return;
  // A failed lookup, such as a missing album, is dropped and no sync starts.
  auto owner = load_album_owner_for_stats(state->db, album_id);
  if (owner) start_stats_sync(app, *owner);
}

namespace {

// The trimmed gallery token when this user's session is live and a token is
// stored. Lock order: session, then token.
std::optional<std::string> ready_gallery_token(AppState& state, std::int64_t user_id) {
  base::PoisonGuard session_lock(state.sign_in.session.mu);
  if (session_lock.poisoned()) return std::nullopt;
  const auto& session = state.sign_in.session.value;
  // The session must belong to this user and expire strictly after now. The token lock is taken
  // only after these checks pass, while the session lock is still held.
  if (!session || session->user_id != user_id || !(session->expires_at > base::utc_now())) return std::nullopt;
  base::PoisonGuard token_lock(state.sign_in.gallery_id_token.mu);
  if (token_lock.poisoned() || !state.sign_in.gallery_id_token.value) return std::nullopt;
  std::string token(base::trim_unicode_whitespace(*state.sign_in.gallery_id_token.value));
  // A stored token that is all whitespace counts as not ready.
  if (token.empty()) return std::nullopt;
  return token;
}

}  // namespace

void post_usage_stats(const shell::AppHandle& app, std::int64_t user_id, std::stop_token stop) {
  const char* base = std::getenv("VITE_LUMVANE_GALLERY_API_URL");
  // An unset variable, text that isn't valid UTF-8 and a base that trims to nothing all skip the
  // sync with the same log line.
  auto endpoint = base && base::is_valid_utf8(base) ? usage_stats_endpoint(base) : std::nullopt;
  if (!endpoint) {
    base::push_debug_log("[stats] skipped: VITE_LUMVANE_GALLERY_API_URL is empty");
    return;
  }
  auto* state = static_cast<AppState*>(app.state());
  if (!state) return;
  // The token check comes before any counting, so a user without a live session never reaches the
  // database here.
  auto token = ready_gallery_token(*state, user_id);
  if (!token) {
    base::push_debug_log("[stats] skipped: Firebase ID token is not ready for user=" + std::to_string(user_id));
    return;
  }
  send_usage_stats(state->db, user_id, *endpoint, *token, std::move(stop));
}

}  // namespace lumvane::app
