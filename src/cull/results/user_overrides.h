// The user's own rating, cull label and flag of a photo in a cull run, kept
// in the user columns of its photo_cull_results row beside the automatic
// result, which they never change.
//
// Each call runs on a connection its caller holds (with_conn) and writes one
// row or nothing. Lock order: the catalogue connection, then the tag cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/db_error.h"
#include "db/sqlite.h"

namespace lumvane::cull {

// Sets the rating (stored capped at 5) with the label and colour it implies,
// chosen from the rating before the cap: 4 and above "selected"/"Green",
// 2 and 3 "review"/"Blue", 0 and 1 "rejected"/"Red". "Query returned no
// rows" when the photo has no result row in the run.
db::DbStatus set_user_rating(db::Connection& conn, std::int64_t photo_id, std::int64_t cull_run_id,
                             std::uint8_t rating);

// Sets the label, trimmed and lower-cased, with its colour; the user rating
// stays. Anything but "selected", "review" and "rejected" is refused with
// "Invalid parameter name: " and the normalised text, writing nothing.
db::DbStatus set_user_label(db::Connection& conn, std::int64_t photo_id, std::int64_t cull_run_id,
                            std::string_view label);

// Sets or clears the flag. Trimmed and lower-cased: none, "" and "unflagged"
// clear it; "picked" stores "picked"; "rejected" and "flag_rejected" store
// "flag_rejected"; anything else is refused like a label.
db::DbStatus set_user_flag(db::Connection& conn, std::int64_t photo_id, std::int64_t cull_run_id,
                           std::optional<std::string_view> flag);

}  // namespace lumvane::cull
