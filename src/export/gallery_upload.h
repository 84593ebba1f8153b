// Gallery upload preparation: an album's photos rendered with export
// settings into a fresh upload folder, each file announced as it is written,
// and the folder removed when the front-end's upload ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "db/shared_db.h"
#include "export/export_command.h"
#include "export/export_engine.h"
#include "export/export_settings.h"
#include "export/saved_edits.h"
#include "export/upload_area.h"

namespace lumvane::exporting {

inline constexpr const char* kPreparedFileEvent = "lumvane-prepared-file";

struct PrepareLumvaneUploadRequest {
  std::int64_t album_id = 0;
  std::vector<std::string> photo_paths;
  ExportSettingsDto settings;
};

// From an object or a three-value array (albumId, photoPaths, settings).
// Throws base::JsonReadError.
PrepareLumvaneUploadRequest read_prepare_lumvane_upload_request(const nlohmann::json& v);

// Names a prepared folder to remove, of either kind of upload.
struct RemovePreparedUploadRequest {
  std::string output_dir;
};

// From an object or a one-value array. Throws base::JsonReadError.
RemovePreparedUploadRequest read_remove_prepared_upload_request(const nlohmann::json& v);

struct PreparedUploadResult {
  std::string output_dir;
  std::vector<std::string> paths;  // written files, in the order they were finished
  std::uint32_t failed = 0;
};

// {outputDir, paths, failed}.
nlohmann::ordered_json to_json(const PreparedUploadResult& result);

// Renders the photos into a new gallery upload folder of `area`, calling
// `hooks.on_output` with each file as it is written. Errors: "Lumvane upload
// supports JPEG and PNG only.", "No photos to upload.", the folder's text,
// the batch's text or "Could not prepare photos for upload." (the folder is
// removed on those last two). Blocks until the batch ends.
Result<PreparedUploadResult> prepare_upload_folder(const std::vector<std::string>& photo_paths,
                                                   const ExportSettingsDto& settings, UploadArea& area,
                                                   const SavedEdits& edits, const ExportBatchHooks& hooks);

// The sign-in check, then the album (missing or another user's: the
// catalogue's no-rows text), then prepare_upload_folder with one
// "lumvane-prepared-file" event {path} per written file; only photos of the
// album are read, into a folder of `area`. The result as JSON.
Result<nlohmann::ordered_json> prepare_lumvane_upload(const ExportCommandServices& services, UploadArea& area,
                                                      const PrepareLumvaneUploadRequest& request);

}  // namespace lumvane::exporting
