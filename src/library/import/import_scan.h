// The first two stages of an import: the scanner walks the root folder and
// records every supported photo as pending; the validators check each file,
// fingerprint its head and record the failures as invalid photos.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "db/db_writer.h"
#include "library/import/import_run_state.h"

namespace lumvane::library {

struct ImportRun;

inline constexpr std::size_t kPendingBatchSize = 100;
inline constexpr std::size_t kThumbnailSeedCount = 60;
inline constexpr std::size_t kHashHeadBytes = 65'536;

// Walks `root` (the whole tree without following links, or its top level
// following them) and calls `visit` for every supported photo that is not an
// AppleDouble "._" file; `visit` returns false to stop the walk. Unreadable
// entries and sub-folders are skipped. Returns the number of files visited;
// `listing_error` receives the error when the root itself cannot be listed.
std::uint64_t scan_album_folder(const std::filesystem::path& root, bool include_subfolders,
                                const std::function<bool(const std::filesystem::path&)>& visit,
                                std::optional<std::string>* listing_error);

// The path as catalogue text: invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);
// The last component as text; "unknown" when there is none or it is not UTF-8.
std::string import_file_name(const std::filesystem::path& path);
// The extension upper-cased; none without one or when it is not UTF-8.
std::optional<std::string> import_file_format(const std::filesystem::path& path);

// What the scanner keeps for the found files: the pending batch flushed every
// 100 records and at the end, and the first 60 paths handed to the fast
// thumbnail queue once when the 60th is found, or at the end when fewer.
class ScannedFiles {
 public:
  using PendingBatchSink = std::function<void(std::vector<db::PendingPhotoFile>)>;
  using SeedSink = std::function<void(const std::vector<std::string>&)>;
  ScannedFiles(PendingBatchSink pending, SeedSink seeds);

  // Records one found file; returns its scan item.
  ScanItem add(const std::filesystem::path& path);
  // Flushes the last batch and hands over the seeds not yet handed.
  void finish();
  std::uint64_t count() const { return count_; }

 private:
  PendingBatchSink pending_sink_;
  SeedSink seed_sink_;
  std::vector<db::PendingPhotoFile> batch_;
  std::vector<std::string> seeds_;
  bool seeds_handed_ = false;
  std::uint64_t count_ = 0;
};

// Checks one file: missing (invalid), empty (invalid and corrupted), or valid
// with its size, format, decodability and head hash.
FileValidation validate_import_file(const std::filesystem::path& path);

// The record for the metadata stage; none for an invalid file.
std::optional<ValidatedFile> to_valid_file(const std::string& path, const FileValidation& validation);

// BLAKE3 over the first min(size, 64 KiB) bytes of one read, then the size
// as 8 bytes little-endian: 64 lower-case hex digits; none when the file
// cannot be opened or read.
std::optional<std::string> hash_file_head(const std::filesystem::path& path, std::uint64_t size);

// Thread bodies.
void import_scanner(const std::shared_ptr<ImportRun>& run);
void import_validator_worker(const std::shared_ptr<ImportRun>& run, base::Receiver<StageItem<ScanItem>> input);

}  // namespace lumvane::library
