// What the batch and the export of one photo share: the outcome of a photo
// and the job a worker sends to the edit-apply thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "base/channel.h"
#include "base/result.h"
#include "export/export_engine.h"

namespace lumvane::exporting {

struct ExportedPhoto {
  std::filesystem::path output_path;
  const char* source = "pixels";  // "original", "jpeg" or "pixels"
  std::uint64_t decode_ms = 0;
  std::uint64_t apply_ms = 0;
  std::uint64_t resize_ms = 0;
  std::uint64_t encode_ms = 0;  // the copy or write for "original" and "jpeg"
  std::uint64_t total_ms = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool edits = false;
  std::string apply_path = "skip";  // "gpu", "cpu" or "skip"
};

// One saved edit to render; the answer goes back on `reply`.
struct ExportApplyJob {
  thumbnails::RgbImage image;
  nlohmann::json settings;
  base::Sender<Result<RenderedEdit>> reply;
};

inline constexpr const char* kEditApplyStopped = "Edit apply stopped.";

// Exports one photo into `folder`: admission, name, copy or decode, saved
// edit through `apply`, resize, encode.
Result<ExportedPhoto> export_one_photo(const std::string& path, const ExportSettingsDto& settings,
                                       const std::filesystem::path& folder, const SavedEdits& edits,
                                       const ExportAdmission& admit, const base::Sender<ExportApplyJob>& apply);

}  // namespace lumvane::exporting
