// export_photos: the export dialog's photos of an album written to a folder,
// with "export-progress" events from the start to "done" or "error".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "db/shared_db.h"
#include "export/export_settings.h"
#include "export/saved_edits.h"

namespace lumvane::exporting {

inline constexpr const char* kExportProgressEvent = "export-progress";

struct ExportPhotosRequest {
  std::int64_t album_id = 0;
  std::vector<std::string> photo_paths;
  ExportSettingsDto settings;
  std::string destination_dir;
};

// The request from an object or a four-value array (albumId, photoPaths,
// settings, destinationDir). Throws base::JsonReadError.
ExportPhotosRequest read_export_photos_request(const nlohmann::json& v);

// The payload of "export-progress"; also sent by the Lightroom hand-off.
struct ExportProgress {
  std::string phase;  // "progress", "error" or "done"
  std::uint32_t completed = 0;
  std::uint32_t total = 0;
  std::uint32_t exported = 0;
  std::uint32_t failed = 0;
  std::optional<std::string> output_dir;
  std::optional<std::string> message;
};

// {phase, completed, total, exported, failed[, outputDir][, message]}.
nlohmann::ordered_json to_json(const ExportProgress& progress);

using ExportEventSink = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;

// What export_photos needs from the application.
struct ExportCommandServices {
  const db::SharedDb* db = nullptr;
  // The signed-in user's id, or the sign-in check's error text.
  std::function<Result<std::int64_t>()> signed_in_user;
  ExportEventSink events;
  SavedEdits edits;
};

// The signed-in user's id once the album is theirs: the sign-in check's
// text, or the catalogue's no-rows text for a missing or foreign album.
Result<std::int64_t> require_album_owner(const ExportCommandServices& services, std::int64_t album_id);

// Refuses an empty list ("No photos to export.") before the sign-in, then
// the sign-in check's text and an album that is missing or not the user's
// (the catalogue's no-rows text), all without an event. Then sends the start
// event and runs the batch, in which a path that is not a photo of the album
// fails as "photo not found" without being read. A batch error sends an
// "error" event and is returned; otherwise a "done" event and the
// ExportPhotosResult as JSON. Blocks until the batch ends.
Result<nlohmann::ordered_json> export_photos(const ExportCommandServices& services,
                                             const ExportPhotosRequest& request);

}  // namespace lumvane::exporting
