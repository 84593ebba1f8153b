// Making a session's edit durable and producing output: saving renders the
// final preview and writes the photo's sidecars; exporting writes the edited
// photo as an image file. Thread-safe; both run on the caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "manual_edit/develop_settings.h"
#include "manual_edit/edit_state.h"
#include "manual_edit/export_render.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::manual_edit {

struct SavedSession {
  std::filesystem::path sidecar_path;  // the edit record
  std::filesystem::path preview_path;
  // {per_mask_notes, session_toasts, soft_cap_dropped}: which masks the XMP
  // sidecar could not carry as they are.
  nlohmann::ordered_json translation_report;
};

// The report of a save that lost nothing: three empty lists.
nlohmann::ordered_json empty_translation_report();

// Cancels a pending delayed sidecar write, renders the base into the preview
// JPEG (quality 90), then writes the edit record. Errors:
// kEditSessionNotFound, the preview's write error (no sidecar written), or
// the record's write error.
Result<SavedSession> save_session(const ManualEditState& state, std::int64_t user_id, const std::string& session_id);

// Renders an image decoded for export with the session's settings.
using SessionExportRender = std::function<Result<ExportRender>(const thumbnails::RgbImage& image)>;

// The export layer's part of a session export: decodes `photo_path` for
// export, renders it through `render` (or copies it), writes the file and
// answers its path.
using SessionExportWrite = std::function<Result<std::filesystem::path>(
    const std::filesystem::path& photo_path, const DevelopAdjustments& adjustments, const SessionExportRender& render)>;

// Hands the session's photo and settings to `write`, with a renderer on the
// session's GPU slot; the session itself is left as it is. Errors:
// kEditSessionNotFound (before anything is written), or `write`'s.
Result<std::filesystem::path> export_session(const ManualEditState& state, std::int64_t user_id,
                                             const std::string& session_id, const SessionExportWrite& write);

}  // namespace lumvane::manual_edit
