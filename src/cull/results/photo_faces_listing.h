// The faces stored for one photo, as the front-end lists them: box, scores,
// eye state, size and position, pose, gaze, expression and key points, most
// prominent first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "db/db_error.h"
#include "db/shared_db.h"

namespace lumvane::cull {

// The box [x1, y1, x2, y2] of a stored box text: a JSON array of at least
// four numbers (white space around it allowed, further values ignored); none
// for anything else.
std::optional<std::array<float, 4>> parse_face_bbox(std::string_view text);

// The photo's faces, ordered by relative prominence, then sharpness (each
// missing one counting as -1), then face index; [] for a photo without
// faces, one that does not exist or one of another user's album. A stored
// value of the wrong kind fails the whole listing with the column-type
// error. One statement under the catalogue lock.
db::DbResult<nlohmann::ordered_json> load_photo_faces(const db::SharedDb& db, std::int64_t user_id,
                                                      std::int64_t photo_id);

// The list_photo_faces command: load_photo_faces, its error as text.
Result<nlohmann::ordered_json> list_photo_faces(const db::SharedDb& db, std::int64_t user_id, std::int64_t photo_id);

}  // namespace lumvane::cull
