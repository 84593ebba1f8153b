#include "library/metadata_backfill.h"

#include <optional>
#include <string>
#include <vector>

#include "library/photo_metadata_extract.h"
#include "library/photo_metadata_store.h"

namespace lumvane::library {

namespace {

// The owner's condition sits in the select, so another user's album reads as
// one without indexed photos.
constexpr const char* kSelectIndexedPhotos = R"(SELECT photos.id, photos.file_path, photos.format FROM photos
      JOIN albums ON albums.id = photos.album_id
      WHERE photos.album_id = ?1 AND albums.user_id = ?2 AND photos.status = 'indexed'
      ORDER BY photos.id ASC)";

struct IndexedPhoto {
  std::int64_t id = 0;
  std::string file_path;
  std::optional<std::string> format;
};

}  // namespace

nlohmann::ordered_json to_json(const MetadataBackfillResult& result) {
  return {{"updated", result.updated}, {"scanned", result.scanned}};
}

Result<MetadataBackfillResult> backfill_album_photo_metadata(const db::SharedDb& db, std::int64_t user_id,
                                                             std::int64_t album_id) {
  auto photos = with_conn(db, [&](db::Connection& conn) {
    return conn.query_rows(kSelectIndexedPhotos, {album_id, user_id}, [](const db::Row& row) {
      return IndexedPhoto{row.int64(0), row.text(1), row.optional_text(2)};
    });
  });
  if (!photos) return photos.error().to_error();

  MetadataBackfillResult result;
  result.scanned = photos->size();
  for (const IndexedPhoto& photo : *photos) {
    // Extraction reads the file with no lock held.
    const PhotoMetadata metadata = extract_photo_metadata(photo.file_path, photo.format.value_or(""), nullptr).metadata;
    // Nothing read (a file gone or unreadable): the stored row stays as it is.
    if (metadata.is_empty()) continue;
    auto changed = with_conn(db, [&](db::Connection& conn) { return upsert_photo_metadata(conn, photo.id, metadata); });
    if (!changed) return changed.error().to_error();
    if (*changed) ++result.updated;
  }
  return result;
}

}  // namespace lumvane::library
