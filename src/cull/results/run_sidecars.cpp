/*
 * Writes a cull run's AI ratings and colour labels into photos' XMP sidecars. write_xmp_for_run
 * reads the rows through load_run_results_for_xmp, whose single query holds the lock. Only after
 * that does it map each stored label through cull_label_rating_color and patch each file, counting
 * successes and failures. xmp_failure_message turns those counts into text.
 */
#include "cull/results/run_sidecars.h"

#include <algorithm>
#include <utility>

#include "cull/scoring/cull_labels.h"
#include "cull/xmp/sidecar_writer.h"

namespace lumvane::cull {

db::DbResult<std::vector<RunResultForXmp>> load_run_results_for_xmp(const db::SharedDb& db, std::int64_t cull_run_id,
                                                                     std::int64_t album_id) {
  return db::with_conn(db, [&](db::Connection& conn) {
    return conn.query_rows(
        "SELECT r.photo_id, p.file_path, r.label FROM photo_cull_results r "
        "JOIN photos p ON p.id = r.photo_id WHERE r.cull_run_id = ?1 AND p.album_id = ?2",
        {cull_run_id, album_id},
        [](const db::Row& row) { return RunResultForXmp{row.int64(0), row.text(1), row.text(2)}; });
  });
}

std::optional<std::string> xmp_failure_message(const XmpPhaseOutcome& outcome) {
  if (outcome.failed == 0) return std::nullopt;
  // The total counts failures plus successes; 3 failed and 97 written gives "3 of 100 XMP sidecars
  // could not be written; first error: ...".
  return std::to_string(outcome.failed) + " of " + std::to_string(outcome.failed + outcome.written) +
         " XMP sidecars could not be written; first error: " + outcome.first_error;
}

Result<XmpPhaseOutcome> write_xmp_for_run(const db::SharedDb& db, std::int64_t album_id, std::int64_t cull_run_id) {
  auto rows = load_run_results_for_xmp(db, cull_run_id, album_id);
  if (!rows) return Error{rows.error().text()};
  XmpPhaseOutcome outcome;
  for (const RunResultForXmp& row : *rows) {
    const CullRatingColor rating_color = cull_label_rating_color(row.label);
    SidecarPatch patch;
    // The rating is capped at 5 whatever the label maps to.
    patch.rating = std::min<std::uint8_t>(rating_color.rating, 5);
    patch.label = std::string(rating_color.color);
    // One photo's sidecar failing must not cost the others theirs.
    if (Status s = patch_xmp_sidecar(row.file_path, patch); !s) {
      // The post-increment makes the test true only for the first failure, so first_error keeps
      // the earliest path and message.
      if (outcome.failed++ == 0) outcome.first_error = row.file_path + ": " + s.message();
      continue;
    }
    ++outcome.written;
  }
  return outcome;
}

}  // namespace lumvane::cull
