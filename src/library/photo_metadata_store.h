// Writing a photo's metadata row: the upsert that keeps a stored value where
// the new reading has none.
#pragma once

#include <cstdint>

#include "db/sqlite.h"
#include "library/photo_metadata.h"

namespace lumvane::library {

// Inserts or updates photo_id's photo_metadata row: each value read now
// replaces the stored one, an absent one leaves it (COALESCE). Returns true
// when the row was created or a stored value changed; rewriting the same
// values is not a change.
db::DbResult<bool> upsert_photo_metadata(db::Connection& conn, std::int64_t photo_id,
                                         const PhotoMetadata& metadata);

}  // namespace lumvane::library
