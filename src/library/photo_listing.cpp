#include "library/photo_listing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <unordered_set>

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

// One row of the photo query as read, its texts borrowed from the statement:
// valid until the next row is stepped.
struct PhotoRow {
  std::int64_t id = 0;
  std::int64_t album_id = 0;
  std::string_view file_path;
  std::string_view file_name;
  std::int64_t file_size = 0;
  std::optional<std::string_view> format;
  std::string_view status;
  std::optional<std::string_view> preview_path;
  std::optional<std::string_view> indexed_at;
  std::optional<std::string_view> capture_time;
  std::optional<std::string_view> camera_make;
  std::optional<std::string_view> camera_model;
  std::optional<std::string_view> camera_serial;
  std::optional<std::string_view> lens;
  std::optional<std::string_view> lens_serial;
  std::optional<std::string_view> photographer;
  std::optional<std::int64_t> orientation;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::optional<std::int64_t> iso;
  std::optional<double> aperture;
  std::optional<std::string_view> shutter_speed;
  std::optional<double> focal_length;
  bool has_warning = false;
  bool has_faces = false;
  std::optional<std::string_view> composition;
};

PhotoRow read_photo_row(db::CheckedRow& row) {
  PhotoRow photo;
  photo.id = row.integer(0);
  photo.album_id = row.integer(1);
  photo.file_path = row.text_view(2);
  photo.file_name = row.text_view(3);
  photo.file_size = row.integer(4);
  photo.format = row.optional_text_view(5);
  photo.status = row.text_view(6);
  photo.preview_path = row.optional_text_view(7);
  photo.indexed_at = row.optional_text_view(8);
  photo.capture_time = row.optional_text_view(9);
  photo.camera_make = row.optional_text_view(10);
  photo.camera_model = row.optional_text_view(11);
  photo.camera_serial = row.optional_text_view(12);
  photo.lens = row.optional_text_view(13);
  photo.lens_serial = row.optional_text_view(14);
  photo.photographer = row.optional_text_view(15);
  photo.orientation = row.optional_integer(16);
  photo.width = row.optional_integer(17);
  photo.height = row.optional_integer(18);
  photo.iso = row.optional_integer(19);
  photo.aperture = row.optional_number(20);
  photo.shutter_speed = row.optional_text_view(21);
  photo.focal_length = row.optional_number(22);
  photo.has_warning = row.integer(23) != 0;
  photo.has_faces = row.integer(24) != 0;
  photo.composition = row.optional_text_view(25);
  return photo;
}

std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

// Hands each row of the page to visit(const PhotoRow&) as it is read.
template <class Visit>
db::DbStatus for_each_album_photo(db::Connection& conn, const std::optional<std::string>& status,
                                  std::int64_t album_id, std::int64_t limit, std::int64_t offset, Visit&& visit) {
  auto each = [&](db::CheckedRow& row) {
    const PhotoRow photo = read_photo_row(row);
    // A column of the wrong class ends the query; write nothing of its row.
    if (!row.error()) visit(photo);
  };
  if (status) return db::for_each_checked_row(conn, photo_query(true), {album_id, *status, limit, offset}, each);
  return db::for_each_checked_row(conn, photo_query(false), {album_id, limit, offset}, each);
}

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// About what one photo takes as JSON text with every field set.
constexpr std::size_t kPhotoJsonBytesHint = 700;

// Plain runs are copied whole; only the characters JSON escapes are written
// one by one.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

void append_text(std::string& out, std::string_view text) {
  if (base::is_valid_utf8(text)) {
    append_escaped(out, text);
  } else {
    append_escaped(out, base::to_utf8_lossy(text));
  }
}

void append_optional_text(std::string& out, const std::optional<std::string_view>& text) {
  if (text) {
    append_text(out, *text);
  } else {
    out += "null";
  }
}

void append_integer(std::string& out, std::int64_t v) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void append_integer(std::string& out, const std::optional<std::int64_t>& v) {
  if (v) {
    append_integer(out, *v);
  } else {
    out += "null";
  }
}

// As the JSON library writes a double: the shortest plain digits with ".0"
// after a whole number; values it writes in exponent form go through it.
void append_number(std::string& out, const std::optional<double>& v) {
  if (!v) {
    out += "null";
    return;
  }
  const double a = std::fabs(*v);
  if (a != 0.0 && (a < 1e-4 || a >= 1e15 || !std::isfinite(a))) {
    out += nlohmann::json(*v).dump();
    return;
  }
  char buf[48];
  char* end = std::to_chars(buf, buf + sizeof buf, *v, std::chars_format::fixed).ptr;
  out.append(buf, end);
  if (std::string_view(buf, static_cast<std::size_t>(end - buf)).find('.') == std::string_view::npos) out += ".0";
}

