/*
 * Runs the album export command. It refuses an empty list, checks sign-in and album ownership, and
 * only then sends a zero "progress" event. run_export_batch receives two hooks. One forwards the
 * batch's counters as further progress events. The other admits only paths that the catalogue
 * lists as photos of this user's album. The result becomes a final "done" or "error" event. An
 * exception from the batch is returned as text without any event.
 */
#include "export/export_command.h"

#include "base/json_reader.h"
#include "export/export_engine.h"
#include "library/photo_access.h"

namespace lumvane::exporting {
namespace {

// Events are sent only when a sink is set.
void emit(const ExportCommandServices& services, const ExportProgress& progress) {
  if (services.events) services.events(kExportProgressEvent, to_json(progress));
}

}  // namespace

ExportPhotosRequest read_export_photos_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "ExportPhotosRequest", {"albumId", "photoPaths", "settings", "destinationDir"});
  ExportPhotosRequest r;
  r.album_id = base::read_i64(fields.required("albumId"));
  r.photo_paths = base::read_string_list(fields.required("photoPaths"));
  r.settings = read_export_settings(fields.required("settings"));
  r.destination_dir = fields.text("destinationDir");
  return r;
}

nlohmann::ordered_json to_json(const ExportProgress& p) {
  nlohmann::ordered_json j;
  j["phase"] = p.phase;
  j["completed"] = p.completed;
  j["total"] = p.total;
  j["exported"] = p.exported;
  j["failed"] = p.failed;
  // Optional fields are left out rather than written as null.
  if (p.output_dir) j["outputDir"] = *p.output_dir;
  if (p.message) j["message"] = *p.message;
  return j;
}

Result<std::int64_t> require_album_owner(const ExportCommandServices& services, std::int64_t album_id) {
  auto user = services.signed_in_user();
  if (!user) return user.error();
  // A catalogue failure, such as a missing or foreign album, is turned into a plain Error.
  if (auto owned = library::require_user_album(*services.db, *user, album_id); !owned) {
    return owned.error().to_error();
  }
  // The result is the user's id, not the album's.
  return *user;
}

Result<nlohmann::ordered_json> export_photos(const ExportCommandServices& services,
                                             const ExportPhotosRequest& request) {
  // The list size is stored as 32-bit, matching the progress counters.
  const auto total = static_cast<std::uint32_t>(request.photo_paths.size());
  if (total == 0) return Error{"No photos to export."};
  auto owner = require_album_owner(services, request.album_id);
  if (!owner) return owner.error();
  const std::int64_t user_id = *owner;
  const db::SharedDb& db = *services.db;

  emit(services, {"progress", 0, total, 0, 0, std::nullopt, std::nullopt});
  ExportBatchHooks hooks;
  // The hook captures services by reference; this is valid because the batch finishes before
  // export_photos returns.
  hooks.on_progress = [&services](std::uint32_t completed, std::uint32_t n, std::uint32_t exported,
                                  std::uint32_t failed) {
    emit(services, {"progress", completed, n, exported, failed, std::nullopt, std::nullopt});
  };
  // The front-end names the files; only photos of the user's album are read.
  hooks.admit = [&db, user_id, album_id = request.album_id](const std::string& path) {
    return library::require_user_album_photo(db, user_id, album_id, path);
  };
  // This placeholder is always replaced by the batch result or bypassed by the catch.
  Result<ExportPhotosResult> result = Error{};
  try {
    result = run_export_batch(request.photo_paths, request.settings, request.destination_dir, services.edits, hooks);
  } catch (const std::exception& e) {
    return Error{std::string("Export task join error: ") + e.what()};
  }
  if (!result) {
    emit(services, {"error", 0, total, 0, 0, std::nullopt, result.message()});
    return result.error();
  }
  // completed is exported plus failed, so a finished batch reports every attempted photo.
  emit(services,
       {"done", result->exported + result->failed, total, result->exported, result->failed, result->output_dir,
        std::nullopt});
  return to_json(*result);
}

}  // namespace lumvane::exporting
