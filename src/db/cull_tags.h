// The cull tag vocabulary: its seed rows and the process-wide cache that maps
// a tag key to its row id. Tag ids differ between catalogues; every user of a
// tag looks it up by key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/db_error.h"
#include "db/sqlite.h"

namespace lumvane::db {

using CullTagIds = std::unordered_map<std::string, std::int64_t>;

// Inserts the 17 built-in tags, each only when its key is new (an existing key
// keeps its id, kind and sort order), then loads the cache.
DbStatus seed_cull_tags(Connection& conn);

// Reads every row of cull_tags into a new map, installs it as the cache
// (replacing the previous one whole) and returns it. When the cache's lock is
// poisoned the map is returned but not installed. Thread-safe.
DbResult<CullTagIds> load_cull_tag_ids(Connection& conn);

// The id of the tag with this key: from the cache, else (no cache, an empty
// or poisoned one, or a missing key) after one reload from conn. A key that
// is still missing is "Query returned no rows". Thread-safe.
DbResult<std::int64_t> cull_tag_id(Connection& conn, std::string_view key);

}  // namespace lumvane::db
