// Commands on a finished cull's results: the reads the front-end lists, the
// user's rating, flag and colour corrections, and the XMP patch of one photo.
// Every command is for the album's owner only: another user's run or photo
// is answered exactly as a missing one ("sqlite: Query returned no rows").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "db/shared_db.h"

namespace lumvane::cull {

struct UpdatePhotoCullRatingRequest {
  std::int64_t photo_id = 0;
  std::int64_t cull_run_id = 0;
  std::uint8_t rating = 0;
};

struct UpdatePhotoCullFlagRequest {
  std::int64_t photo_id = 0;
  std::int64_t cull_run_id = 0;
  std::optional<std::string> flag;  // absent or null clears
};

struct UpdatePhotoCullColorRequest {
  std::int64_t photo_id = 0;
  std::int64_t cull_run_id = 0;
  std::string label;
};

struct ApplyPhotoXmpPatchRequest {
  std::int64_t photo_id = 0;
  std::optional<std::uint8_t> rating;
  std::optional<std::string> outcome;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> keywords;
};

// Each reads an object (unknown keys ignored) or an array of its values in
// field order. Throws base::JsonReadError: "missing field `photoId`", "invalid
// value: integer `256`, expected u8", ...
UpdatePhotoCullRatingRequest read_update_photo_cull_rating_request(const nlohmann::json& v);
UpdatePhotoCullFlagRequest read_update_photo_cull_flag_request(const nlohmann::json& v);
UpdatePhotoCullColorRequest read_update_photo_cull_color_request(const nlohmann::json& v);
ApplyPhotoXmpPatchRequest read_apply_photo_xmp_patch_request(const nlohmann::json& v);

Result<nlohmann::ordered_json> list_cull_results(const db::SharedDb& db, std::int64_t user_id,
                                                 std::int64_t cull_run_id);
Result<nlohmann::ordered_json> list_cull_scene_groups(const db::SharedDb& db, std::int64_t user_id,
                                                      std::int64_t cull_run_id);
Result<nlohmann::ordered_json> list_cull_duplicate_pairs(const db::SharedDb& db, std::int64_t user_id,
                                                         std::int64_t cull_run_id);
Result<nlohmann::ordered_json> list_cull_duplicate_photos(const db::SharedDb& db, std::int64_t user_id,
                                                          std::int64_t cull_run_id);
Result<nlohmann::ordered_json> get_cull_run_debug_summary(const db::SharedDb& db, std::int64_t user_id,
                                                          std::int64_t cull_run_id);

// The catalogue only; no sidecar is written here.
Status update_photo_cull_rating(const db::SharedDb& db, std::int64_t user_id,
                                const UpdatePhotoCullRatingRequest& request);
Status update_photo_cull_flag(const db::SharedDb& db, std::int64_t user_id, const UpdatePhotoCullFlagRequest& request);
Status update_photo_cull_color(const db::SharedDb& db, std::int64_t user_id,
                               const UpdatePhotoCullColorRequest& request);

// The file path of the user's photo; no-rows for a missing or foreign one.
db::DbResult<std::string> photo_file_path(const db::SharedDb& db, std::int64_t user_id, std::int64_t photo_id);

// Writes the rating with the colour label its outcome (or, without one, the
// rating) chooses, and any title, description and keywords given, into the
// photo's sidecar. Without a rating neither rating nor label is written; a
// request with nothing to write touches no file. The catalogue is unchanged.
Status apply_photo_xmp_patch(const db::SharedDb& db, std::int64_t user_id, const ApplyPhotoXmpPatchRequest& request);

// The write of apply_photo_xmp_patch (its photo id unused) for the photo at
// `photo_path`, whose owner the caller has checked.
Status write_photo_xmp_patch(const std::string& photo_path, const ApplyPhotoXmpPatchRequest& request);

}  // namespace lumvane::cull
