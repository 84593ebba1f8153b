#include "library/photo_listing.h"

#include <algorithm>
#include <system_error>

#include "base/json_reader.h"
#include "base/utf8.h"
#include "library/photo_access.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::library {

namespace {

constexpr std::string_view kPhotoQueryHead =
    "SELECT p.id, p.album_id, p.file_path, p.file_name, p.file_size, p.format, p.status, p.preview_path, "
    "p.indexed_at, m.capture_time, m.camera_make, m.camera_model, m.camera_serial, m.lens, m.lens_serial, "
    "m.photographer, m.orientation, m.width, m.height, m.iso, m.aperture, m.shutter_speed, m.focal_length, "
    "CASE WHEN COALESCE(q.is_corrupted, 0) != 0 OR COALESCE(q.is_blurry, 0) != 0 "
    "OR COALESCE(q.is_extreme_exposure, 0) != 0 OR COALESCE(q.is_black, 0) != 0 "
    "OR COALESCE(q.is_white, 0) != 0 THEN 1 ELSE 0 END AS has_warning, "
    "CASE WHEN EXISTS (SELECT 1 FROM photo_faces f WHERE f.photo_id = p.id) THEN 1 ELSE 0 END AS has_faces, "
    "p.composition "
    "FROM photos p "
    "LEFT JOIN photo_metadata m ON m.photo_id = p.id "
    "LEFT JOIN photo_quality q ON q.photo_id = p.id ";

const std::string& photo_query(bool with_status) {
  static const std::string all = std::string(kPhotoQueryHead) +
                                 "WHERE p.album_id = ?1 ORDER BY p.id ASC LIMIT ?2 OFFSET ?3";
  static const std::string by_status = std::string(kPhotoQueryHead) +
                                       "WHERE p.album_id = ?1 AND p.status = ?2 ORDER BY p.id ASC LIMIT ?3 OFFSET ?4";
  return with_status ? by_status : all;
}

db::DbResult<std::vector<PhotoDto>> run_photo_query(db::Connection& conn, const std::optional<std::string>& status,
                                                    std::int64_t album_id, std::int64_t limit, std::int64_t offset) {
  if (status) {
    return db::query_checked_rows(conn, photo_query(true), {album_id, *status, limit, offset}, map_photo_row);
  }
  return db::query_checked_rows(conn, photo_query(false), {album_id, limit, offset}, map_photo_row);
}

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::any read_list_photos_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "ListPhotosRequest", {"albumId", "limit", "offset", "status"});
  ListPhotosRequest request;
  request.album_id = base::read_i64(fields.required("albumId"));
  if (const nlohmann::json* limit = fields.optional("limit")) request.limit = base::read_i64(*limit);
  if (const nlohmann::json* offset = fields.optional("offset")) request.offset = base::read_i64(*offset);
  request.status = fields.optional_text("status");
  return request;
}

nlohmann::ordered_json to_json(const PhotoDto& photo) {
  nlohmann::ordered_json out;
  out["id"] = photo.id;
  out["albumId"] = photo.album_id;
  out["filePath"] = photo.file_path;
  out["fileName"] = photo.file_name;
  out["fileSize"] = photo.file_size;
  out["format"] = or_null(photo.format);
  out["status"] = photo.status;
  out["previewPath"] = or_null(photo.preview_path);
  if (photo.crop_view_path) out["cropViewPath"] = *photo.crop_view_path;
  out["indexedAt"] = or_null(photo.indexed_at);
  out["captureTime"] = or_null(photo.capture_time);
  out["cameraMake"] = or_null(photo.camera_make);
  out["cameraModel"] = or_null(photo.camera_model);
  out["cameraSerial"] = or_null(photo.camera_serial);
  out["lens"] = or_null(photo.lens);
  out["lensSerial"] = or_null(photo.lens_serial);
  out["photographer"] = or_null(photo.photographer);
  out["orientation"] = or_null(photo.orientation);
  out["width"] = or_null(photo.width);
  out["height"] = or_null(photo.height);
  out["iso"] = or_null(photo.iso);
  out["aperture"] = or_null(photo.aperture);
  out["shutterSpeed"] = or_null(photo.shutter_speed);
  out["focalLength"] = or_null(photo.focal_length);
  out["hasWarning"] = photo.has_warning;
  out["hasFaces"] = photo.has_faces;
  out["composition"] = or_null(photo.composition);
  return out;
}

