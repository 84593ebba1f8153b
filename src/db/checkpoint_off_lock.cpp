/*
 * Moves WAL checkpoints off the shared connection. The constructor turns off that connection's
 * automatic checkpoints and opens a second connection to the same file. after_write() runs a
 * passive checkpoint from the second connection every eighth write, and the destructor restores
 * the default and checkpoints once more.
 */
#include "db/checkpoint_off_lock.h"

#include <sqlite3.h>

#include <filesystem>

#include "db/open_db.h"

namespace lumvane::db {

namespace {

// Writes between two checkpoints: a few thousand rows each, a few megabytes
// of WAL together.
constexpr std::size_t kWritesPerCheckpoint = 8;

}  // namespace

CheckpointsOffLock::CheckpointsOffLock(const SharedDb& db) : db_(db) {
  std::filesystem::path file;
  (void)with_conn(db_, [&](Connection& conn) {
    // A null or empty filename, as for an in-memory or temporary database, leaves file empty, so
    // no own connection is opened and checkpoint() does nothing.
    if (const char* name = sqlite3_db_filename(conn.handle(), "main"); name && *name) file = name;
    sqlite3_wal_autocheckpoint(conn.handle(), 0);
    return DbStatus::ok();
  });
  if (file.empty()) return;
  if (auto opened = open_catalogue_connection(file)) own_.emplace(std::move(opened).value());
}

CheckpointsOffLock::~CheckpointsOffLock() {
  (void)with_conn(db_, [](Connection& conn) {
    sqlite3_wal_autocheckpoint(conn.handle(), kAutoCheckpointPages);
    return DbStatus::ok();
  });
  checkpoint();
}

void CheckpointsOffLock::after_write() {
  // The counter starts at 0, so writes 8, 16, 24 and so on each trigger a checkpoint.
  if (++writes_ % kWritesPerCheckpoint == 0) checkpoint();
}

void CheckpointsOffLock::checkpoint() {
  if (!own_) return;
  (void)sqlite3_wal_checkpoint_v2(own_->handle(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

}  // namespace lumvane::db
