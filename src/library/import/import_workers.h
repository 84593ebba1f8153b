// The last two stages of an import: metadata workers record each valid photo
// as indexed and pass it on; quality workers measure it and record the
// measures, outliving the import's completion.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/channel.h"
#include "library/import/import_scan.h"

namespace lumvane::library {

struct ImportRun;

// The photo's existing grid thumbnail: "<key>.jpg", else "<key>_fast.jpg" in
// the album's preview folder; none when neither exists.
std::optional<std::filesystem::path> find_existing_preview(const std::filesystem::path& previews_folder,
                                                           std::int64_t album_id,
                                                           const std::filesystem::path& photo_path);

// Thread bodies.
void import_metadata_worker(const std::shared_ptr<ImportRun>& run,
                            base::Receiver<StageItem<ValidatedFile>> input);
void import_quality_worker(const std::shared_ptr<ImportRun>& run, base::Receiver<StageItem<QualityJob>> input);

}  // namespace lumvane::library
