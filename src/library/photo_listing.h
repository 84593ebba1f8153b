// list_photos: a page of an album's photos as photo records, with capture
// metadata, the warning and face flags and the view preview found on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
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
ListPhotosRequest read_list_photos_request(const nlohmann::json& v);

// Page size and offset as list_photos uses them: a given limit is clamped to
// 1..=100000, a missing one is 500; a given positive offset is kept, else 0.
inline constexpr std::int64_t kDefaultPhotoPageSize = 500;
inline constexpr std::int64_t kMaxPhotoPageSize = 100'000;
std::int64_t normalised_photo_limit(std::optional<std::int64_t> limit);
std::int64_t normalised_photo_offset(std::optional<std::int64_t> offset);

// The command body, answering the JSON text of the photo records: paging
// normalised, the album must be `user_id`'s (a foreign or missing album
// lists as empty), and each photo whose view preview exists under
// `previews_root` carries its path. The album's preview folder is read once,
// before the catalogue lock is taken; the text is written as the rows are
// read, so a whole album never exists twice in memory. Texts that are not
// valid UTF-8 are written with U+FFFD in place of the bad bytes. Errors: the
// catalogue error's text; no partial list.
Result<std::string> list_photos(const db::SharedDb& db, const std::filesystem::path& previews_root,
                                std::int64_t user_id, const ListPhotosRequest& request);

// One page of the album's photos as the JSON text of their records, in
// ascending id order, filtered by exact status when one is given; no view
// preview paths. The caller has checked the album's owner and its own paging
// values. Takes the catalogue lock for the one query. Errors: DbError.
db::DbResult<std::string> query_album_photos(const db::SharedDb& db, const std::optional<std::string>& status,
                                             std::int64_t album_id, std::int64_t limit, std::int64_t offset);

}  // namespace lumvane::library
