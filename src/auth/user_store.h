// The user store: finding, creating and linking users in the catalogue tables
// `users` and `oauth_identities`. Every sign-in goes through it; it holds no
// state of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db_error.h"
#include "db/shared_db.h"
#include "db/sqlite.h"

namespace lumvane::auth {

inline constexpr const char* kEmailAlreadyRegistered = "An account with this email already exists";

// One `users` row.
struct UserRecord {
  std::int64_t id = 0;
  std::string email;  // "" when the row has none
  std::string display_name;
  std::optional<std::string> studio_name;
  std::optional<std::string> password_hash;
};

// The functions taking a Connection run inside the caller's hold of the
// shared connection (with_conn). A look-up that finds nothing answers an
// empty optional, not an error.
db::DbResult<std::optional<UserRecord>> find_user_by_id(db::Connection& conn, std::int64_t id);
// Compared without regard to letter case; the first matching row.
db::DbResult<std::optional<UserRecord>> find_user_by_email(db::Connection& conn,
                                                           std::string_view email);
db::DbResult<std::optional<UserRecord>> find_user_by_identity(db::Connection& conn,
                                                              std::string_view provider,
                                                              std::string_view subject);
// The new row's record; the id is the catalogue's.
db::DbResult<UserRecord> insert_user(db::Connection& conn, std::string_view email,
                                     std::string_view display_name,
                                     const std::optional<std::string>& studio_name,
                                     const std::optional<std::string>& password_hash);
// An existing (provider, subject) pair is left linked to its user.
db::DbStatus link_oauth_identity(db::Connection& conn, std::int64_t user_id,
                                 std::string_view provider, std::string_view subject);

// find_user_by_id under one hold of the shared connection.
db::DbResult<std::optional<UserRecord>> find_user_by_id(const db::SharedDb& db, std::int64_t id);

// Creates a password account, or fails with kEmailAlreadyRegistered when the
// address (any letter case) is taken. The look-up and the insert share one
// hold of the connection, so two registrations of one address cannot both
// succeed.
db::DbResult<UserRecord> register_user(const db::SharedDb& db, std::string_view email,
                                       std::string_view display_name,
                                       const std::optional<std::string>& studio_name,
                                       std::string_view password_hash);

}  // namespace lumvane::auth
