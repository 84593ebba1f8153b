// A long series of writes through the shared connection (the grouping of a
// burst) would have its commits copy the WAL back into the catalogue now
// and then, and such a checkpoint flushes the file to disk under the
// connection's lock: half a second on a busy disk, every command waiting.
// For its lifetime this object turns that off on the shared connection and
// checkpoints from a connection of its own, between the writes.
#pragma once

#include <cstddef>
#include <optional>

#include "db/shared_db.h"
#include "db/sqlite.h"

namespace lumvane::db {

class CheckpointsOffLock {
 public:
  // SQLite's default: a checkpoint once the WAL holds this many pages.
  static constexpr int kAutoCheckpointPages = 1000;

  explicit CheckpointsOffLock(const SharedDb& db);
  // Gives the shared connection its checkpoints back and checkpoints once
  // more, so the WAL it left behind is small.
  ~CheckpointsOffLock();
  CheckpointsOffLock(const CheckpointsOffLock&) = delete;
  CheckpointsOffLock& operator=(const CheckpointsOffLock&) = delete;

  // After a write of the series, without the lock: a passive checkpoint
  // (it waits for nobody) once enough writes have piled up. Failures only
  // leave the WAL longer; they are not the writes'.
  // REQUIRES: the caller does not hold the shared connection.
  void after_write();

 private:
  void checkpoint();

  const SharedDb& db_;
  std::optional<Connection> own_;  // none when it could not be opened
  std::size_t writes_ = 0;
};

}  // namespace lumvane::db
