// The album command bodies that read and delete: list_albums, get_album and
// the deletion of albums with their preview folders. Every body takes the
// signed-in user's id and acts only on that user's albums.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "db/shared_db.h"
#include "library/album_records.h"
#include "thumbnails/preview_workers.h"

namespace lumvane::library {

// The user's albums, newest first. An album whose first photo (lowest id)
// has a view preview on disk shows that file as its cover; the files are
// probed after the catalogue lock is released. When the cover files cannot
// be read the query's covers stay. Errors: the catalogue error's text.
Result<std::vector<AlbumDto>> list_albums(const db::SharedDb& db, const std::filesystem::path& previews_root,
                                          std::int64_t user_id);

// The user's album with the query's cover (thumbnail, else the photo file).
// A missing and a foreign album give "sqlite: Query returned no rows".
Result<AlbumDto> get_album(const db::SharedDb& db, std::int64_t user_id, std::int64_t album_id);

// The array the front-end reads.
nlohmann::ordered_json to_json(const std::vector<AlbumDto>& albums);

// What a deletion acts on besides the catalogue.
struct AlbumPreviewWork {
  const thumbnails::ThumbnailWorkers& thumbnails;
  const thumbnails::LoupeWorkers& loupe;
  std::filesystem::path previews_root;
};

// Deletes those of `album_ids` that are `user_id`'s in one transaction
// (their jobs, photos and everything else cascade), then, for each album
// deleted, drops its waiting preview jobs and removes its preview folder.
// Returns the deleted ids. On a catalogue failure nothing is deleted and no
// folder removed. The caller has stopped the albums' running work first.
Result<std::vector<std::int64_t>> delete_albums_with_previews(const db::SharedDb& db, const AlbumPreviewWork& previews,
                                                              std::int64_t user_id,
                                                              std::span<const std::int64_t> album_ids);

}  // namespace lumvane::library
