// create_album: a new album and its import job, then the import of its
// folder on threads of its own.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/result.h"
#include "db/shared_db.h"
#include "library/album_records.h"
#include "library/import/import_pipeline.h"

namespace lumvane::library {

inline constexpr const char* kAlbumNameRequired = "Album name is required";
inline constexpr const char* kFolderPathRequired = "Folder path is required";

// Trims the name and the folder (Unicode white space; the name is checked
// first), inserts the album ('importing') and its 'pending' import job in one
// transaction, opens the album's process log with a "created" record, and
// starts the import without waiting for it. The photography type is stored
// as sent; the folder is not looked at here. When the import cannot start,
// the job ends 'failed' and the album 'error', and its text is the answer.
// Errors: kAlbumNameRequired, kFolderPathRequired, the catalogue error's
// text, or the import's start error.
Result<CreateAlbumResponse> create_album(const db::SharedDb& db, const ImportServices& import,
                                         const std::filesystem::path& previews_root,
                                         const CreateAlbumRequest& request, std::int64_t user_id);

}  // namespace lumvane::library
