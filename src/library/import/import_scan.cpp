/*
 * Runs the first two stages of an import and the file checks they use. import_scanner walks the
 * root through scan_album_folder, and each candidate becomes a pending record batched by
 * ScannedFiles, a possible thumbnail seed and a ScanItem on scan_tx. On leaving, the scanner sends
 * one end marker per validator. Each import_validator_worker checks its items with
 * validate_import_file, forwards valid ones on validated_tx and writes the rest as invalid. The
 * last validator to leave sends one end marker per metadata worker.
 */
#include "library/import/import_scan.h"

#include <blake3.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/debug_log.h"
#include "base/file_io.h"
#include "base/hex.h"
#include "base/utf8.h"
#include "db/album_process_log.h"
#include "library/import/import_run.h"
#include "library/photo_file_types.h"

namespace lumvane::library {

namespace fs = std::filesystem;
using base::push_debug_log;

namespace {

// An entry that the walk may visit: not an AppleDouble file and a photo type.
bool is_candidate(const fs::path& path) {
  // The "._" skip applies only to a name that is valid UTF-8; any other name goes straight to the
  // photo-type check.
  const std::string name = path.filename().native();
  if (base::is_valid_utf8(name) && name.size() >= 2 && name.starts_with("._")) return false;
  return is_supported_photo_path(path);
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// Depth first, each folder in listing order; false once the visitor stopped.
bool walk_tree(const fs::path& dir, const std::function<bool(const fs::path&)>& visit, std::uint64_t& visited,
               std::error_code& root_error, bool is_root) {
  // If the root cannot be opened, its error is kept for the caller; if a sub-folder cannot be
  // opened, it is ignored and the parent's walk goes on.
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    if (is_root) root_error = ec;
    return true;
  }
  // An error while advancing ends this folder's listing without a report, yet the function still
  // returns true, so the parent keeps walking.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::error_code type_ec;
    // symlink_status does not follow links, so a link to a folder or file is neither a directory
    // nor a regular file here and is skipped.
    const fs::file_status status = entry.symlink_status(type_ec);
    if (type_ec) continue;
    if (fs::is_directory(status)) {
      if (!walk_tree(entry.path(), visit, visited, root_error, false)) return false;
      continue;
    }
    // Only plain files: a FIFO or device named like a photo would block or
    // feed endless bytes to every stage after this one.
    if (!fs::is_regular_file(status) || !is_candidate(entry.path())) continue;
    ++visited;
    if (!visit(entry.path())) return false;
  }
  return true;
}

}  // namespace

std::uint64_t scan_album_folder(const fs::path& root, bool include_subfolders,
                                const std::function<bool(const fs::path&)>& visit,
                                std::optional<std::string>* listing_error) {
  std::uint64_t visited = 0;
  std::error_code root_error;
  if (include_subfolders) {
    walk_tree(root, visit, visited, root_error, true);
  } else {
    fs::directory_iterator it(root, root_error);
    if (!root_error) {
      std::error_code ec;
      for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code file_ec;
        // Top-level mode asks fs::is_regular_file, which follows links, so a link to a regular
        // photo is visited here; folders are never entered.
        if (!fs::is_regular_file(it->path(), file_ec) || file_ec || !is_candidate(it->path())) continue;
        ++visited;
        if (!visit(it->path())) break;
      }
    }
  }
  // A missing root is left to the completion check, which names it.
  if (root_error && listing_error && root_error != std::errc::no_such_file_or_directory) {
    *listing_error = root_error.message();
  }
  return visited;
}

std::string path_text(const fs::path& path) { return base::to_utf8_lossy(path.native()); }

std::string import_file_name(const fs::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || !base::is_valid_utf8(name)) return "unknown";
  return name;
}

std::optional<std::string> import_file_format(const fs::path& path) {
  std::optional<std::string> ext = lowercase_extension(path);
  if (!ext) return std::nullopt;
  // Only ASCII a to z are raised, so "jpg" becomes "JPG" and other bytes stay as they are.
  for (char& ch : *ext) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return ext;
}

ScannedFiles::ScannedFiles(PendingBatchSink pending, SeedSink seeds)
    : pending_sink_(std::move(pending)), seed_sink_(std::move(seeds)) {
  seeds_.reserve(kThumbnailSeedCount);
}

