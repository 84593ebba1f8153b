/*
 * Exercises the background catalogue writer. Senders queue WriteOps on a channel. The writer
 * thread takes batches of at most 64, cut short by a barrier, and applies each batch over its own
 * connection. A barrier is answered once everything queued before it is committed.
 * take_write_batch and apply_write_batch are also called directly to check batching, the fallback
 * that retries operations one at a time after a refused batch, and retries while the catalogue is
 * busy. After the writer ends, sends and barriers fail, are counted or logged, and tests compare
 * exact log lines, so most of them clear the log first.
 */
#include "db/db_writer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/debug_log.h"
#include "db/catalogue_fixture.h"
#include "db/db_writer_internal.h"

namespace lumvane::db {
namespace {

using namespace std::chrono_literals;
using testing_fixture::Catalogue;

// Turns a failed start into an exception, so each test can hold the writer by value.
DbWriter start_or_throw(const std::filesystem::path& file) {
  auto writer = start_db_writer(file);
  if (!writer) throw std::runtime_error(writer.error().text());
  return std::move(writer).value();
}

// Only the message text is kept, in log order. Tests compare whole lists, so any unexpected line
// fails them.
std::vector<std::string> log_lines() {
  std::vector<std::string> out;
  for (const auto& e : base::get_debug_logs()) out.push_back(e.message);
  return out;
}

bool logged(const std::string& line) {
  auto lines = log_lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// rfind from position 0 can match only at the start, so this is a prefix test.
bool any_log_starts_with(const std::string& prefix) {
  for (const std::string& line : log_lines()) {
    if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The path fills both of the first two fields, so the photo's file name equals its path.
WriteOp pending(std::int64_t album_id, const std::string& path, std::int64_t size = 1) {
  return WriteOp::UpsertPendingPhotos{album_id, {{path, path, size, "jpg"}}};
}

// Sends a sequence of operations, waits for a barrier, then reads the results back through the
// fixture's own connection. Operations on a path with no photo row change nothing. Progress for a
// job that is not an import job is ignored.
TEST(DbWriter, AppliesEachOperationAndLeavesMissingPhotosAndCullJobsUntouched) {
  base::clear_debug_logs();
  Catalogue cat;
  const std::int64_t album = cat.add_album();
  const std::int64_t import_job =
      cat.insert("INSERT INTO jobs (album_id, job_type, status) VALUES (?1, 'import', 'running')", {album});
  const std::int64_t cull_job =
      cat.insert("INSERT INTO jobs (album_id, job_type, status) VALUES (?1, 'cull', 'running')", {album});
  DbWriter writer = start_or_throw(cat.file());
  WriteSender tx = writer.sender();

  WriteOp::UpsertIndexedPhoto indexed;
  indexed.album_id = album;
  indexed.file_path = "a.jpg";
  indexed.file_name = "renamed.jpg";
  indexed.file_size = 5;
  indexed.file_hash = "h1";
  indexed.format = "jpg";
  indexed.preview_path = "/p/a.jpg";
  indexed.capture_time = "2024-05-01T10:00:00";
  indexed.iso = 200;
  indexed.aperture = 2.8;
  // The re-index clears preview_path and iso and changes the hash. In the result the preview is
  // kept while iso becomes NULL, so an empty preview does not clear the column but metadata fields
  // are overwritten.
  WriteOp::UpsertIndexedPhoto reindexed = indexed;
  reindexed.preview_path.reset();
  reindexed.file_hash = "h2";
  reindexed.iso.reset();

  WriteOp::UpsertQuality quality;
  quality.album_id = album;
  quality.file_path = "a.jpg";
  quality.blurry = true;
  quality.sharpness_score = 12.5;
  WriteOp::UpsertQuality missing_quality = quality;
  missing_quality.file_path = "missing.jpg";

  ASSERT_TRUE(tx.send(WriteOp::UpsertPendingPhotos{
      album, {{"a.jpg", "a.jpg", 1, "jpg"}, {"b.jpg", "b.jpg", 2, "jpg"}, {"c.jpg", "c.jpg", 3, "jpg"}}}));
  ASSERT_TRUE(tx.send(std::move(indexed)));
  // The final flag shows up as a quality row with is_corrupted 1 for b.jpg, and indexed_at is set
  // although the row is invalid.
  ASSERT_TRUE(tx.send(WriteOp::MarkPhotoInvalid{album, "b.jpg", "other.jpg", 7, "png", true}));
  // A second scan: indexed and invalid rows keep their status, the rest changes.
  ASSERT_TRUE(tx.send(WriteOp::UpsertPendingPhotos{
      album, {{"a.jpg", "a2.jpg", 9, "jpeg"}, {"b.jpg", "b.jpg", 2, "jpg"}, {"c.jpg", "c2.jpg", 4, "jpg"}}}));
  // This resets size to 5 and format to jpg after the rescan, but the a.jpg row keeps the rescan's
  // name a2.jpg, so this upsert leaves file_name as it finds it.
  ASSERT_TRUE(tx.send(std::move(reindexed)));
  // No row has this path. Unlike the quality skip further down, it writes no log line; the exact
  // log check at the end proves that.
  ASSERT_TRUE(tx.send(WriteOp::SetPreviewPath{album, "missing.jpg", "/p/missing.jpg"}));
  ASSERT_TRUE(tx.send(WriteOp::SetPreviewPath{album, "c.jpg", "/p/c.jpg"}));
  ASSERT_TRUE(tx.send(std::move(missing_quality)));
  ASSERT_TRUE(tx.send(std::move(quality)));
  ASSERT_TRUE(tx.send(WriteOp::UpdateImportProgress{import_job, 3, 2, 1, 1, std::nullopt}));
  // The cull job keeps zero counts, NULL valid and invalid counts and status running despite the
  // "completed" argument.
  ASSERT_TRUE(tx.send(WriteOp::UpdateImportProgress{cull_job, 3, 2, 1, 1, "completed"}));
  ASSERT_TRUE(tx.send(WriteOp::FinishImportJob{import_job, album, true, std::nullopt}));
  ASSERT_TRUE(wait_write_barrier(tx, 10s));

  EXPECT_EQ(cat.rows("SELECT file_path, file_name, file_size, file_hash, format, status, preview_path, "
                     "indexed_at IS NOT NULL FROM photos ORDER BY id"),
            (std::vector<std::string>{"a.jpg|a2.jpg|5|h2|jpg|indexed|/p/a.jpg|1|",
                                      "b.jpg|b.jpg|2|NULL|jpg|invalid|NULL|1|",
                                      "c.jpg|c2.jpg|4|NULL|jpg|pending|/p/c.jpg|0|"}));
  EXPECT_EQ(cat.rows("SELECT p.file_path, m.capture_time, m.iso, m.aperture FROM photo_metadata m "
                     "JOIN photos p ON p.id = m.photo_id"),
            (std::vector<std::string>{"a.jpg|2024-05-01T10:00:00|NULL|2.8|"}));
  EXPECT_EQ(cat.rows("SELECT p.file_path, q.is_corrupted, q.is_blurry, q.sharpness_score FROM photo_quality q "
                     "JOIN photos p ON p.id = q.photo_id ORDER BY p.id"),
            (std::vector<std::string>{"a.jpg|0|1|12.5|", "b.jpg|1|0|NULL|"}));
  // The import job takes its counts from the progress update (total 3, processed 2, valid 1,
  // invalid 1) and its status from the successful finish.
  EXPECT_EQ(cat.rows("SELECT job_type, status, total, processed, valid_count, invalid_count, error_message "
                     "FROM jobs ORDER BY id"),
            (std::vector<std::string>{"import|completed|3|2|1|1|NULL|", "cull|running|0|0|NULL|NULL|NULL|"}));
  // The album was added as "ready" and a successful finish leaves it "ready".
  EXPECT_EQ(cat.value("SELECT status FROM albums"), "ready");

  EXPECT_EQ(log_lines(), (std::vector<std::string>{"[db] quality skip missing photo album=" + std::to_string(album) +
                                                   " path=missing.jpg"}));
  EXPECT_EQ(tx.dropped_op_count(), 0u);
}

// An unsuccessful finish stores the message on the job, sets the job to failed and moves the album
// from importing to error.
TEST(DbWriter, FailedImportEndsJobFailedAndAlbumInError) {
  Catalogue cat;
  const std::int64_t album = cat.add_album(cat.add_user(), "importing");
  const std::int64_t job =
      cat.insert("INSERT INTO jobs (album_id, job_type, status) VALUES (?1, 'import', 'running')", {album});
  DbWriter writer = start_or_throw(cat.file());
  ASSERT_TRUE(writer.sender().send(WriteOp::FinishImportJob{job, album, false, "disk unplugged"}));
  ASSERT_TRUE(wait_write_barrier(writer.sender(), 10s));
  EXPECT_EQ(cat.rows("SELECT status, error_message FROM jobs"), (std::vector<std::string>{"failed|disk unplugged|"}));
  EXPECT_EQ(cat.value("SELECT status FROM albums"), "error");
}

// 100 operations, a barrier, then one more. The first call takes 64. The second takes the
// remaining 36 and stops at the barrier, handing it out apart from the batch. The operation behind
// it waits for a later call.
TEST(DbWriterBatches, TakesAtMost64AndStopsAtABarrier) {
  auto [tx, rx] = base::make_channel<WriteOp>();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(tx.send(pending(1, "p" + std::to_string(i))));
  std::promise<void> reply;
  std::future<void> answered = reply.get_future();
  ASSERT_TRUE(tx.send(WriteOp::Barrier{std::move(reply)}));
  ASSERT_TRUE(tx.send(pending(1, "after")));

  std::vector<WriteOp> batch;
  std::optional<WriteOp::Barrier> barrier;
  ASSERT_TRUE(writer_internal::take_write_batch(rx, batch, barrier));
  EXPECT_EQ(batch.size(), 64u);
  EXPECT_FALSE(barrier);
  batch.clear();
  ASSERT_TRUE(writer_internal::take_write_batch(rx, batch, barrier));
  EXPECT_EQ(batch.size(), 36u);
  ASSERT_TRUE(barrier);
  batch.clear();
  barrier.reset();

  // Closing does not discard queued items: the next call still returns the last operation, and
  // only a closed, empty channel makes it return false with an empty batch.
  tx.close();
  ASSERT_TRUE(writer_internal::take_write_batch(rx, batch, barrier));
  EXPECT_EQ(batch.size(), 1u);
  batch.clear();
  EXPECT_FALSE(writer_internal::take_write_batch(rx, batch, barrier));
  EXPECT_TRUE(batch.empty());
}

// The 10th operation breaks a foreign key. The batch falls back to single operations, so the other
// 63 are committed and only the refused one is counted as dropped. One summary line gives the
// count and the first error.
TEST(DbWriterBatches, OneRefusedOperationLeavesTheOther63Committed) {
  base::clear_debug_logs();
  Catalogue cat;
  const std::int64_t album = cat.add_album();
  Connection conn = open_catalogue_connection(cat.file()).value();
  std::vector<WriteOp> batch;
  for (int i = 0; i < 64; ++i) {
    // The 10th names an album that does not exist: a foreign-key violation.
    batch.push_back(pending(i == 9 ? album + 100 : album, "p" + std::to_string(i)));
  }
  std::atomic<std::uint64_t> dropped{0};
  writer_internal::apply_write_batch(conn, batch, dropped);

  // apply_write_batch consumes the vector, so the caller can reuse it empty.
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(cat.value("SELECT COUNT(*) FROM photos"), "63");
  EXPECT_EQ(cat.value("SELECT COUNT(*) FROM photos WHERE file_path = 'p9'"), "0");
  EXPECT_EQ(dropped.load(), 1u);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "[db-writer] dropped 1 of 64 ops refused by the catalogue; first: sqlite: FOREIGN KEY "
                             "constraint failed"}));
}

// Another connection holds the write lock until the writer's connection first
// finds it busy; the busy handler then lets go, as a long transaction ending
// just after the busy timeout would.
struct LockHolder {
  Connection conn;
  int busy_calls = 0;
  bool release_on_busy = true;

