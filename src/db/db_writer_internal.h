// The steps of the "db-writer" loop, shared between db_writer.cpp and its tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/channel.h"
#include "db/db_writer.h"
#include "db/sqlite.h"

namespace lumvane::db::writer_internal {

// Fills batch with the next operations: waits for the first, then takes those
// already waiting, without waiting more, until the batch holds 64 or a
// Barrier is taken. A Barrier is never put into the batch: it comes back in
// barrier, to be answered once the batch is applied. Returns false when the
// channel has ended and nothing was taken.
// REQUIRES: batch is empty.
bool take_write_batch(base::Receiver<WriteOp>& input, std::vector<WriteOp>& batch,
                      std::optional<WriteOp::Barrier>& barrier);

// Applies the batch in one transaction; when any part of that fails, rolls it
// back and applies the operations one by one, each in its own transaction and
// retried while the catalogue is busy. An operation that still fails is
// dropped, counted in dropped and logged. Empties the batch.
void apply_write_batch(Connection& conn, std::vector<WriteOp>& batch, std::atomic<std::uint64_t>& dropped);

// The statements of one operation on conn, inside the caller's transaction.
DbStatus apply_write_op(Connection& conn, const WriteOp& op);

}  // namespace lumvane::db::writer_internal
