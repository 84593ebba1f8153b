// The XMP phase of a cull run: every photo the run labelled gets the AI
// rating and colour label of its label written into its sidecar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "db/db_error.h"
#include "db/shared_db.h"

namespace lumvane::cull {

struct RunResultForXmp {
  std::int64_t photo_id = 0;
  std::string file_path;
  std::string label;  // the policy's label, not the user's
};

// The run's result rows of the album's photos, in the database's order.
// Holds the catalogue lock for the one query.
db::DbResult<std::vector<RunResultForXmp>> load_run_results_for_xmp(const db::SharedDb& db, std::int64_t cull_run_id,
                                                                     std::int64_t album_id);

// What the XMP phase did.
struct XmpPhaseOutcome {
  std::size_t written = 0;
  std::size_t failed = 0;
  std::string first_error;  // "<photo path>: <error>" of the first failure
};

// "F of N XMP sidecars could not be written; first error: ...", or nothing
// when none failed.
std::optional<std::string> xmp_failure_message(const XmpPhaseOutcome& outcome);

// Writes one sidecar per row, in row order. A sidecar that cannot be written
// (a folder that refuses it, a name too long) is skipped and counted, and
// the others are still written. A catalogue error touches no sidecar and is
// the answer. Files are written without the catalogue lock.
Result<XmpPhaseOutcome> write_xmp_for_run(const db::SharedDb& db, std::int64_t album_id, std::int64_t cull_run_id);

}  // namespace lumvane::cull
