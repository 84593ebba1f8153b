// The "db-writer" thread: the import path and the thumbnail workers queue
// catalogue writes (WriteOp) into one unbounded channel, and this thread
// applies them on a connection of its own, up to 64 per transaction. Senders
// get no answer per operation; a barrier tells them that everything queued
// before it has been applied or dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "db/db_error.h"

namespace lumvane::db {

inline constexpr std::size_t kWriteBatchCapacity = 64;

// One discovered file of an import scan.
struct PendingPhotoFile {
  std::string file_path;
  std::string file_name;
  std::int64_t file_size = 0;
  std::string format;
};

// One queued catalogue write. Photos are named by album id and file path;
// the writer looks up the photo id where it needs one.
struct WriteOp {
  struct UpsertPendingPhotos {
    std::int64_t album_id = 0;
    std::vector<PendingPhotoFile> files;
  };
  struct MarkPhotoInvalid {
    std::int64_t album_id = 0;
    std::string file_path;
    std::string file_name;
    std::int64_t file_size = 0;
    std::string format;
    bool corrupted = false;
  };
  struct UpsertIndexedPhoto {
    std::int64_t album_id = 0;
    std::string file_path;
    std::string file_name;
    std::int64_t file_size = 0;
    std::string file_hash;
    std::string format;
    std::optional<std::string> preview_path;
    std::optional<std::string> capture_time;
    std::optional<std::string> camera_make;
    std::optional<std::string> camera_model;
    std::optional<std::string> camera_serial;
    std::optional<std::string> lens;
    std::optional<std::string> lens_serial;
    std::optional<std::string> photographer;
    std::optional<std::string> shutter_speed;
    std::optional<std::int64_t> iso;
    std::optional<std::int64_t> orientation;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<double> aperture;
    std::optional<double> focal_length;
  };
  struct SetPreviewPath {
    std::int64_t album_id = 0;
    std::string file_path;
    std::string preview_path;
  };
  struct UpsertQuality {
    std::int64_t album_id = 0;
    std::string file_path;
    bool corrupted = false;
    bool blurry = false;
    bool black = false;
    bool white = false;
    bool extreme_exposure = false;
    std::optional<double> sharpness_score;
    std::optional<double> black_score;
    std::optional<double> white_score;
    std::optional<double> exposure_score;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
  };
  struct UpdateImportProgress {
    std::int64_t job_id = 0;
    std::int64_t total = 0;
    std::int64_t processed = 0;
    std::int64_t valid_count = 0;
    std::int64_t invalid_count = 0;
    std::optional<std::string> status;
  };
  struct FinishImportJob {
    std::int64_t job_id = 0;
    std::int64_t album_id = 0;
    bool success = false;
    std::optional<std::string> error;
  };
  // The import job's phase column: "quality" while its quality measures
  // are still being written after completion, none once they are all queued.
  struct SetImportPhase {
    std::int64_t job_id = 0;
    std::optional<std::string> phase;
  };
  // Answered with one empty message once everything queued before it is
  // applied. Not sent directly: see wait_write_barrier.
  struct Barrier {
    std::promise<void> reply;
  };

  using Variant = std::variant<UpsertPendingPhotos, MarkPhotoInvalid, UpsertIndexedPhoto, SetPreviewPath,
                               UpsertQuality, UpdateImportProgress, FinishImportJob, SetImportPhase, Barrier>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  WriteOp(T&& v) : op(std::forward<T>(v)) {}  // NOLINT: implicit by design

  Variant op;
};

class DbWriter;

// A copyable handle for queuing writes. Thread-safe; every copy shares one
// channel and one count of lost operations.
class WriteSender {
 public:
  // A sender of no writer: every send fails.
  WriteSender() = default;

  // Queues op without blocking. When the writer thread has ended, logs
  // "[db] write channel closed; dropping op", counts the op as dropped and
  // returns false.
  bool send(WriteOp op) const;

  // Operations lost so far: refused sends, and operations the writer dropped
  // after they failed. Compare before and after a barrier to learn whether a
  // stretch of work reached the catalogue whole.
  std::uint64_t dropped_op_count() const;

 private:
  friend class DbWriter;
  friend DbResult<DbWriter> start_db_writer(const std::filesystem::path& db_file);
  friend bool wait_write_barrier(const WriteSender& sender, std::chrono::milliseconds timeout);
  WriteSender(base::Sender<WriteOp> sender, std::shared_ptr<std::atomic<std::uint64_t>> dropped)
      : sender_(std::move(sender)), dropped_(std::move(dropped)) {}

  base::Sender<WriteOp> sender_;
  std::shared_ptr<std::atomic<std::uint64_t>> dropped_;
};

// Queues a barrier and waits up to timeout for its answer. True when every
// operation queued before it has been applied or dropped. Logs and returns
// false at once when the writer has ended ("[db] barrier enqueue failed;
// write channel closed"), and after a time-out or an unanswered barrier
// ("[db] barrier wait timed out after {ms}ms").
bool wait_write_barrier(const WriteSender& sender, std::chrono::milliseconds timeout);

// Owns the "db-writer" thread. Destroying it closes the channel for every
// sender copy, lets the thread apply what was already queued, and joins it.
class DbWriter {
 public:
  DbWriter(DbWriter&&) noexcept = default;
  DbWriter& operator=(DbWriter&&) = delete;
  ~DbWriter();

  // A new sender for a producer (import threads, thumbnail workers).
  WriteSender sender() const { return sender_; }

 private:
  friend DbResult<DbWriter> start_db_writer(const std::filesystem::path& db_file);
  DbWriter(WriteSender sender, std::jthread thread) : sender_(std::move(sender)), thread_(std::move(thread)) {}

  WriteSender sender_;
  std::jthread thread_;
};

// Starts the "db-writer" thread on the catalogue file db_file (the data
// folder's "lumvane.db", already set up by open_db). The thread opens its own
// connection with the connection pragmas; when that fails it logs
// "[db-writer] fatal open: {error}" and ends, and every later send fails.
// Returns Message with the system's text when the thread cannot start.
DbResult<DbWriter> start_db_writer(const std::filesystem::path& db_file);

}  // namespace lumvane::db
