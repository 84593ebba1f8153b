/*
 * Tells whether a DbError is SQLite busy or locked, masking its extended code to the primary code.
 */
#include "db/busy_retry.h"

#include <sqlite3.h>

namespace lumvane::db {

bool is_busy(const DbError& error) {
  if (error.kind() != DbError::Kind::Sqlite) return false;
  const int primary = error.sqlite_code() & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace lumvane::db
