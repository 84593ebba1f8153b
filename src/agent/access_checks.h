// The checks every agent tool makes before it reads or changes a user's
// data: a signed-in user, and that the album it touches is that user's. A
// missing album and another user's album answer alike ("album not found").
// Each lookup holds the catalogue lock for its one statement only, so a
// check and the work after it are separate steps. No check changes anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/tool_error.h"
#include "db/db_error.h"

namespace lumvane::auth {
struct SignInState;
}
namespace lumvane::db {
class SharedDb;
}

namespace lumvane::agent {

// The signed-in user's id. A sign-in failure whose text says "Not
// authenticated", "expired" or "refresh" is "unauthenticated"; any other
// ("Auth session lock poisoned") is "internal_error" with its text.
ToolValue<std::int64_t> require_agent_user(auth::SignInState& sign_in);

// Success when the album is the user's; "album not found" when it is
// missing or another user's; a catalogue failure as db_error_to_tool_error.
ToolStatus require_album_owner(const db::SharedDb& db, std::int64_t user_id, std::int64_t album_id);

// The album of a photo by its stored path (compared byte for byte), of a
// photo, and of a cull run; none when there is no such row.
db::DbResult<std::optional<std::int64_t>> album_of_photo_path(const db::SharedDb& db, const std::string& path);
db::DbResult<std::optional<std::int64_t>> album_of_photo(const db::SharedDb& db, std::int64_t photo_id);
db::DbResult<std::optional<std::int64_t>> album_of_cull_run(const db::SharedDb& db, std::int64_t cull_run_id);

// The photo's stored file path; a missing photo is the no-rows error.
db::DbResult<std::string> photo_file_path(const db::SharedDb& db, std::int64_t photo_id);

// The album id of the user's photo / cull run. Ids below 1 are refused
// ("photoId must be a positive integer") before any lookup; a missing row is
// "photo not found" / "cull run not found"; then require_album_owner.
ToolValue<std::int64_t> require_photo_owned(const db::SharedDb& db, std::int64_t user_id, std::int64_t photo_id);
ToolValue<std::int64_t> require_cull_run_owned(const db::SharedDb& db, std::int64_t user_id,
                                               std::int64_t cull_run_id);

// Every path a photo of the user's: with an album id, of that album ("a photo
// is not in albumId" otherwise); without one, each photo's own album must be
// the user's. "photoPaths is empty" for none. The first failure ends it.
ToolStatus require_photo_paths_owned(const db::SharedDb& db, std::int64_t user_id,
                                     std::optional<std::int64_t> album_id, const std::vector<std::string>& paths);

// "internal_error" with the catalogue error's display text.
AgentToolError db_error_to_tool_error(const db::DbError& error);

// "{key} must be a positive integer" when `id` is below 1.
ToolStatus require_positive_id(const char* key, std::int64_t id);

}  // namespace lumvane::agent
