#include "library/photo_listing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <unordered_set>

#include "base/json_reader.h"
#include "base/utf8.h"
#include "db/checked_row.h"
#include "library/photo_access.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::library {

namespace {

// How a field of the photo record is read from its column and written.
enum class FieldType { Integer, OptionalInteger, Text, OptionalText, OptionalNumber, Flag, ViewPath };

struct PhotoField {
  std::string_view key;     // the JSON key
  std::string_view column;  // its SELECT expression; none for the view path, found on disk
  FieldType type;
};

// The photo record, in the order of its keys. The columns are selected in
// the same order, the view path taking none.
constexpr PhotoField kPhotoFields[] = {
    {"id", "p.id", FieldType::Integer},
    {"albumId", "p.album_id", FieldType::Integer},
    {"filePath", "p.file_path", FieldType::Text},
    {"fileName", "p.file_name", FieldType::Text},
    {"fileSize", "p.file_size", FieldType::Integer},
    {"format", "p.format", FieldType::OptionalText},
    {"status", "p.status", FieldType::Text},
    {"previewPath", "p.preview_path", FieldType::OptionalText},
    {"cropViewPath", "", FieldType::ViewPath},  // the key is left out when there is none
    {"indexedAt", "p.indexed_at", FieldType::OptionalText},
    {"captureTime", "m.capture_time", FieldType::OptionalText},
    {"cameraMake", "m.camera_make", FieldType::OptionalText},
    {"cameraModel", "m.camera_model", FieldType::OptionalText},
    {"cameraSerial", "m.camera_serial", FieldType::OptionalText},
    {"lens", "m.lens", FieldType::OptionalText},
    {"lensSerial", "m.lens_serial", FieldType::OptionalText},
    {"photographer", "m.photographer", FieldType::OptionalText},
    {"orientation", "m.orientation", FieldType::OptionalInteger},
    {"width", "m.width", FieldType::OptionalInteger},
    {"height", "m.height", FieldType::OptionalInteger},
    {"iso", "m.iso", FieldType::OptionalInteger},
    {"aperture", "m.aperture", FieldType::OptionalNumber},  // always written with a fraction
    {"shutterSpeed", "m.shutter_speed", FieldType::OptionalText},
    {"focalLength", "m.focal_length", FieldType::OptionalNumber},
    {"hasWarning",
     "CASE WHEN COALESCE(q.is_corrupted, 0) != 0 OR COALESCE(q.is_blurry, 0) != 0 "
     "OR COALESCE(q.is_extreme_exposure, 0) != 0 OR COALESCE(q.is_black, 0) != 0 "
     "OR COALESCE(q.is_white, 0) != 0 THEN 1 ELSE 0 END AS has_warning",
     FieldType::Flag},
    {"hasFaces", "CASE WHEN EXISTS (SELECT 1 FROM photo_faces f WHERE f.photo_id = p.id) THEN 1 ELSE 0 END AS has_faces",
     FieldType::Flag},
    {"composition", "p.composition", FieldType::OptionalText},
};
constexpr std::size_t kPhotoFieldCount = std::size(kPhotoFields);

constexpr std::size_t field_index(std::string_view key) {
  for (std::size_t i = 0; i < kPhotoFieldCount; ++i)
    if (kPhotoFields[i].key == key) return i;
  throw "no such photo field";
}
constexpr std::size_t kFilePathField = field_index("filePath");

const std::string& photo_query(bool with_status) {
  static const std::string head = [] {
    std::string sql = "SELECT ";
    for (const PhotoField& f : kPhotoFields) {
      if (f.column.empty()) continue;
      if (sql.size() > 7) sql += ", ";
      sql += f.column;
    }
    return sql +
           " FROM photos p LEFT JOIN photo_metadata m ON m.photo_id = p.id "
           "LEFT JOIN photo_quality q ON q.photo_id = p.id ";
  }();
  static const std::string all = head + "WHERE p.album_id = ?1 ORDER BY p.id ASC LIMIT ?2 OFFSET ?3";
  static const std::string by_status =
      head + "WHERE p.album_id = ?1 AND p.status = ?2 ORDER BY p.id ASC LIMIT ?3 OFFSET ?4";
  return with_status ? by_status : all;
}

// One field's value as read: null, or the member its type uses.
struct PhotoCell {
  bool is_null = false;
  std::int64_t integer = 0;  // Integer, OptionalInteger, Flag (0 or 1)
  double number = 0;
  std::string_view text;  // borrowed from the statement
};

// One row of the photo query, a cell per field: valid until the next row is
// stepped.
using PhotoRow = std::array<PhotoCell, kPhotoFieldCount>;

PhotoRow read_photo_row(db::CheckedRow& row) {
  PhotoRow photo;
  int col = 0;
  for (std::size_t i = 0; i < kPhotoFieldCount; ++i) {
    PhotoCell& cell = photo[i];
    switch (kPhotoFields[i].type) {
      case FieldType::Integer: cell.integer = row.integer(col); break;
      case FieldType::Flag: cell.integer = row.integer(col) != 0; break;
      case FieldType::Text: cell.text = row.text_view(col); break;
      case FieldType::OptionalInteger: {
        const auto v = row.optional_integer(col);
        cell.is_null = !v;
        cell.integer = v.value_or(0);
        break;
      }
      case FieldType::OptionalText: {
        const auto v = row.optional_text_view(col);
        cell.is_null = !v;
        cell.text = v.value_or(std::string_view());
        break;
      }
      case FieldType::OptionalNumber: {
        const auto v = row.optional_number(col);
        cell.is_null = !v;
        cell.number = v.value_or(0.0);
        break;
      }
      case FieldType::ViewPath: continue;  // no column
    }
    ++col;
  }
  return photo;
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

void append_integer(std::string& out, std::int64_t v) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// As the JSON library writes a double: the shortest plain digits with ".0"
// after a whole number; values it writes in exponent form go through it.
void append_number(std::string& out, double v) {
  const double a = std::fabs(v);
  if (a != 0.0 && (a < 1e-4 || a >= 1e15 || !std::isfinite(a))) {
    out += nlohmann::json(v).dump();
    return;
  }
  char buf[48];
  char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr;
  out.append(buf, end);
  if (std::string_view(buf, static_cast<std::size_t>(end - buf)).find('.') == std::string_view::npos) out += ".0";
}

// {"key":value,...} in field order; the view path only when there is one.
void append_photo(std::string& out, const PhotoRow& p, std::optional<std::string_view> crop_view_path) {
  char separator = '{';
  for (std::size_t i = 0; i < kPhotoFieldCount; ++i) {
    const PhotoField& field = kPhotoFields[i];
    if (field.type == FieldType::ViewPath && !crop_view_path) continue;
    out.push_back(separator);
    separator = ',';
    out.push_back('"');
    out.append(field.key);
    out.append("\":");
    const PhotoCell& cell = p[i];
    if (cell.is_null) {
      out += "null";
      continue;
    }
    switch (field.type) {
      case FieldType::Integer:
      case FieldType::OptionalInteger: append_integer(out, cell.integer); break;
      case FieldType::Text:
      case FieldType::OptionalText: append_text(out, cell.text); break;
      case FieldType::OptionalNumber: append_number(out, cell.number); break;
      case FieldType::Flag: out += cell.integer ? "true" : "false"; break;
      case FieldType::ViewPath: append_text(out, *crop_view_path); break;
    }
  }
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

}  // namespace

ListPhotosRequest read_list_photos_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "ListPhotosRequest", {"albumId", "limit", "offset", "status"});
  ListPhotosRequest request;
  request.album_id = base::read_i64(fields.required("albumId"));
  if (const nlohmann::json* limit = fields.optional("limit")) request.limit = base::read_i64(*limit);
  if (const nlohmann::json* offset = fields.optional("offset")) request.offset = base::read_i64(*offset);
  request.status = fields.optional_text("status");
  return request;
}

std::int64_t normalised_photo_limit(std::optional<std::int64_t> limit) {
  if (!limit) return kDefaultPhotoPageSize;
  return std::clamp<std::int64_t>(*limit, 1, kMaxPhotoPageSize);
}

std::int64_t normalised_photo_offset(std::optional<std::int64_t> offset) {
  return offset && *offset > 0 ? *offset : 0;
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
        const std::string name = thumbnails::preview_view_name(photo[kFilePathField].text);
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

db::DbResult<std::string> query_album_photos(const db::SharedDb& db, const std::optional<std::string>& status,
                                             std::int64_t album_id, std::int64_t limit, std::int64_t offset) {
  std::string text;
  text.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 0, kMaxPhotoPageSize)) * kPhotoJsonBytesHint +
               2);
  text.push_back('[');
  db::DbStatus done = with_conn(db, [&](db::Connection& conn) {
    return for_each_album_photo(conn, status, album_id, limit, offset, [&](const PhotoRow& photo) {
      if (text.size() > 1) text.push_back(',');
      append_photo(text, photo, std::nullopt);
    });
  });
  if (!done) return done.error();
  text.push_back(']');
  return text;
}

}  // namespace lumvane::library