ScanItem ScannedFiles::add(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  ScanItem item{path_text(path), !base::is_valid_utf8(path.native())};
  // A size that cannot be read becomes 0 and a missing format becomes an empty string, so every
  // found file still gets a pending record.
  batch_.push_back(db::PendingPhotoFile{item.path, import_file_name(path),
                                        ec ? 0 : static_cast<std::int64_t>(size),
                                        import_file_format(path).value_or("")});
  ++count_;
  // seeds_ stops growing at 60; the sink runs here only when the 60th path arrives, and
  // seeds_handed_ keeps finish from running it again.
  if (seeds_.size() < kThumbnailSeedCount) {
    seeds_.push_back(item.path);
    if (seeds_.size() == kThumbnailSeedCount && !seeds_handed_) {
      seeds_handed_ = true;
      seed_sink_(seeds_);
    }
  }
  // std::exchange hands the full batch over and leaves batch_ empty; 250 files give two flushes of
  // 100 here and one of 50 in finish.
  if (batch_.size() >= kPendingBatchSize) pending_sink_(std::exchange(batch_, {}));
  return item;
}

// A second call does nothing, since the batch is empty and the seeds are marked handed; with 25
// files, all 25 seeds go out here.
void ScannedFiles::finish() {
  if (!batch_.empty()) pending_sink_(std::exchange(batch_, {}));
  if (!seeds_handed_ && !seeds_.empty()) {
    seeds_handed_ = true;
    seed_sink_(seeds_);
  }
}

// The size comes from the caller, not from the open file; a file that has shrunk ends the read at
// end of file, only the n bytes read are hashed, and the caller's size is still appended.
std::optional<std::string> hash_file_head(const fs::path& path, std::uint64_t size) {
  auto file = base::open_regular_file(path);
  if (!file) return std::nullopt;
  std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, kHashHeadBytes)), '\0');
  std::size_t n = 0;
  while (n < buffer.size()) {
    const ssize_t got = ::read(file->fd.get(), buffer.data() + n, buffer.size() - n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    n += static_cast<std::size_t>(got);
  }
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, buffer.data(), std::min(n, buffer.size()));
  unsigned char size_le[8];
  // Byte i takes bits 8i to 8i+7, least significant first on any host, so 65536 becomes 00 00 01
  // 00 00 00 00 00.
  for (int i = 0; i < 8; ++i) size_le[i] = static_cast<unsigned char>(size >> (8 * i));
  blake3_hasher_update(&hasher, size_le, sizeof size_le);
  unsigned char out[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&hasher, out, BLAKE3_OUT_LEN);
  return base::to_hex(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}

FileValidation validate_import_file(const fs::path& path) {
  FileValidation v;
  v.file_name = import_file_name(path);
  std::error_code ec;
  // fs::status follows links, so a link is judged by its target; a status error or a missing entry
  // returns an invalid result with no format.
  fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return v;
  // The format is set before the regular-file check, so a refused non-regular entry still reports
  // its format.
  v.format = import_file_format(path);
  // Swapped for something else since the scan: refused like a missing file.
  if (!fs::is_regular_file(status)) return v;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return v;
  v.size = size;
  if (size == 0) {
    v.corrupted = true;
    return v;
  }
  v.valid = true;
  const std::optional<std::string> ext = lowercase_extension(path);
  v.decodable = ext && (is_standard_image_extension(*ext) || is_raw_extension(*ext));
  // A valid file can still get no hash when opening or reading it fails; validity does not depend
  // on the hash.
  v.file_hash = hash_file_head(path, v.size);
  return v;
}

std::optional<ValidatedFile> to_valid_file(const std::string& path, const FileValidation& v) {
  if (!v.valid || !v.format) return std::nullopt;
  return ValidatedFile{path, v.file_name, *v.format, v.file_hash, v.size, v.decodable};
}

