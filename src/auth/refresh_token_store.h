// Refresh-token rows in the catalogue: only digests are stored, with an
// RFC 3339 expiry; a row is live until revoked or expired.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/time_text.h"
#include "db/db_error.h"
#include "db/sqlite.h"

namespace lumvane::auth {

struct LiveRefreshToken {
  std::int64_t row_id = 0;
  std::int64_t user_id = 0;
};

// Each runs inside the caller's hold of the shared connection.
db::DbStatus insert_refresh_token(db::Connection& conn, std::int64_t user_id,
                                  std::string_view digest, base::UtcInstant expires_at);
// The live row with this digest: not revoked, expiry after the current
// instant (compared as instants, not as texts). None otherwise.
db::DbResult<std::optional<LiveRefreshToken>> find_refresh_token(db::Connection& conn,
                                                                 std::string_view digest);
// Revokes the row if it is still unrevoked; false when it already was, so a
// token can be exchanged only once.
db::DbResult<bool> revoke_refresh_token(db::Connection& conn, std::int64_t row_id);
// Revokes every unrevoked row of the user.
db::DbStatus revoke_user_refresh_tokens(db::Connection& conn, std::int64_t user_id);

}  // namespace lumvane::auth
