// Usage counters sent to the gallery service after work that changes what a
// user has in the catalogue. Every outcome is only a debug-log line.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "db/db_error.h"
#include "db/shared_db.h"

namespace lumvane::shell {
class AppHandle;
}

namespace lumvane::app {

// For a user id of 1 or more, sends that user's counters on a "stats-sync"
// thread and returns at once; does nothing for ids below 1.
void start_stats_sync(const shell::AppHandle& app, std::int64_t user_id);

// start_stats_sync for the album's owner; any failure is dropped silently.
void sync_album_owner_stats(const shell::AppHandle& app, std::int64_t album_id);

// The body of a "stats-sync" thread: checks the setting, the signed-in
// session and the gallery token, then counts and sends. Logs every outcome.
void post_usage_stats(const shell::AppHandle& app, std::int64_t user_id, std::stop_token stop = {});

struct UsageCounters {
  std::int64_t projects = 0;
  std::int64_t images_imported = 0;
  std::int64_t images_culled = 0;
};

// The three counts, under one hold of the connection lock.
db::DbResult<UsageCounters> count_user_usage(const db::SharedDb& db, std::int64_t user_id);

// The album's owner; "Query returned no rows" for a missing album.
db::DbResult<std::int64_t> load_album_owner_for_stats(const db::SharedDb& db, std::int64_t album_id);

// {"projects":..,"images_imported":..,"images_culled":..}, compact.
std::string usage_stats_body(const UsageCounters& counters);

// The endpoint for the gallery base URL: trimmed, trailing "/" removed, then
// "/users/lumvane-app". None when nothing is left of the base.
std::optional<std::string> usage_stats_endpoint(const std::string& base);

// Counts and POSTs the counters with the bearer token, logging each outcome.
// Blocking (15 s at most for the request); run it on its own thread.
void send_usage_stats(const db::SharedDb& db, std::int64_t user_id, const std::string& endpoint,
                      const std::string& gallery_token, std::stop_token stop = {});

}  // namespace lumvane::app
