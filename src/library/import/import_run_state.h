// What the threads of one import share: the counters the progress reports
// show, the phase, each stage's bookkeeping (finished counts and totals, so
// that the last worker of a stage closes it) and the items between stages.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "library/photo_metadata.h"

namespace lumvane::library {

// An item between two stages; none is the end marker.
template <class T>
using StageItem = std::optional<T>;

inline constexpr int kValidatorCount = 4;
inline constexpr int kMetadataWorkerCount = 4;
inline constexpr std::size_t kScanChannelCapacity = 512;
inline constexpr std::size_t kValidatedChannelCapacity = 256;

// Shared progress of one import; counters change by atomic additions or
// stores and are read without a lock.
class ImportCounters {
 public:
  std::atomic<std::int64_t> discovered{0};
  std::atomic<std::int64_t> processed{0};
  std::atomic<std::int64_t> valid{0};
  std::atomic<std::int64_t> invalid{0};

  void set_phase(std::string phase);
  std::string phase() const;

 private:
  mutable std::mutex mu_;
  // Guarded by mu_.
  std::string phase_ = "scanning";
};

// Per-stage bookkeeping; all atomics.
struct StageBookkeeping {
  std::atomic<bool> scan_done{false};
  std::atomic<int> validators_finished{0};
  std::atomic<int> metadata_finished{0};
  std::atomic<int> quality_finished{0};
  std::atomic<std::uint64_t> validation_ms{0};
  std::atomic<std::uint64_t> validation_files{0};
  std::atomic<std::uint64_t> metadata_ms{0};
  std::atomic<std::uint64_t> metadata_files{0};
  std::atomic<std::uint64_t> quality_open_ms{0};
  std::atomic<std::uint64_t> quality_analysis_ms{0};
  std::atomic<std::uint64_t> quality_files{0};
  std::atomic<std::int64_t> quality_start_ms{0};  // steady clock
  std::atomic<int> quality_workers{0};
};

// Quality workers for a machine of `parallelism` threads (none: unknown):
// two fewer, clamped to 4..8.
int quality_worker_count_for(std::optional<unsigned> parallelism);
// The same for this machine.
int quality_worker_count();

// The processed value reported at the end of an import:
// min(max(D, P), max(P, V + I)).
std::int64_t final_processed(std::int64_t discovered, std::int64_t processed, std::int64_t valid,
                             std::int64_t invalid);

// Milliseconds on the steady clock, for durations between threads.
std::int64_t steady_now_ms();

// Whole milliseconds divided by a count; 0 for no items.
std::uint64_t average_ms(std::uint64_t total_ms, std::uint64_t count);

// One found file on its way to a validator.
struct ScanItem {
  std::string path;  // as text, invalid UTF-8 replaced
  bool name_not_utf8 = false;  // the real path does not survive as text
};

// The result of validating one file.
struct FileValidation {
  std::string file_name;
  std::optional<std::string> format;     // upper-case extension
  std::optional<std::string> file_hash;  // hash_file_head of a valid file
  std::uint64_t size = 0;
  bool valid = false;
  bool corrupted = false;  // exists but is empty
  bool decodable = false;  // standard image or camera raw
};

// A valid file on its way to a metadata worker.
struct ValidatedFile {
  std::string path;
  std::string file_name;
  std::string format;
  std::optional<std::string> file_hash;
  std::uint64_t size = 0;
  bool decodable = false;
};

// A photo on its way to a quality worker.
struct QualityJob {
  PhotoMetadata metadata;
  ValidatedFile file;
};

}  // namespace lumvane::library
