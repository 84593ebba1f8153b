/*
 * Runs one background thread that owns its own catalogue connection and applies queued write
 * operations. Callers send WriteOps through a channel. The thread takes up to a batch capacity of
 * ops, or the ops up to the next barrier, applies them in one deferred transaction, and only then
 * answers the barrier. So a barrier's reply means every op sent before it was applied or dropped.
 * When a batch fails, its ops are replayed one at a time with busy retries, and each op that still
 * fails is added to a dropped counter shared with the sender.
 */
#include "db/db_writer.h"

#include <pthread.h>

#include <exception>
#include <system_error>

#include "base/crash_report.h"
#include "base/debug_log.h"
#include "db/busy_retry.h"
#include "db/db_writer_internal.h"
#include "db/open_db.h"

namespace lumvane::db {

namespace {

using base::push_debug_log;

// The id is looked up by key rather than taken from the insert, because an upsert that updates an
// existing row keeps that row's id.
constexpr const char* kIdLookup = "SELECT id FROM photos WHERE album_id = ?1 AND file_path = ?2";

void report_db_writer_error(const std::string& message) {
  base::report_error("db_writer", "DbError", message);
}

DbStatus upsert_pending_photos(Connection& conn, const WriteOp::UpsertPendingPhotos& op) {
  // On conflict, a file whose status is already 'indexed' or 'invalid' keeps that status; a file
  // with any other status goes back to 'pending'.
  auto stmt = conn.prepare(
      "INSERT INTO photos (album_id, file_path, file_name, file_size, format, status) "
      "VALUES (?1, ?2, ?3, ?4, ?5, 'pending') "
      "ON CONFLICT(album_id, file_path) DO UPDATE SET file_name = excluded.file_name, "
      "file_size = excluded.file_size, format = excluded.format, "
      "status = CASE WHEN photos.status IN ('indexed', 'invalid') THEN photos.status ELSE 'pending' END");
  if (!stmt) return stmt.error();
  // One prepared statement is executed per file. The first failure returns at once, and the
  // enclosing transaction then discards the files already written in this batch.
  for (const PendingPhotoFile& f : op.files) {
    if (auto r = stmt->execute({op.album_id, f.file_path, f.file_name, f.file_size, f.format}); !r) {
      return r.error();
    }
  }
  return DbStatus::ok();
}

// Writes the photo as invalid and then sets is_corrupted in photo_quality. The id lookup in
// between needs the row the first statement wrote, so the statements must run in this order.
DbStatus mark_photo_invalid(Connection& conn, const WriteOp::MarkPhotoInvalid& op) {
  if (auto r = conn.execute(
          "INSERT INTO photos (album_id, file_path, file_name, file_size, format, status, indexed_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, 'invalid', datetime('now')) "
          "ON CONFLICT(album_id, file_path) DO UPDATE SET file_size = excluded.file_size, "
          "format = excluded.format, status = 'invalid', indexed_at = datetime('now')",
          {op.album_id, op.file_path, op.file_name, op.file_size, op.format});
      !r) {
    return r.error();
  }
  auto photo_id = conn.query_int64(kIdLookup, {op.album_id, op.file_path});
  if (!photo_id) return photo_id.error();
  if (auto r = conn.execute(
          "INSERT INTO photo_quality (photo_id, is_corrupted) VALUES (?1, ?2) "
          "ON CONFLICT(photo_id) DO UPDATE SET is_corrupted = excluded.is_corrupted",
          {*photo_id, op.corrupted});
      !r) {
    return r.error();
  }
  return DbStatus::ok();
}

// Stores the indexed photo, then its metadata under the looked-up id. COALESCE keeps an earlier
// preview_path when this op binds NULL, so re-indexing without a preview does not clear the one
// already there.
DbStatus upsert_indexed_photo(Connection& conn, const WriteOp::UpsertIndexedPhoto& op) {
  if (auto r = conn.execute(
          "INSERT INTO photos (album_id, file_path, file_name, file_size, file_hash, format, status, "
          "preview_path, indexed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'indexed', ?7, datetime('now')) "
          "ON CONFLICT(album_id, file_path) DO UPDATE SET file_size = excluded.file_size, "
          "file_hash = excluded.file_hash, format = excluded.format, status = 'indexed', "
          "preview_path = COALESCE(excluded.preview_path, photos.preview_path), indexed_at = datetime('now')",
          {op.album_id, op.file_path, op.file_name, op.file_size, op.file_hash, op.format, op.preview_path});
      !r) {
    return r.error();
  }
  auto photo_id = conn.query_int64(kIdLookup, {op.album_id, op.file_path});
  if (!photo_id) return photo_id.error();
  if (auto r = conn.execute(
          "INSERT INTO photo_metadata (photo_id, capture_time, camera_make, camera_model, camera_serial, lens, "
          "lens_serial, photographer, iso, aperture, shutter_speed, focal_length, orientation, width, height) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15) "
          "ON CONFLICT(photo_id) DO UPDATE SET capture_time = excluded.capture_time, "
          "camera_make = excluded.camera_make, camera_model = excluded.camera_model, "
          "camera_serial = excluded.camera_serial, lens = excluded.lens, lens_serial = excluded.lens_serial, "
          "photographer = excluded.photographer, iso = excluded.iso, aperture = excluded.aperture, "
          "shutter_speed = excluded.shutter_speed, focal_length = excluded.focal_length, "
          "orientation = excluded.orientation, width = excluded.width, height = excluded.height",
          {*photo_id, op.capture_time, op.camera_make, op.camera_model, op.camera_serial, op.lens, op.lens_serial,
           op.photographer, op.iso, op.aperture, op.shutter_speed, op.focal_length, op.orientation, op.width,
           op.height});
      !r) {
    return r.error();
  }
  return DbStatus::ok();
}

DbStatus set_preview_path(Connection& conn, const WriteOp::SetPreviewPath& op) {
  // A file_path that matches no photo changes no row and still returns ok, because the changed-row
  // count is not checked.
  if (auto r = conn.execute("UPDATE photos SET preview_path = ?3 WHERE album_id = ?1 AND file_path = ?2",
                            {op.album_id, op.file_path, op.preview_path});
      !r) {
    return r.error();
  }
  return DbStatus::ok();
}

DbStatus upsert_quality(Connection& conn, const WriteOp::UpsertQuality& op) {
  auto photo_id = conn.query_int64(kIdLookup, {op.album_id, op.file_path});
  // A photo that is not found is logged and skipped with ok, so quality results for a photo
  // removed meanwhile do not fail the batch. Any other lookup error still fails it.
  if (!photo_id) {
    if (!photo_id.error().is_no_rows()) return photo_id.error();
    push_debug_log("[db] quality skip missing photo album=" + std::to_string(op.album_id) +
                   " path=" + op.file_path);
    return DbStatus::ok();
  }
  if (auto r = conn.execute(
          "INSERT INTO photo_quality (photo_id, is_corrupted, is_blurry, sharpness_score, is_black, black_score, "
          "is_white, white_score, exposure_score, is_extreme_exposure, width, height) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
          "ON CONFLICT(photo_id) DO UPDATE SET is_corrupted = excluded.is_corrupted, "
          "is_blurry = excluded.is_blurry, sharpness_score = excluded.sharpness_score, "
          "is_black = excluded.is_black, black_score = excluded.black_score, is_white = excluded.is_white, "
          "white_score = excluded.white_score, exposure_score = excluded.exposure_score, "
          "is_extreme_exposure = excluded.is_extreme_exposure, width = excluded.width, height = excluded.height",
          {*photo_id, op.corrupted, op.blurry, op.sharpness_score, op.black, op.black_score, op.white,
           op.white_score, op.exposure_score, op.extreme_exposure, op.width, op.height});
      !r) {
    return r.error();
  }
  return DbStatus::ok();
}

DbStatus update_import_progress(Connection& conn, const WriteOp::UpdateImportProgress& op) {
  // Without a status the job's status column is left unchanged; with one it is overwritten too.
  // Both forms touch only import jobs with this id.
  DbResult<std::int64_t> r =
      op.status ? conn.execute("UPDATE jobs SET total = ?2, processed = ?3, valid_count = ?4, invalid_count = ?5, "
                               "status = ?6, updated_at = datetime('now') WHERE id = ?1 AND job_type = 'import'",
                               {op.job_id, op.total, op.processed, op.valid_count, op.invalid_count, *op.status})
                : conn.execute("UPDATE jobs SET total = ?2, processed = ?3, valid_count = ?4, invalid_count = ?5, "
                               "updated_at = datetime('now') WHERE id = ?1 AND job_type = 'import'",
                               {op.job_id, op.total, op.processed, op.valid_count, op.invalid_count});
  if (!r) return r.error();
  return DbStatus::ok();
}

DbStatus finish_import_job(Connection& conn, const WriteOp::FinishImportJob& op) {
  // Success writes 'completed' to the job and 'ready' to the album; failure writes 'failed' and
  // 'error'. Both updates run in the caller's transaction.
  if (auto r = conn.execute(
          "UPDATE jobs SET status = ?2, error_message = ?3, updated_at = datetime('now') WHERE id = ?1",
          {op.job_id, op.success ? "completed" : "failed", op.error});
      !r) {
    return r.error();
  }
  if (auto r = conn.execute("UPDATE albums SET status = ?2, updated_at = datetime('now') WHERE id = ?1",
                            {op.album_id, op.success ? "ready" : "error"});
      !r) {
    return r.error();
  }
  return DbStatus::ok();
}

DbStatus set_import_phase(Connection& conn, const WriteOp::SetImportPhase& op) {
  if (auto r = conn.execute("UPDATE jobs SET phase = ?2, updated_at = datetime('now') "
                            "WHERE id = ?1 AND job_type = 'import'",
                            {op.job_id, op.phase});
      !r) {
    return r.error();
  }
  return DbStatus::ok();
}

// Names the thread as ps and debuggers show it (15 characters at most).
void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

// Opens the writer's own connection, then loops. Each round takes a batch and possibly a barrier,
// applies the batch, and then answers the barrier. Returns once take_write_batch reports nothing
// more to take.
void run_db_writer(base::Receiver<WriteOp> input, const std::filesystem::path& db_file,
                   std::atomic<std::uint64_t>& dropped) {
  auto opened = open_catalogue_connection(db_file);
  if (!opened) {
    // Refuse further sends before saying so: whoever reads the line may send next.
    input.close();
    const std::string text = opened.error().text();
    push_debug_log("[db-writer] fatal open: " + text);
    report_db_writer_error(text);
    return;
  }
  Connection conn = std::move(opened).value();
  std::vector<WriteOp> batch;
  batch.reserve(kWriteBatchCapacity);
  std::optional<WriteOp::Barrier> barrier;
  while (writer_internal::take_write_batch(input, batch, barrier)) {
    if (!batch.empty()) writer_internal::apply_write_batch(conn, batch, dropped);
    // The barrier is answered only after its batch has been applied, and is then reset so the next
    // round starts without one.
    if (barrier) {
      barrier->reply.set_value();
      barrier.reset();
    }
  }
}

}  // namespace

namespace writer_internal {

// Blocks for the first op, then takes more without blocking until the channel is empty, the batch
// reaches kWriteBatchCapacity, or a barrier arrives. A barrier is never added to the batch; it
// stops the take. For example, with A, B, Barrier, C queued, the batch gets A and B, the barrier
// is set, and C waits for the next round. Returns false only when the blocking recv() yields
// nothing.
bool take_write_batch(base::Receiver<WriteOp>& input, std::vector<WriteOp>& batch,
                      std::optional<WriteOp::Barrier>& barrier) {
  std::optional<WriteOp> next = input.recv();
  if (!next) return false;
  while (next) {
    if (auto* b = std::get_if<WriteOp::Barrier>(&next->op)) {
      barrier.emplace(std::move(*b));
      return true;
    }
    batch.push_back(std::move(*next));
    // When the batch is full, the remaining ops stay queued and are taken in the next round.
    if (batch.size() >= kWriteBatchCapacity) return true;
    next = input.try_recv();
  }
  return true;
}

// Dispatches on the variant's alternative. The static_assert in the final branch stops any
// alternative other than Barrier from compiling without a branch of its own.
DbStatus apply_write_op(Connection& conn, const WriteOp& op) {
  return std::visit(
      [&conn](const auto& v) -> DbStatus {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, WriteOp::UpsertPendingPhotos>) {
          return upsert_pending_photos(conn, v);
        } else if constexpr (std::is_same_v<T, WriteOp::MarkPhotoInvalid>) {
          return mark_photo_invalid(conn, v);
        } else if constexpr (std::is_same_v<T, WriteOp::UpsertIndexedPhoto>) {
          return upsert_indexed_photo(conn, v);
        } else if constexpr (std::is_same_v<T, WriteOp::SetPreviewPath>) {
          return set_preview_path(conn, v);
        } else if constexpr (std::is_same_v<T, WriteOp::UpsertQuality>) {
          return upsert_quality(conn, v);
        } else if constexpr (std::is_same_v<T, WriteOp::UpdateImportProgress>) {
          return update_import_progress(conn, v);
        } else if constexpr (std::is_same_v<T, WriteOp::FinishImportJob>) {
          return finish_import_job(conn, v);
        } else if constexpr (std::is_same_v<T, WriteOp::SetImportPhase>) {
          return set_import_phase(conn, v);
        } else {
          static_assert(std::is_same_v<T, WriteOp::Barrier>);
          return DbStatus::ok();  // answered by the loop
        }
      },
      op.op);
}

// First tries the whole batch in one deferred transaction. If that fails, none of it is kept, so
// each op is replayed alone in its own transaction with busy retries. Only the ops that still fail
// are dropped, and the batch is cleared in every case.
void apply_write_batch(Connection& conn, std::vector<WriteOp>& batch, std::atomic<std::uint64_t>& dropped) {
  DbStatus whole = in_transaction(conn, TransactionBehavior::Deferred, [&](Connection& c) -> DbStatus {
    for (const WriteOp& op : batch) {
      if (auto s = apply_write_op(c, op); !s) return s;
    }
    return DbStatus::ok();
  });
  if (whole) {
    batch.clear();
    return;
  }

  // The batch left nothing behind; find the operations that fail on their own.
  std::size_t refused = 0;
  std::optional<std::string> first_refusal;
  for (const WriteOp& op : batch) {
    DbStatus s = retry_while_busy([&] {
      return in_transaction(conn, TransactionBehavior::Deferred,
                            [&](Connection& c) { return apply_write_op(c, op); });
    });
    if (s) continue;
    // Every op that still fails after its retries counts as dropped, whatever the cause; refused
    // counts only the constraint and no-row failures.
    dropped.fetch_add(1, std::memory_order_relaxed);
    if (s.error().is_constraint_violation() || s.error().is_no_rows()) {
      // Expected when an album is deleted during its import: one line per batch.
      if (refused++ == 0) first_refusal = s.error().text();
    } else {
      push_debug_log("[db-writer] op failed: " + s.error().text());
    }
  }
  // For example, 3 refusals in a batch of 40 produce one line reporting 3 of 40 together with the
  // first refusal's text.
  if (refused > 0) {
    push_debug_log("[db-writer] dropped " + std::to_string(refused) + " of " + std::to_string(batch.size()) +
                   " ops refused by the catalogue; first: " + *first_refusal);
  }
  batch.clear();
}

}  // namespace writer_internal