  // Returning 0 makes SQLite report busy at once instead of waiting. busy_calls counts every call,
  // and only the first one commits the holder's transaction, and only when release_on_busy is set.
  static int on_busy(void* self, int /*count*/) {
    auto* holder = static_cast<LockHolder*>(self);
    if (holder->busy_calls++ == 0 && holder->release_on_busy) (void)holder->conn.execute_batch("COMMIT");
    return 0;  // fail now: the writer's own retry must do the waiting
  }
};

// In the released pass, the first busy attempt frees the lock and a retry writes the row, with
// nothing dropped. In the kept pass, the retries run out, the operation is dropped, counted and
// logged.
TEST(DbWriterBatches, BusyCatalogueIsRetriedBeforeAnOperationIsDropped) {
  base::clear_debug_logs();
  Catalogue cat;
  const std::int64_t album = cat.add_album();
  Connection conn = open_catalogue_connection(cat.file()).value();

  for (bool released : {true, false}) {
    SCOPED_TRACE(released ? "lock released" : "lock kept");
    LockHolder holder{open_catalogue_connection(cat.file()).value()};
    holder.release_on_busy = released;
    ASSERT_TRUE(holder.conn.execute_batch("BEGIN IMMEDIATE"));
    // The handler goes on the connection that apply_write_batch uses, and it keeps a pointer to
    // holder. It is removed right after the call, before holder is destroyed at the end of the
    // loop body.
    sqlite3_busy_handler(conn.handle(), &LockHolder::on_busy, &holder);

    std::vector<WriteOp> batch;
    batch.push_back(pending(album, released ? "kept.jpg" : "lost.jpg"));
    std::atomic<std::uint64_t> dropped{0};
    writer_internal::apply_write_batch(conn, batch, dropped);
    sqlite3_busy_handler(conn.handle(), nullptr, nullptr);
    // In the kept pass the holder is still inside BEGIN IMMEDIATE. Rolling back releases the write
    // lock before the catalogue is read and the next pass begins.
    if (holder.conn.in_transaction()) {
      ASSERT_TRUE(holder.conn.execute_batch("ROLLBACK"));
    }

    if (released) {
      EXPECT_EQ(dropped.load(), 0u);
      EXPECT_EQ(cat.value("SELECT COUNT(*) FROM photos WHERE file_path = 'kept.jpg'"), "1");
    } else {
      EXPECT_EQ(dropped.load(), 1u);
      EXPECT_EQ(cat.value("SELECT COUNT(*) FROM photos WHERE file_path = 'lost.jpg'"), "0");
      EXPECT_TRUE(logged("[db-writer] op failed: sqlite: database is locked"));
      // The batch once, then the operation alone with three retries.
      EXPECT_EQ(holder.busy_calls, 5);
    }
  }
}

// 150 operations need three batches (64, 64 and 22). The barrier queued after them is answered
// only after the last commit.
TEST(DbWriter, BarrierBehindAFullBatchIsAnsweredAfterEveryOperation) {
  Catalogue cat;
  const std::int64_t album = cat.add_album();
  DbWriter writer = start_or_throw(cat.file());
  WriteSender tx = writer.sender();
  for (int i = 0; i < 150; ++i) ASSERT_TRUE(tx.send(pending(album, "p" + std::to_string(i))));
  ASSERT_TRUE(wait_write_barrier(tx, 30s));
  // Read through another connection: the rows are committed, not just queued.
  EXPECT_EQ(cat.value("SELECT COUNT(*) FROM photos"), "150");
  // Nothing pending: answered at once.
  EXPECT_TRUE(wait_write_barrier(tx, 10s));
}

// Destroying the writer at the closing brace applies the ten queued operations before its thread
// stops. Afterwards the kept sender's send fails and counts one dropped operation, and its barrier
// fails, each with one log line.
TEST(DbWriter, EndingTheWriterAppliesWhatWasQueuedThenRefusesSends) {
  base::clear_debug_logs();
  Catalogue cat;
  const std::int64_t album = cat.add_album();
  WriteSender kept;
  {
    DbWriter writer = start_or_throw(cat.file());
    kept = writer.sender();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(kept.send(pending(album, "p" + std::to_string(i))));
  }
  EXPECT_EQ(cat.value("SELECT COUNT(*) FROM photos"), "10");

  EXPECT_FALSE(kept.send(pending(album, "late.jpg")));
  EXPECT_EQ(kept.dropped_op_count(), 1u);
  EXPECT_FALSE(wait_write_barrier(kept, 30s));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"[db] write channel closed; dropping op",
                                                   "[db] barrier enqueue failed; write channel closed"}));
}