void append_photo(std::string& out, const PhotoRow& p, std::optional<std::string_view> crop_view_path) {
  out += "{\"id\":";
  append_integer(out, p.id);
  out += ",\"albumId\":";
  append_integer(out, p.album_id);
  out += ",\"filePath\":";
  append_text(out, p.file_path);
  out += ",\"fileName\":";
  append_text(out, p.file_name);
  out += ",\"fileSize\":";
  append_integer(out, p.file_size);
  out += ",\"format\":";
  append_optional_text(out, p.format);
  out += ",\"status\":";
  append_text(out, p.status);
  out += ",\"previewPath\":";
  append_optional_text(out, p.preview_path);
  if (crop_view_path) {
    out += ",\"cropViewPath\":";
    append_text(out, *crop_view_path);
  }
  out += ",\"indexedAt\":";
  append_optional_text(out, p.indexed_at);
  out += ",\"captureTime\":";
  append_optional_text(out, p.capture_time);
  out += ",\"cameraMake\":";
  append_optional_text(out, p.camera_make);
  out += ",\"cameraModel\":";
  append_optional_text(out, p.camera_model);
  out += ",\"cameraSerial\":";
  append_optional_text(out, p.camera_serial);
  out += ",\"lens\":";
  append_optional_text(out, p.lens);
  out += ",\"lensSerial\":";
  append_optional_text(out, p.lens_serial);
  out += ",\"photographer\":";
  append_optional_text(out, p.photographer);
  out += ",\"orientation\":";
  append_integer(out, p.orientation);
  out += ",\"width\":";
  append_integer(out, p.width);
  out += ",\"height\":";
  append_integer(out, p.height);
  out += ",\"iso\":";
  append_integer(out, p.iso);
  out += ",\"aperture\":";
  append_number(out, p.aperture);
  out += ",\"shutterSpeed\":";
  append_optional_text(out, p.shutter_speed);
  out += ",\"focalLength\":";
  append_number(out, p.focal_length);
  out += p.has_warning ? ",\"hasWarning\":true" : ",\"hasWarning\":false";
  out += p.has_faces ? ",\"hasFaces\":true" : ",\"hasFaces\":false";
  out += ",\"composition\":";
  append_optional_text(out, p.composition);
  out.push_back('}');
}

// The names of the regular files (symbolic links followed) in the album's
// preview folder that are view previews. One read of the folder costs far
// less than one look-up per photo of a large album.
std::unordered_set<std::string> view_preview_names(const std::filesystem::path& album_dir) {
  std::unordered_set<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(album_dir, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.ends_with("_view.jpg")) continue;
    std::error_code type_ec;
    if (it->is_regular_file(type_ec)) names.insert(std::move(name));
  }
  return names;
}

PhotoDto to_dto(const PhotoRow& r) {
  PhotoDto photo;
  photo.id = r.id;
  photo.album_id = r.album_id;
  photo.file_path = r.file_path;
  photo.file_name = r.file_name;
  photo.file_size = r.file_size;
  photo.format = owned(r.format);
  photo.status = r.status;
  photo.preview_path = owned(r.preview_path);
  photo.indexed_at = owned(r.indexed_at);
  photo.capture_time = owned(r.capture_time);
  photo.camera_make = owned(r.camera_make);
  photo.camera_model = owned(r.camera_model);
  photo.camera_serial = owned(r.camera_serial);
  photo.lens = owned(r.lens);
  photo.lens_serial = owned(r.lens_serial);
  photo.photographer = owned(r.photographer);
  photo.orientation = r.orientation;
  photo.width = r.width;
  photo.height = r.height;
  photo.iso = r.iso;
  photo.aperture = r.aperture;
  photo.shutter_speed = owned(r.shutter_speed);
  photo.focal_length = r.focal_length;
  photo.has_warning = r.has_warning;
  photo.has_faces = r.has_faces;
  photo.composition = owned(r.composition);
  return photo;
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

PhotoDto map_photo_row(db::CheckedRow& row) { return to_dto(read_photo_row(row)); }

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
  return with_conn(db, [&](db::Connection& conn) -> db::DbResult<std::vector<PhotoDto>> {
    std::vector<PhotoDto> photos;
    db::DbStatus done = for_each_album_photo(conn, status, album_id, limit, offset,
                                             [&](const PhotoRow& photo) { photos.push_back(to_dto(photo)); });
    if (!done) return done.error();
    return photos;
  });
}

Result<std::string> list_photos(const db::SharedDb& db, const std::filesystem::path& previews_root,
                                std::int64_t user_id, const ListPhotosRequest& request) {
  const std::int64_t limit = normalised_photo_limit(request.limit);
  const std::int64_t offset = normalised_photo_offset(request.offset);
  const std::filesystem::path album_dir = thumbnails::album_preview_dir(previews_root, request.album_id);
  const std::unordered_set<std::string> views = view_preview_names(album_dir);
  // The album folder with its separator, as each found view path begins;
  // the file names after it are plain hex.
  const std::string view_dir_text = base::to_utf8_lossy((album_dir / "").string());

  std::string text;
  // Address space only: pages are touched as the text grows.
  text.reserve(static_cast<std::size_t>(limit) * kPhotoJsonBytesHint + 2);
  text.push_back('[');
  std::string view_path;
  db::DbStatus done = with_conn(db, [&](db::Connection& conn) -> db::DbStatus {
    if (db::DbStatus owned = require_user_album(conn, user_id, request.album_id); !owned) {
      if (owned.error().is_no_rows()) return db::DbStatus::ok();
      return owned;
    }
    return for_each_album_photo(conn, request.status, request.album_id, limit, offset, [&](const PhotoRow& photo) {
      std::optional<std::string_view> crop_view_path;
      if (!views.empty()) {
        const std::string name = thumbnails::preview_view_name(photo.file_path);
        if (views.contains(name)) crop_view_path = view_path.assign(view_dir_text).append(name);
      }
      if (text.size() > 1) text.push_back(',');
      append_photo(text, photo, crop_view_path);
    });
  });
  if (!done) return done.error().to_error();
  text.push_back(']');
  return text;
}

}  // namespace lumvane::library