// When the channel is closed the op is counted as dropped and false is returned. If dropped_ is
// null, only the log line records the drop.
bool WriteSender::send(WriteOp op) const {
  if (sender_.send(std::move(op))) return true;
  push_debug_log("[db] write channel closed; dropping op");
  if (dropped_) dropped_->fetch_add(1, std::memory_order_relaxed);
  return false;
}

std::uint64_t WriteSender::dropped_op_count() const {
  return dropped_ ? dropped_->load(std::memory_order_relaxed) : 0;
}

// Sends a barrier carrying a promise and waits for the writer to set it. Returns true only when
// the reply arrives within the timeout. A closed channel, a timeout, or a promise destroyed
// unanswered (get() throws future_error) all return false.
bool wait_write_barrier(const WriteSender& sender, std::chrono::milliseconds timeout) {
  std::promise<void> reply;
  std::future<void> answered = reply.get_future();
  if (!sender.sender_.send(WriteOp::Barrier{std::move(reply)})) {
    push_debug_log("[db] barrier enqueue failed; write channel closed");
    return false;
  }
  if (answered.wait_for(timeout) == std::future_status::ready) {
    try {
      answered.get();
      return true;
    } catch (const std::future_error&) {
      // The writer ended with the barrier unanswered.
    }
  }
  push_debug_log("[db] barrier wait timed out after " + std::to_string(timeout.count()) + "ms");
  return false;
}

