/*
 * Counts a user's albums, indexed photos and culled photos from the database and posts the three
 * numbers as JSON to a stats endpoint, logging each step through push_debug_log. send_usage_stats
 * ties the parts together: it counts, serialises, sends, then logs either the answer or the
 * failure. It returns nothing, so no failure reaches its caller. The endpoint URL is built
 * separately from a configured base.
 */
#include "core/usage_stats.h"

#include <nlohmann/json.hpp>

#include "core/debug_log.h"
#include "core/http_client.h"
#include "core/unicode_trim.h"

namespace lumvane::core {

namespace {

constexpr const char* kCountAlbums = "SELECT COUNT(*) FROM albums WHERE user_id = ?1";
// Only photos whose status is 'indexed' count as imported. Photos are tied to the user through
// their album.
constexpr const char* kCountImported =
    "SELECT COUNT(*)\n"
    "             FROM photos p\n"
    "             JOIN albums a ON a.id = p.album_id\n"
    "             WHERE a.user_id = ?1 AND p.status = 'indexed'";
// DISTINCT makes a photo with several rows in photo_cull_results count only once.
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
    // The pointer array and the query array pair up by index, so their orders must match. The
    // first query that fails ends the lambda with its error, and the remaining counts are not run.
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
  // ordered_json keeps insertion order, so the body is always
  // {"projects":…,"images_imported":…,"images_culled":…} in that sequence.
  nlohmann::ordered_json body = {{"projects", c.projects},
                                 {"images_imported", c.images_imported},
                                 {"images_culled", c.images_culled}};
  return body.dump();
}

std::optional<std::string> usage_stats_endpoint(const std::string& base) {
  std::string trimmed(trim_unicode_whitespace(base));
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed.empty()) return std::nullopt;
  return trimmed + "/users/lumvane-app";
}

void send_usage_stats(const db::SharedDb& db, std::int64_t user_id, const std::string& endpoint,
                      const std::string& gallery_token) {
  auto counters = count_user_usage(db, user_id);
  // A counting failure is only logged, and no request is sent.
  if (!counters) {
    push_debug_log("[stats] " + counters.error().text());
    return;
  }
  std::string body = usage_stats_body(*counters);
  push_debug_log("[stats] POST " + endpoint + " body=" + body);

  HttpRequest request;
  request.method = "POST";
  request.url = endpoint;
  request.headers = {{"Authorization", "Bearer " + gallery_token},
                     {"Accept", "application/json"},
                     {"Content-Type", "application/json"}};
  request.body = body;
  request.connect_timeout = kStatsTimeout;
  request.total_timeout = kStatsTimeout;
  auto response = http_send(request);
  if (!response) {
    push_debug_log("[stats] stats API request failed: " + response.message());
    return;
  }
  // Both outcomes are only logged. 400 and above is read as refused, the same threshold
  // http_status_error_text describes.
  if (response->status < 400) {
    push_debug_log("[stats] ok status=" + std::to_string(response->status) + " body=" + response->body);
  } else {
    push_debug_log("[stats] stats API returned HTTP " + std::to_string(response->status) +
                   " body=" + response->body);
  }
}

}  // namespace lumvane::core
