// list_photos: a page of an album's photos as PhotoDto, with capture
// metadata, the warning and face flags and the view preview found on disk.
#pragma once

#include <any>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "db/checked_row.h"
#include "db/shared_db.h"

namespace lumvane::library {

struct ListPhotosRequest {
  std::int64_t album_id = 0;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
  std::optional<std::string> status;
};

// Reads a ListPhotosRequest from an object or an array of its four fields;
// null and a missing key mean the same for the optional three. Throws
// base::JsonReadError naming "struct ListPhotosRequest".
std::any read_list_photos_request(const nlohmann::json& v);

struct PhotoDto {
  std::int64_t id = 0;
  std::int64_t album_id = 0;
  std::string file_path;
  std::string file_name;
  std::int64_t file_size = 0;
  std::optional<std::string> format;
  std::string status;
  std::optional<std::string> preview_path;
  std::optional<std::string> crop_view_path;  // the key is left out when empty
  std::optional<std::string> indexed_at;
  std::optional<std::string> capture_time;
  std::optional<std::string> camera_make;
  std::optional<std::string> camera_model;
  std::optional<std::string> camera_serial;
  std::optional<std::string> lens;
  std::optional<std::string> lens_serial;
  std::optional<std::string> photographer;
  std::optional<std::int64_t> orientation;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::optional<std::int64_t> iso;
  std::optional<double> aperture;
  std::optional<std::string> shutter_speed;
  std::optional<double> focal_length;
  bool has_warning = false;
  bool has_faces = false;
  std::optional<std::string> composition;
};

// Keys in declaration order; empty optionals are null, except cropViewPath,
// which is left out. aperture and focalLength are always floating-point.
nlohmann::ordered_json to_json(const PhotoDto& photo);

// The 26 columns of the photo query by position; cropViewPath stays empty.
PhotoDto map_photo_row(db::CheckedRow& row);

// Page size and offset as list_photos uses them: a given limit is clamped to
// 1..=100000, a missing one is 500; a given positive offset is kept, else 0.
inline constexpr std::int64_t kDefaultPhotoPageSize = 500;
inline constexpr std::int64_t kMaxPhotoPageSize = 100'000;
std::int64_t normalised_photo_limit(std::optional<std::int64_t> limit);
std::int64_t normalised_photo_offset(std::optional<std::int64_t> offset);

// One page of the album's photos in ascending id order, filtered by exact
// status when one is given; no view-preview paths. The caller has checked
// the album's owner and its own paging values. Thread-safe.
db::DbResult<std::vector<PhotoDto>> query_album_photos(const db::SharedDb& db,
                                                       const std::optional<std::string>& status,
                                                       std::int64_t album_id, std::int64_t limit,
                                                       std::int64_t offset);

// The command body, answering the JSON text of the PhotoDto array: paging
// normalised, the album must be `user_id`'s (a foreign or missing album
// lists as empty), and each photo whose view preview exists under
// `previews_root` carries its path. The album's preview folder is read once,
// before the catalogue lock is taken; the text is written as the rows are
// read, so a whole album never exists twice in memory. Texts that are not
// valid UTF-8 are written with U+FFFD in place of the bad bytes. Errors: the
// catalogue error's text; no partial list.
Result<std::string> list_photos(const db::SharedDb& db, const std::filesystem::path& previews_root,
                                std::int64_t user_id, const ListPhotosRequest& request);

}  // namespace lumvane::library