DbWriter::~DbWriter() {
  // Closes the channel before joining so the writer loop can end; the join then waits for the
  // thread to exit.
  sender_.sender_.close();
  if (thread_.joinable()) thread_.join();
}

// The dropped counter is a shared_ptr held by both the thread and the returned sender, so it stays
// valid for whichever lives longer. If the thread cannot be started, std::jthread throws
// system_error, which becomes a Message error.
DbResult<DbWriter> start_db_writer(const std::filesystem::path& db_file) {
  auto [sender, receiver] = base::make_channel<WriteOp>();
  auto dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
  try {
    // The receiver is moved into the thread and db_file is copied, so neither depends on this
    // call's frame.
    std::jthread thread([input = std::move(receiver), db_file, dropped]() mutable {
      name_this_thread("db-writer");
      // Exceptions are caught inside the thread because one escaping a thread's function calls
      // std::terminate; here it is logged and reported instead.
      try {
        run_db_writer(std::move(input), db_file, *dropped);
      } catch (const std::exception& e) {
        push_debug_log(std::string("[db-writer] fatal: ") + e.what());
        report_db_writer_error(e.what());
      } catch (...) {
        push_debug_log("[db-writer] fatal: unknown exception");
        report_db_writer_error("unknown exception");
      }
    });
    // Named from here as well, so the name is there once start-up returns.
    pthread_setname_np(thread.native_handle(), "db-writer");
    return DbWriter(WriteSender(std::move(sender), std::move(dropped)), std::move(thread));
  } catch (const std::system_error& e) {
    return DbError::message(e.code().message());
  }
}

}  // namespace lumvane::db
