/*
 * Builds the JSON list of one photo's stored faces. load_photo_faces runs kFacesQuery under the
 * lock; the join through albums keeps only rows of the given user's photos. face_json turns each
 * checked row into one object. list_photo_faces turns the database error into the command's error.
 * Most measures are narrowed to 32-bit floats and emitted through
 * base::float32_as_shortest_double; values that are not finite become null.
 */
#include "cull/results/photo_faces_listing.h"

#include <cmath>
#include <limits>

#include "base/json_numbers.h"
#include "db/checked_row.h"
#include "library/kps5_landmarks.h"

namespace lumvane::cull {

namespace {

using Json = nlohmann::ordered_json;

// face_json reads the columns by these positions, so adding or reordering a column means shifting
// its indices.
constexpr const char* kFacesQuery =
    "SELECT f.face_idx, f.bbox_json, f.det_score, f.sharpness_score, f.eyes_closed, f.face_width, f.face_height, "
    "f.area_ratio, f.relative_prominence, f.center_x, f.center_y, f.head_pitch, f.head_yaw, f.head_roll, "
    "f.gaze_yaw, f.gaze_pitch, f.gaze_dir_x, f.gaze_dir_y, f.gaze_dir_z, f.expression, f.expression_confidence, "
    "f.eyes_ear, f.eyes_source, f.bbox_src_w, f.bbox_src_h, f.landmarks_json "
    "FROM photo_faces f JOIN photos p ON p.id = f.photo_id JOIN albums a ON a.id = p.album_id "
    "WHERE f.photo_id = ?1 AND a.user_id = ?2 "
    "ORDER BY COALESCE(f.relative_prominence, -1.0) DESC, COALESCE(f.sharpness_score, -1.0) DESC, f.face_idx ASC";

// A double narrowed to 32 bits; beyond the float range it becomes infinite
// (a plain cast of such a value is undefined).
float narrow_to_f32(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // The check is made on the double before the cast. For example, 1e39 becomes +infinity here, and
  // f32_value then turns that into null.
  if (v > kMax) return std::numeric_limits<float>::infinity();
  if (v < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// A stored REAL narrowed to 32 bits; null when absent or not finite.
Json f32_value(std::optional<double> stored) {
  if (!stored) return nullptr;
  const float v = narrow_to_f32(*stored);
  if (!std::isfinite(v)) return nullptr;
  return base::float32_as_shortest_double(v);
}

// Sharpness is kept at full double precision rather than being narrowed.
Json f64_value(std::optional<double> stored) {
  if (!stored || !std::isfinite(*stored)) return nullptr;
  return *stored;
}

// The key with the value, or no key when the column is NULL.
void put_if_present(Json& face, const char* key, std::optional<double> stored) {
  // The key is absent when the column is NULL, but present with null when the stored value is not
  // finite, because f32_value returns null for that.
  if (stored) face[key] = f32_value(stored);
}

Json face_json(db::CheckedRow& row) {
  Json face;
  face["faceIdx"] = row.integer(0);
  const auto box = parse_face_bbox(row.text_view(1));
  Json bbox = Json::array();
  // A box text that cannot be parsed yields [0,0,0,0] rather than null.
  for (float v : box.value_or(std::array<float, 4>{})) bbox.push_back(f32_value(v));
  face["bbox"] = std::move(bbox);
  face["detScore"] = f32_value(row.optional_number(2));
  face["sharpnessScore"] = f64_value(row.optional_number(3));
  face["eyesClosed"] = row.integer(4) != 0;
  const char* measures[] = {"faceWidth", "faceHeight", "areaRatio", "relativeProminence", "centerX", "centerY",
                            "headPitch", "headYaw",    "headRoll",  "gazeYaw",            "gazePitch"};
  // The names map in order onto columns 5 to 15 (face_width to gaze_pitch); each key is always
  // present, and null when the value is missing.
  for (int i = 0; i < 11; ++i) face[measures[i]] = f32_value(row.optional_number(5 + i));
  put_if_present(face, "gazeDirX", row.optional_number(16));
  put_if_present(face, "gazeDirY", row.optional_number(17));
  put_if_present(face, "gazeDirZ", row.optional_number(18));
  const auto expression = row.optional_text(19);
  face["expression"] = expression ? Json(*expression) : Json(nullptr);
  face["expressionConfidence"] = f32_value(row.optional_number(20));
  put_if_present(face, "eyesEar", row.optional_number(21));
  if (const auto source = row.optional_text(22)) face["eyesSource"] = *source;
  put_if_present(face, "bboxSrcW", row.optional_number(23));
  put_if_present(face, "bboxSrcH", row.optional_number(24));
  // landmarks5 is omitted both when the column is NULL and when its text does not parse.
  if (const auto text = row.optional_text_view(25)) {
    if (const auto points = library::parse_kps5_landmarks(*text)) {
      Json list = Json::array();
      for (const library::Kps5Point& p : *points) list.push_back(Json::array({f32_value(p.x), f32_value(p.y)}));
      face["landmarks5"] = std::move(list);
    }
  }
  return face;
}

}  // namespace

std::optional<std::array<float, 4>> parse_face_bbox(std::string_view text) {
  // With no callback and exceptions off, bad text yields a discarded value, which fails is_array.
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_array() || parsed.size() < 4) return std::nullopt;
  // Every element must be a number, including those past the fourth; "[1,2,3,4,\"x\"]" yields
  // none.
  for (const auto& v : parsed)
    if (!v.is_number()) return std::nullopt;
  std::array<float, 4> box{};
  for (std::size_t i = 0; i < 4; ++i) box[i] = narrow_to_f32(parsed[i].get<double>());
  return box;
}

db::DbResult<Json> load_photo_faces(const db::SharedDb& db, std::int64_t user_id, std::int64_t photo_id) {
  return db::with_conn(db, [&](db::Connection& conn) -> db::DbResult<Json> {
    Json faces = Json::array();
    db::DbStatus read = db::for_each_checked_row(conn, kFacesQuery, {photo_id, user_id},
                                                 [&](db::CheckedRow& row) { faces.push_back(face_json(row)); });
    if (!read) return read.error();
    return faces;
  });
}

Result<Json> list_photo_faces(const db::SharedDb& db, std::int64_t user_id, std::int64_t photo_id) {
  auto faces = load_photo_faces(db, user_id, photo_id);
  // The database error is converted to the command's Result error type.
  if (!faces) return faces.error().to_error();
  return std::move(faces).value();
}

}  // namespace lumvane::cull
