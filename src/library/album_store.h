// The catalogue operations of albums: creation with the import job, reads as
// AlbumDto, cover files and deletion. Each locks the shared connection once.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "db/db_error.h"
#include "db/shared_db.h"
#include "library/album_records.h"

namespace lumvane::library {

// What the album row stores; texts as given (the caller trims).
struct NewAlbum {
  std::int64_t user_id = 0;
  std::string name;
  std::string root_path;
  std::string photography_type;
  bool include_subfolders = true;
  bool generate_previews = true;
};

// Inserts the album ('importing') and its import job ('pending', counters 0)
// in one transaction, so a failed job insert leaves no album behind.
db::DbResult<CreateAlbumResponse> insert_album_with_import_job(const db::SharedDb& db, const NewAlbum& album);

// Ends an import that never started: the job 'failed' with `message`, the
// album 'error'. One transaction.
db::DbStatus fail_album_import(const db::SharedDb& db, std::int64_t album_id, std::int64_t job_id,
                               const std::string& message);

// The album when it is `user_id`'s; the no-rows error for a missing album and
// for another user's alike. coverPath is the query's (preview, else file).
db::DbResult<AlbumDto> load_album(const db::SharedDb& db, std::int64_t album_id, std::int64_t user_id);

// The user's albums, newest created first (ties: newest id first).
db::DbResult<std::vector<AlbumDto>> load_user_albums(const db::SharedDb& db, std::int64_t user_id);

// For each album of the user that has photos: the file path of its
// lowest-id photo, whatever that photo's status.
db::DbResult<std::map<std::int64_t, std::string>> load_album_cover_files(const db::SharedDb& db,
                                                                         std::int64_t user_id);

// Those of `album_ids` that are `user_id`'s, in the order given, once each.
db::DbResult<std::vector<std::int64_t>> user_album_ids(const db::SharedDb& db, std::int64_t user_id,
                                                       std::span<const std::int64_t> album_ids);

// Deletes each of `album_ids` that is `user_id`'s, all in one transaction
// (rows of other users and unknown ids are untouched), and returns the ids
// whose row it deleted. On a failure nothing is deleted.
db::DbResult<std::vector<std::int64_t>> delete_user_albums(const db::SharedDb& db,
                                                           std::span<const std::int64_t> album_ids,
                                                           std::int64_t user_id);

}  // namespace lumvane::library