nlohmann::ordered_json to_json(const std::vector<PhotoDto>& photos) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  out.get_ref<nlohmann::ordered_json::array_t&>().reserve(photos.size());
  for (const PhotoDto& photo : photos) out.push_back(to_json(photo));
  return out;
}

PhotoDto map_photo_row(db::CheckedRow& row) {
  PhotoDto photo;
  photo.id = row.integer(0);
  photo.album_id = row.integer(1);
  photo.file_path = row.text(2);
  photo.file_name = row.text(3);
  photo.file_size = row.integer(4);
  photo.format = row.optional_text(5);
  photo.status = row.text(6);
  photo.preview_path = row.optional_text(7);
  photo.indexed_at = row.optional_text(8);
  photo.capture_time = row.optional_text(9);
  photo.camera_make = row.optional_text(10);
  photo.camera_model = row.optional_text(11);
  photo.camera_serial = row.optional_text(12);
  photo.lens = row.optional_text(13);
  photo.lens_serial = row.optional_text(14);
  photo.photographer = row.optional_text(15);
  photo.orientation = row.optional_integer(16);
  photo.width = row.optional_integer(17);
  photo.height = row.optional_integer(18);
  photo.iso = row.optional_integer(19);
  photo.aperture = row.optional_number(20);
  photo.shutter_speed = row.optional_text(21);
  photo.focal_length = row.optional_number(22);
  photo.has_warning = row.integer(23) != 0;
  photo.has_faces = row.integer(24) != 0;
  photo.composition = row.optional_text(25);
  return photo;
}

std::int64_t normalised_photo_limit(std::optional<std::int64_t> limit) {
  if (!limit) return kDefaultPhotoPageSize;
  return std::clamp<std::int64_t>(*limit, 1, kMaxPhotoPageSize);
}

std::int64_t normalised_photo_offset(std::optional<std::int64_t> offset) {
  return offset && *offset > 0 ? *offset : 0;
}

db::DbResult<std::vector<PhotoDto>> query_album_photos(const db::SharedDb& db,
                                                       const std::optional<std::string>& status,
                                                       std::int64_t album_id, std::int64_t limit,
                                                       std::int64_t offset) {
  return with_conn(db, [&](db::Connection& conn) { return run_photo_query(conn, status, album_id, limit, offset); });
}

Result<std::vector<PhotoDto>> list_photos(const db::SharedDb& db, const std::filesystem::path& previews_root,
                                          std::int64_t user_id, const ListPhotosRequest& request) {
  const std::int64_t limit = normalised_photo_limit(request.limit);
  const std::int64_t offset = normalised_photo_offset(request.offset);
  auto photos = with_conn(db, [&](db::Connection& conn) -> db::DbResult<std::vector<PhotoDto>> {
    if (db::DbStatus owned = require_user_album(conn, user_id, request.album_id); !owned) {
      if (owned.error().is_no_rows()) return std::vector<PhotoDto>();
      return owned.error();
    }
    return run_photo_query(conn, request.status, request.album_id, limit, offset);
  });
  if (!photos) return photos.error().to_error();

  for (PhotoDto& photo : *photos) {
    const std::filesystem::path view = thumbnails::preview_view_path(previews_root, photo.album_id, photo.file_path);
    std::error_code ec;
    if (std::filesystem::is_regular_file(view, ec)) photo.crop_view_path = base::to_utf8_lossy(view.string());
  }
  return std::move(photos).value();
}

}  // namespace lumvane::library