void import_scanner(const std::shared_ptr<ImportRun>& run) {
  ImportRun& r = *run;
  // Each validator stops at its first end marker, so one marker per validator ends them all; the
  // markers follow every item the scan sent.
  StageExit close_scan([&r] {
    for (int i = 0; i < kValidatorCount; ++i) r.scan_tx.send(std::nullopt);
    r.stages.scan_done = true;
    r.counters.set_phase("validating");
  });
  r.counters.set_phase("scanning");
  const auto start = std::chrono::steady_clock::now();
  const std::int64_t album_id = r.request.album_id;
  ScannedFiles files(
      [&r, album_id](std::vector<db::PendingPhotoFile> batch) {
        r.write(db::WriteOp::UpsertPendingPhotos{album_id, std::move(batch)});
      },
      [&r, album_id](const std::vector<std::string>& seeds) {
        if (!r.is_cancelled() && r.services.fast_thumbnail_queue) {
          thumbnails::enqueue_thumbnail_batch(*r.services.fast_thumbnail_queue, album_id, seeds);
        }
      });
  std::optional<std::string> listing_error;
  scan_album_folder(
      r.request.root_folder, r.request.include_subfolders,
      [&](const fs::path& path) {
        // Returning false stops the walk, so a cancel ends the scan at the next file found.
        if (r.is_cancelled()) return false;
        ScanItem item = files.add(path);
        r.counters.discovered = static_cast<std::int64_t>(files.count());
        // A failed send means no validator is left: the path is dropped.
        r.scan_tx.send(std::move(item));
        return true;
      },
      &listing_error);
  if (listing_error) r.set_listing_error(*listing_error);
  // finish runs after the walk so that the last partial batch and any seeds short of 60 are handed
  // over.
  files.finish();
  r.counters.discovered = static_cast<std::int64_t>(files.count());
  push_debug_log("[import] scan done album=" + std::to_string(album_id) +
                 " discovered=" + std::to_string(files.count()) + " ms=" + std::to_string(elapsed_ms(start)));
}

void import_validator_worker(const std::shared_ptr<ImportRun>& run, base::Receiver<StageItem<ScanItem>> input) {
  ImportRun& r = *run;
  StageExit close_stage([&r] {
    // fetch_add returns the count before this increment, so of four validators only the one that
    // sees 3 goes on to close the stage.
    if (r.stages.validators_finished.fetch_add(1) + 1 != kValidatorCount) return;
    // These are sent only after every validator has left, so every valid file that any validator
    // forwarded is queued ahead of these markers.
    for (int i = 0; i < kMetadataWorkerCount; ++i) r.validated_tx.send(std::nullopt);
    r.counters.set_phase("metadata");
    const std::uint64_t files = r.stages.validation_files.load();
    const std::uint64_t ms = r.stages.validation_ms.load();
    push_debug_log("[import] validate done album=" + std::to_string(r.request.album_id) +
                   " files=" + std::to_string(files) + " total_ms=" + std::to_string(ms) +
                   " avg_ms=" + std::to_string(average_ms(ms, files)));
  });
  // recv gives none once the channel is closed and drained, which ends the loop just as a marker
  // does; an inner none is the end marker itself.
  while (std::optional<StageItem<ScanItem>> item = input.recv()) {
    if (!*item || r.is_cancelled()) break;
    const ScanItem& scanned = **item;
    r.counters.set_phase("validating");
    const auto start = std::chrono::steady_clock::now();
    FileValidation v = validate_import_file(fs::path(scanned.path));
    r.stages.validation_ms += elapsed_ms(start);
    r.stages.validation_files += 1;
    if (std::optional<ValidatedFile> valid = to_valid_file(scanned.path, v)) {
      // A valid file is not counted as processed here; the metadata stage counts it when it is
      // done with the photo.
      r.counters.valid += 1;
      r.validated_tx.send(std::move(*valid));
      continue;
    }
    r.counters.invalid += 1;
    r.counters.processed += 1;
    if (scanned.name_not_utf8) {
      // Its name does not survive as catalogue text, so the file cannot be
      // reached again: say so rather than pass it off as a missing file.
      push_debug_log("[import] file name is not valid UTF-8, recorded invalid: " + scanned.path);
      db::append_album_log(r.request.album_id, "import", "name-not-utf8",
                           nlohmann::ordered_json{{"jobId", r.request.job_id}, {"path", scanned.path}});
    }
    // The invalid record carries the validation's name, size, format (empty when none) and
    // corrupted flag, so an empty file is marked corrupted.
    r.write(db::WriteOp::MarkPhotoInvalid{r.request.album_id, scanned.path, v.file_name,
                                          static_cast<std::int64_t>(v.size), v.format.value_or(""), v.corrupted});
  }
}

}  // namespace lumvane::library
