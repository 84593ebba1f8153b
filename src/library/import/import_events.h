// The import's four events, each with its album log record (stage "import"),
// and the progress reporter that emits one "import-progress" and updates the
// job row every pass.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace lumvane::library {

struct ImportRun;

struct ImportTally {
  std::int64_t discovered = 0;
  std::int64_t processed = 0;
  std::int64_t valid = 0;
  std::int64_t invalid = 0;
};

// Each appends its album log record, then emits its event; failures of either
// are dropped, and nothing is sent once the import was cancelled.
void emit_import_started(const ImportRun& run);
void emit_import_progress(const ImportRun& run, const ImportTally& tally, const std::string& phase);
void emit_import_complete(const ImportRun& run, const ImportTally& tally);
void emit_import_error(const ImportRun& run, const std::string& message);

// Body of the progress reporter: emits progress and queues the job row's
// counters every progress interval until the stages are through (scan done,
// processed caught up, every metadata worker finished), the job has ended or
// the import was cancelled. Always emits at least once.
void import_progress_reporter(const std::shared_ptr<ImportRun>& run);

}  // namespace lumvane::library
