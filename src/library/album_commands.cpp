/*
 * Runs the album read and delete commands on top of the album store. list_albums loads the user's
 * albums, then in a second query the file of each album's lowest-id photo, and swaps in that
 * file's view preview when it sits on disk. get_album passes load_album's result through.
 * delete_albums_with_previews deletes the rows first and only then retires preview work, and only
 * for the ids the catalogue actually removed.
 */
#include "library/album_commands.h"

#include <system_error>

#include "base/utf8.h"
#include "library/album_store.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::library {

Result<std::vector<AlbumDto>> list_albums(const db::SharedDb& db, const std::filesystem::path& previews_root,
                                          std::int64_t user_id) {
  auto albums = load_user_albums(db, user_id);
  if (!albums) return albums.error().to_error();
  auto covers = load_album_cover_files(db, user_id);
  // A failed cover query is not an error: the albums go back with the covers the album query gave.
  if (!covers) return std::move(albums).value();

  for (AlbumDto& album : *albums) {
    auto first = covers->find(album.id);
    if (first == covers->end()) continue;
    const std::filesystem::path view = thumbnails::preview_view_path(previews_root, album.id, first->second);
    std::error_code ec;
    // A probe failure sets ec and returns false, so the query's cover stays in place.
    if (std::filesystem::is_regular_file(view, ec)) album.cover_path = base::to_utf8_lossy(view.string());
  }
  return std::move(albums).value();
}

Result<AlbumDto> get_album(const db::SharedDb& db, std::int64_t user_id, std::int64_t album_id) {
  return load_album(db, album_id, user_id).to_result();
}

nlohmann::ordered_json to_json(const std::vector<AlbumDto>& albums) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const AlbumDto& album : albums) out.push_back(to_json(album));
  return out;
}

Result<std::vector<std::int64_t>> delete_albums_with_previews(const db::SharedDb& db, const AlbumPreviewWork& previews,
                                                              std::int64_t user_id,
                                                              std::span<const std::int64_t> album_ids) {
  auto deleted = delete_user_albums(db, album_ids, user_id);
  if (!deleted) return deleted.error().to_error();
  for (std::int64_t album_id : *deleted) {
    thumbnails::retire_album_preview_work(previews.thumbnails, previews.loupe, previews.previews_root, album_id);
  }
  return std::move(deleted).value();
}

}  // namespace lumvane::library
