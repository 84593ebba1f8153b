/*
 * Writes the user's own rating, label or flag into the photo's result row for one cull run. Each
 * public call first normalises its input and maps it to a known label with its colour, or to a
 * flag value. It then looks up that value's tag id through cull_tag_id. Finally it issues a single
 * UPDATE through update_one_row, which also stamps user_updated_at. set_user_rating and
 * set_user_label share write_user_label; only the rating path touches user_rating.
 */
#include "cull/results/user_overrides.h"

#include <algorithm>
#include <string>

#include "base/unicode_case.h"
#include "base/unicode_trim.h"
#include "db/cull_tags.h"

namespace lumvane::cull {

namespace {

struct LabelColor {
  const char* label;
  const char* color;
};

// Thresholds on the raw rating: 5 or 4 gives "selected", 3 or 2 gives "review", 1 or 0 gives
// "rejected".
LabelColor label_for_rating(std::uint8_t rating) {
  if (rating >= 4) return {"selected", "Green"};
  if (rating >= 2) return {"review", "Blue"};
  return {"rejected", "Red"};
}

// Matches exact lower-case text only, so the caller must normalise first. A match gives the same
// pair that label_for_rating would give.
std::optional<LabelColor> accepted_label(std::string_view label) {
  for (const LabelColor known : {LabelColor{"selected", "Green"}, LabelColor{"review", "Blue"},
                                 LabelColor{"rejected", "Red"}}) {
    if (label == known.label) return known;
  }
  return std::nullopt;
}

// Trims first, then lower-cases, so " Review " becomes "review".
std::string normalise(std::string_view text) {
  return base::to_lower_unicode(base::trim_unicode_whitespace(text));
}

// An UPDATE of one result row that must find it.
db::DbStatus update_one_row(db::Connection& conn, std::string_view sql, db::SqlParams params) {
  auto changed = conn.execute(sql, params);
  if (!changed) return changed.error();
  // A WHERE clause that matches nothing is not an error to execute, so zero changed rows is turned
  // into no_rows. Without this, a photo with no result row in the run would report success.
  if (*changed == 0) return db::DbError::no_rows();
  return db::DbStatus::ok();
}

db::DbStatus write_user_label(db::Connection& conn, std::int64_t photo_id, std::int64_t cull_run_id,
                              std::optional<std::uint8_t> rating, LabelColor label) {
  // The tag id is looked up before any UPDATE, so a failed lookup returns with nothing written.
  auto tag_id = db::cull_tag_id(conn, label.label);
  if (!tag_id) return tag_id.error();
  if (rating) {
    return update_one_row(conn,
                          "UPDATE photo_cull_results SET user_rating = ?1, user_label = ?2, user_label_tag_id = ?3, "
                          "user_color = ?4, user_updated_at = datetime('now') "
                          "WHERE photo_id = ?5 AND cull_run_id = ?6",
                          {*rating, label.label, *tag_id, label.color, photo_id, cull_run_id});
  }
  // Without a rating, user_rating is left out of the SET list, so the stored value stays as it
  // was.
  return update_one_row(conn,
                        "UPDATE photo_cull_results SET user_label = ?1, user_label_tag_id = ?2, user_color = ?3, "
                        "user_updated_at = datetime('now') WHERE photo_id = ?4 AND cull_run_id = ?5",
                        {label.label, *tag_id, label.color, photo_id, cull_run_id});
}

}  // namespace

db::DbStatus set_user_rating(db::Connection& conn, std::int64_t photo_id, std::int64_t cull_run_id,
                             std::uint8_t rating) {
  // Only the stored value is capped; the label comes from the uncapped rating. For example, 9
  // stores 5 and gives "selected".
  const std::uint8_t stored = std::min<std::uint8_t>(rating, 5);
  return write_user_label(conn, photo_id, cull_run_id, stored, label_for_rating(rating));
}

db::DbStatus set_user_label(db::Connection& conn, std::int64_t photo_id, std::int64_t cull_run_id,
                            std::string_view label) {
  const std::string normalised = normalise(label);
  const std::optional<LabelColor> accepted = accepted_label(normalised);
  // The refusal carries the normalised text, not the caller's original text, and nothing is
  // written.
  if (!accepted) return db::DbError::invalid_parameter_name(normalised);
  return write_user_label(conn, photo_id, cull_run_id, std::nullopt, *accepted);
}

db::DbStatus set_user_flag(db::Connection& conn, std::int64_t photo_id, std::int64_t cull_run_id,
                           std::optional<std::string_view> flag) {
  std::optional<std::string> stored;
  if (flag) {
    const std::string normalised = normalise(*flag);
    // Both "rejected" and "flag_rejected" are stored as "flag_rejected".
    if (normalised == "picked") {
      stored = "picked";
    } else if (normalised == "rejected" || normalised == "flag_rejected") {
      stored = "flag_rejected";
    } else if (!normalised.empty() && normalised != "unflagged") {
      return db::DbError::invalid_parameter_name(normalised);
    }
  }
  // The tag id is looked up only for a stored flag. When the flag is cleared, both columns are
  // passed empty.
  std::optional<std::int64_t> tag_id;
  if (stored) {
    auto id = db::cull_tag_id(conn, *stored);
    if (!id) return id.error();
    tag_id = *id;
  }
  return update_one_row(conn,
                        "UPDATE photo_cull_results SET user_flag = ?1, user_flag_tag_id = ?2, "
                        "user_updated_at = datetime('now') WHERE photo_id = ?3 AND cull_run_id = ?4",
                        {stored, tag_id, photo_id, cull_run_id});
}

}  // namespace lumvane::cull
