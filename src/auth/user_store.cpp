/*
 * Runs the SQL for users and their linked OAuth identities. The Connection overloads work inside
 * the caller's hold. The SharedDb overloads take the shared connection through with_conn
 * themselves. Every lookup selects the same five columns in the same order for user_from_row.
 * register_user does its email check and insert under one hold of the connection.
 */
#include "auth/user_store.h"

namespace lumvane::auth {

using db::Connection;
using db::DbResult;
using db::Row;

namespace {

// Column indexes 0 to 4 must match the order of every SELECT here. studio_name and password_hash
// may be NULL.
UserRecord user_from_row(const Row& r) {
  return UserRecord{r.int64(0), r.text(1), r.text(2), r.optional_text(3), r.optional_text(4)};
}

DbResult<std::optional<UserRecord>> find_one(Connection& conn, std::string_view sql,
                                             db::SqlParams params) {
  return conn.query_optional_row(sql, params, user_from_row);
}

}  // namespace

DbResult<std::optional<UserRecord>> find_user_by_id(Connection& conn, std::int64_t id) {
  return find_one(conn,
                  "SELECT id, email, display_name, studio_name, password_hash "
                  "FROM users WHERE id = ?1",
                  {id});
}

DbResult<std::optional<UserRecord>> find_user_by_email(Connection& conn, std::string_view email) {
  return find_one(conn,
                  "SELECT id, email, display_name, studio_name, password_hash "
                  "FROM users WHERE lower(email) = lower(?1)",
                  {email});
}

DbResult<std::optional<UserRecord>> find_user_by_identity(Connection& conn,
                                                          std::string_view provider,
                                                          std::string_view subject) {
  // The inner join returns no row for an identity whose user row is missing.
  return find_one(conn,
                  "SELECT u.id, u.email, u.display_name, u.studio_name, u.password_hash "
                  "FROM oauth_identities o "
                  "JOIN users u ON u.id = o.user_id "
                  "WHERE o.provider = ?1 AND o.subject = ?2",
                  {provider, subject});
}

DbResult<UserRecord> insert_user(Connection& conn, std::string_view email,
                                 std::string_view display_name,
                                 const std::optional<std::string>& studio_name,
                                 const std::optional<std::string>& password_hash) {
  auto inserted = conn.execute(
      "INSERT INTO users (email, display_name, studio_name, password_hash) "
      "VALUES (?1, ?2, ?3, ?4)",
      {email, display_name, studio_name, password_hash});
  if (!inserted) return inserted.error();
  // The record is built from the inputs and this connection's last rowid, not read back from the
  // table.
  return UserRecord{conn.last_insert_rowid(), std::string(email), std::string(display_name),
                    studio_name, password_hash};
}

db::DbStatus link_oauth_identity(Connection& conn, std::int64_t user_id, std::string_view provider,
                                 std::string_view subject) {
  // A row that breaks a table constraint is skipped, and the call still reports success.
  auto linked = conn.execute(
      "INSERT OR IGNORE INTO oauth_identities (user_id, provider, subject) "
      "VALUES (?1, ?2, ?3)",
      {user_id, provider, subject});
  if (!linked) return linked.error();
  return db::DbStatus::ok();
}

DbResult<std::optional<UserRecord>> find_user_by_id(const db::SharedDb& db, std::int64_t id) {
  return with_conn(db, [&](Connection& conn) { return find_user_by_id(conn, id); });
}

DbResult<UserRecord> register_user(const db::SharedDb& db, std::string_view email,
                                   std::string_view display_name,
                                   const std::optional<std::string>& studio_name,
                                   std::string_view password_hash) {
  // The lookup and the insert share one hold of the connection, but they do not form a
  // transaction.
  return with_conn(db, [&](Connection& conn) -> DbResult<UserRecord> {
    auto existing = find_user_by_email(conn, email);
    if (!existing) return existing.error();
    if (*existing) return db::DbError::message(kEmailAlreadyRegistered);
    // The hash is wrapped in an optional, so a user registered here always has one stored.
    return insert_user(conn, email, display_name, studio_name, std::string(password_hash));
  });
}

}  // namespace lumvane::auth
