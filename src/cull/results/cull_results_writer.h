// The scoring phase of a cull run: the cull policy applied to every indexed
// photo of the album, each verdict stored as the photo's photo_cull_results
// row for the run beside the user's own columns, which it never touches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "cull/scoring/exposure.h"
#include "db/db_error.h"
#include "db/shared_db.h"

namespace lumvane::cull {

// Rows written per transaction; the catalogue lock is free between batches.
inline constexpr std::size_t kScoringBatchRows = 200;

// Stores the run's scoring configuration (exposure_config_json) in its
// cull_runs row, reads every indexed photo's quality, group rank in this run
// (1 without one), closed-eye face count and exposure scores, decides each
// label with decide_cull_label, and upserts the rows in capture-time order.
//
// The catalogue lock is held only for the read, the tag look-ups and each
// batch of rows, so commands stay answerable during a large run. All-or-
// nothing for the rows: when a batch fails, the batches already written are
// undone (new rows deleted, replaced automatic columns put back) and the
// error is returned; the scoring configuration stays stored. A cull tag
// missing from cull_tags is "Query returned no rows" before any row is
// written. Runs on the cull job thread.
db::DbStatus write_cull_results(const db::SharedDb& db, std::int64_t cull_run_id, std::int64_t album_id,
                                std::string_view photography_type,
                                std::optional<ExposureSensitivity> sensitivity);

}  // namespace lumvane::cull