// The parent folders do not exist, so the writer thread cannot open its connection. The fatal line
// is logged from that thread, which is why the test polls for it for up to 10 s. After that, a
// send and a barrier fail well within 5 s despite the 30 s timeout, so the barrier fails at once
// instead of waiting.
TEST(DbWriter, WriterThatCannotOpenItsConnectionRefusesEverySend) {
  base::clear_debug_logs();
  testing::TempDir dir;
  DbWriter writer = start_or_throw(dir / "missing/folder/lumvane.db");
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!any_log_starts_with("[db-writer] fatal open: sqlite: ") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(any_log_starts_with("[db-writer] fatal open: sqlite: "));

  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(writer.sender().send(pending(1, "a.jpg")));
  EXPECT_FALSE(wait_write_barrier(writer.sender(), 30s));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_TRUE(logged("[db] write channel closed; dropping op"));
  EXPECT_TRUE(logged("[db] barrier enqueue failed; write channel closed"));
}

// The holder's BEGIN IMMEDIATE keeps the writer from committing, so a 20 ms barrier times out,
// returns false and logs. The queued operation is not dropped: once the lock is released, the next
// barrier succeeds and the row is there.
TEST(DbWriter, BarrierTimeOutIsLoggedAndTheWriterGoesOn) {
  base::clear_debug_logs();
  Catalogue cat;
  const std::int64_t album = cat.add_album();
  Connection holder = open_catalogue_connection(cat.file()).value();
  ASSERT_TRUE(holder.execute_batch("BEGIN IMMEDIATE"));

  DbWriter writer = start_or_throw(cat.file());
  WriteSender tx = writer.sender();
  ASSERT_TRUE(tx.send(pending(album, "a.jpg")));
  EXPECT_FALSE(wait_write_barrier(tx, 20ms));
  EXPECT_TRUE(logged("[db] barrier wait timed out after 20ms"));

  ASSERT_TRUE(holder.execute_batch("COMMIT"));
  EXPECT_TRUE(wait_write_barrier(tx, 30s));
  EXPECT_EQ(cat.value("SELECT COUNT(*) FROM photos"), "1");
  EXPECT_EQ(tx.dropped_op_count(), 0u);
}

}  // namespace
}  // namespace lumvane::db
