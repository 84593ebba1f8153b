/*
 * Runs the SQL for the refresh_tokens table on a connection the caller already holds. Rows are
 * keyed by token digest. insert stores an RFC 3339 expiry. find returns only an unrevoked,
 * unexpired row. The two revoke functions set revoked_at only where it is still NULL, so revoking
 * is one-way.
 */
#include "auth/refresh_token_store.h"

namespace lumvane::auth {

using db::Connection;

db::DbStatus insert_refresh_token(Connection& conn, std::int64_t user_id, std::string_view digest,
                                  base::UtcInstant expires_at) {
  // The expiry is stored as RFC 3339 text; find_refresh_token compares it through julianday().
  auto inserted = conn.execute(
      "INSERT INTO refresh_tokens (user_id, token_hash, expires_at) VALUES (?1, ?2, ?3)",
      {user_id, digest, base::format_rfc3339(expires_at)});
  if (!inserted) return inserted.error();
  return db::DbStatus::ok();
}

db::DbResult<std::optional<LiveRefreshToken>> find_refresh_token(Connection& conn,
                                                                 std::string_view digest) {
  // julianday() reads the stored RFC 3339 text, offset and fraction included.
  return conn.query_optional_row(
      "SELECT id, user_id FROM refresh_tokens "
      "WHERE token_hash = ?1 "
      "AND revoked_at IS NULL "
      "AND julianday(expires_at) > julianday('now')",
      {digest}, [](const db::Row& r) { return LiveRefreshToken{r.int64(0), r.int64(1)}; });
}

db::DbResult<bool> revoke_refresh_token(Connection& conn, std::int64_t row_id) {
  // The revoked_at IS NULL guard means a second revoke of the same row changes nothing.
  auto changed = conn.execute(
      "UPDATE refresh_tokens SET revoked_at = datetime('now') WHERE id = ?1 AND revoked_at IS NULL",
      {row_id});
  if (!changed) return changed.error();
  // A count of 1 means this call did the revoking; 0 means it was already revoked or the id
  // matched no row.
  return *changed == 1;
}

db::DbStatus revoke_user_refresh_tokens(Connection& conn, std::int64_t user_id) {
  auto changed = conn.execute(
      "UPDATE refresh_tokens SET revoked_at = datetime('now') "
      "WHERE user_id = ?1 AND revoked_at IS NULL",
      {user_id});
  if (!changed) return changed.error();
  return db::DbStatus::ok();
}

}  // namespace lumvane::auth
