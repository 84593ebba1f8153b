// backfill_album_photo_metadata: reads the metadata of an album's indexed
// photos again and fills what the catalogue still lacks.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "db/shared_db.h"

namespace lumvane::library {

struct MetadataBackfillResult {
  std::uint64_t updated = 0;  // rows created or with a stored value changed
  std::uint64_t scanned = 0;  // indexed photos of the album
};

// {"updated": n, "scanned": m}, in this order.
nlohmann::ordered_json to_json(const MetadataBackfillResult& result);

// Runs extraction for every indexed photo of `album_id` in id order and
// upserts each reading (stored values are kept where the file has none). An
// album that is unknown or not `user_id`'s is answered as one without
// photos. The catalogue lock is held only for the select and for each single
// upsert. Fails with the first catalogue error's text or "database lock
// poisoned"; rows written before it stay written.
Result<MetadataBackfillResult> backfill_album_photo_metadata(const db::SharedDb& db, std::int64_t user_id,
                                                             std::int64_t album_id);

}  // namespace lumvane::library
