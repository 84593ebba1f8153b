// The export engine: a list of photos written into one folder with one set of
// export settings, by up to four workers and one edit-apply thread. Behind
// export_photos, the gallery upload preparation and the agent's export tool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "export/export_settings.h"
#include "export/saved_edits.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::exporting {

struct ExportPhotosResult {
  std::string output_dir;                 // the destination as given, as lossy UTF-8
  std::vector<std::string> output_paths;  // written files, in the order they were finished
  std::uint32_t exported = 0;
  std::uint32_t failed = 0;
  std::vector<std::string> errors;  // "<path>: <text>" per failed photo, in input order
};

// {exported, failed, outputDir, outputPaths, errors}.
nlohmann::ordered_json to_json(const ExportPhotosResult& result);

// Called after every photo with (completed, total, exported, failed); never
// by two workers at once.
using ExportProgressCallback =
    std::function<void(std::uint32_t completed, std::uint32_t total, std::uint32_t exported, std::uint32_t failed)>;
// Called with each written file's path, possibly by several workers at once.
using ExportOutputCallback = std::function<void(const std::string& path)>;
// Whether the caller lets the batch read this photo at all; an error fails
// the photo with its text before anything of it is read.
using ExportAdmission = std::function<Status(const std::string& photo_path)>;

struct ExportBatchHooks {
  ExportProgressCallback on_progress;  // each may be empty
  ExportOutputCallback on_output;
  ExportAdmission admit;  // empty: every path admitted
};

// Writes every photo into `destination` (created with its parents) and
// blocks until all are done. A photo that fails is counted, logged and kept
// in `errors`; the batch goes on. Errors (nothing written): "Export format
// <type> is not available yet", the folder's I/O text, or a thread that
// cannot be started. Thread-safe; the hooks and `edits` must stay callable
// from several threads for the length of the call.
Result<ExportPhotosResult> run_export_batch(const std::vector<std::string>& photo_paths,
                                            const ExportSettingsDto& settings,
                                            const std::filesystem::path& destination, const SavedEdits& edits,
                                            const ExportBatchHooks& hooks);

// The image at export_target_dimensions: unchanged when that is its size,
// box-averaged when it has at least four times the target's pixels, else
// resampled with the triangle filter.
thumbnails::RgbImage resize_for_export(thumbnails::RgbImage image, const ExportSettingsDto& settings);

// How much of its frame a saved edit's crop keeps, as the factor (1 to 16)
// by which the decode budget grows; 1 without a fractional crop.
double crop_factor_of(const nlohmann::json& settings);

}  // namespace lumvane::exporting
