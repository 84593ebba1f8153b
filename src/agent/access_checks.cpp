/*
 * Checks that an agent tool call comes from a signed-in user and touches only that user's albums.
 * Every row lookup goes through one template that runs a single-parameter query and reads column 0
 * of the first row. require_owned_row chains the id check, the album lookup and
 * require_album_owner, so the photo and cull-run checks differ only in their key, noun and lookup
 * function. A catalogue failure becomes an internal tool error through db_error_to_tool_error, and
 * an absent row becomes not_found. Sign-in failures are sorted by the words in their error text.
 */
#include "agent/access_checks.h"

#include <string_view>

#include "auth/session.h"
#include "auth/sign_in_state.h"
#include "db/shared_db.h"

namespace lumvane::agent {

namespace {

// Column 0 of the first row of a one-parameter statement, or none.
template <class Key>
db::DbResult<std::optional<std::int64_t>> lookup_id(const db::SharedDb& db, const char* sql, const Key& key) {
  // query_optional_row gives an empty value rather than an error when no row matches; callers read
  // that as a missing photo, album or cull run.
  return db::with_conn(db, [&](db::Connection& conn) {
    return conn.query_optional_row(sql, {key}, [](const db::Row& row) { return row.int64(0); });
  });
}

// The album of a row found by `lookup`, then its owner.
template <class Lookup>
ToolValue<std::int64_t> require_owned_row(const db::SharedDb& db, std::int64_t user_id, const char* key,
                                          std::int64_t id, const char* noun, Lookup lookup) {
  if (auto s = require_positive_id(key, id); !s) return s.error();
  auto album = lookup(db, id);
  // album is a result holding an optional: the outer test catches a catalogue failure and the
  // inner one an absent row, so **album is the album id only after both pass.
  if (!album) return db_error_to_tool_error(album.error());
  if (!*album) return AgentToolError::not_found(noun);
  // Ownership is judged on the album, so a photo that exists in another user's album answers
  // "album not found", not "photo not found".
  if (auto s = require_album_owner(db, user_id, **album); !s) return s.error();
  return **album;
}

// Plain case-sensitive substring search: "Expired" would not match "expired".
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

ToolValue<std::int64_t> require_agent_user(auth::SignInState& sign_in) {
  auto user = auth::require_auth(sign_in);
  if (user) return user->id;
  // The failure is sorted by its text alone; a message containing none of the three substrings, in
  // their exact case, becomes internal_error carrying that text.
  const std::string& text = user.message();
  if (contains(text, "Not authenticated") || contains(text, "expired") || contains(text, "refresh"))
    return AgentToolError::unauthenticated();
  return AgentToolError::internal(text);
}

ToolStatus require_album_owner(const db::SharedDb& db, std::int64_t user_id, std::int64_t album_id) {
  auto owner = lookup_id(db, "SELECT user_id FROM albums WHERE id = ?1", album_id);
  if (!owner) return db_error_to_tool_error(owner.error());
  if (!*owner || **owner != user_id) return AgentToolError::not_found("album");
  return {};
}

db::DbResult<std::optional<std::int64_t>> album_of_photo_path(const db::SharedDb& db, const std::string& path) {
  return lookup_id(db, "SELECT album_id FROM photos WHERE file_path = ?1", path);
}

db::DbResult<std::optional<std::int64_t>> album_of_photo(const db::SharedDb& db, std::int64_t photo_id) {
  return lookup_id(db, "SELECT album_id FROM photos WHERE id = ?1", photo_id);
}

db::DbResult<std::optional<std::int64_t>> album_of_cull_run(const db::SharedDb& db, std::int64_t cull_run_id) {
  return lookup_id(db, "SELECT album_id FROM cull_runs WHERE id = ?1", cull_run_id);
}

db::DbResult<std::string> photo_file_path(const db::SharedDb& db, std::int64_t photo_id) {
  return db::with_conn(db, [&](db::Connection& conn) {
    return conn.query_row("SELECT file_path FROM photos WHERE id = ?1", {photo_id},
                          [](const db::Row& row) { return row.text(0); });
  });
}

ToolValue<std::int64_t> require_photo_owned(const db::SharedDb& db, std::int64_t user_id, std::int64_t photo_id) {
  return require_owned_row(db, user_id, "photoId", photo_id, "photo", &album_of_photo);
}

ToolValue<std::int64_t> require_cull_run_owned(const db::SharedDb& db, std::int64_t user_id,
                                               std::int64_t cull_run_id) {
  return require_owned_row(db, user_id, "cullRunId", cull_run_id, "cull run", &album_of_cull_run);
}

ToolStatus require_photo_paths_owned(const db::SharedDb& db, std::int64_t user_id,
                                     std::optional<std::int64_t> album_id, const std::vector<std::string>& paths) {
  if (paths.empty()) return AgentToolError::invalid_input("photoPaths is empty");
  // With albumId, the album is checked once up front and each path then only has to lie in it;
  // without it, every path costs a second query for its own album's owner.
  if (album_id) {
    if (auto s = require_positive_id("albumId", *album_id); !s) return s;
    if (auto s = require_album_owner(db, user_id, *album_id); !s) return s;
  }
  // Paths are checked in the given order, and a repeated path is looked up again each time.
  for (const std::string& path : paths) {
    auto album = album_of_photo_path(db, path);
    if (!album) return db_error_to_tool_error(album.error());
    if (!*album) return AgentToolError::not_found("photo");
    if (album_id) {
      // Only the album ids are compared: that album was already shown to be the user's, so a photo
      // inside it is too.
      if (**album != *album_id) return AgentToolError::invalid_input("a photo is not in albumId");
    } else if (auto s = require_album_owner(db, user_id, **album); !s) {
      return s;
    }
  }
  return {};
}

AgentToolError db_error_to_tool_error(const db::DbError& error) { return AgentToolError::internal(error.text()); }

ToolStatus require_positive_id(const char* key, std::int64_t id) {
  if (id < 1) return AgentToolError::invalid_input(std::string(key) + " must be a positive integer");
  return {};
}

}  // namespace lumvane::agent
