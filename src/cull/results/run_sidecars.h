// The XMP phase of a cull run: every photo the run labelled gets the AI
// rating and colour label of its label written into its sidecar.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Writes one sidecar per row, in row order, and answers how many. Stops at
// the first failure with its text: sidecars written before stay, later
// photos get none. A catalogue error touches no sidecar. Files are written
// without the catalogue lock.
Result<std::size_t> write_xmp_for_run(const db::SharedDb& db, std::int64_t album_id, std::int64_t cull_run_id);

}  // namespace lumvane::cull
