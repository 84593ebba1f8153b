/*
 * Reads the upload requests from JSON, renders an album's photos through run_export_batch into a
 * new folder of the upload area, and turns the outcome into JSON. prepare_lumvane_upload checks
 * album ownership and builds two hooks: one announces each written file as an event, and one
 * admits only paths of the user's album. prepare_upload_folder owns the folder's life and removes
 * it whenever the batch fails or writes nothing.
 */
#include "export/gallery_upload.h"

#include "base/json_reader.h"
#include "base/utf8.h"
#include "library/photo_access.h"

namespace lumvane::exporting {

PrepareLumvaneUploadRequest read_prepare_lumvane_upload_request(const nlohmann::json& v) {
  // The field names are listed in the order the array form uses.
  base::RecordFields fields(v, "PrepareLumvaneUploadRequest", {"albumId", "photoPaths", "settings"});
  PrepareLumvaneUploadRequest r;
  r.album_id = base::read_i64(fields.required("albumId"));
  r.photo_paths = base::read_string_list(fields.required("photoPaths"));
  r.settings = read_export_settings(fields.required("settings"));
  return r;
}

RemovePreparedUploadRequest read_remove_prepared_upload_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "RemovePreparedUploadRequest", {"outputDir"});
  return {fields.text("outputDir")};
}

nlohmann::ordered_json to_json(const PreparedUploadResult& result) {
  nlohmann::ordered_json j;
  j["outputDir"] = result.output_dir;
  j["paths"] = result.paths;
  j["failed"] = result.failed;
  return j;
}

Result<PreparedUploadResult> prepare_upload_folder(const std::vector<std::string>& photo_paths,
                                                   const ExportSettingsDto& settings, UploadArea& area,
                                                   const SavedEdits& edits, const ExportBatchHooks& hooks) {
  // Type and list are checked before the folder is created, so a rejected format or an empty list
  // leaves nothing in the area.
  if (settings.image_type != ExportImageType::kJpg && settings.image_type != ExportImageType::kPng) {
    return Error{"Lumvane upload supports JPEG and PNG only."};
  }
  if (photo_paths.empty()) return Error{"No photos to upload."};
  auto folder = area.create_folder(kGalleryUploadPrefix);
  if (!folder) return folder.error();
  auto batch = run_export_batch(photo_paths, settings, *folder, edits, hooks);
  if (!batch) {
    area.discard_folder(*folder);
    return batch.error();
  }
  // A batch that succeeds but yields no output path is an error too. With 3 photos and 1 failure
  // the result is 2 paths and failed 1.
  if (batch->output_paths.empty()) {
    area.discard_folder(*folder);
    return Error{"Could not prepare photos for upload."};
  }
  return PreparedUploadResult{base::to_utf8_lossy(folder->string()), std::move(batch->output_paths), batch->failed};
}

Result<nlohmann::ordered_json> prepare_lumvane_upload(const ExportCommandServices& services, UploadArea& area,
                                                      const PrepareLumvaneUploadRequest& request) {
  auto owner = require_album_owner(services, request.album_id);
  if (!owner) return owner.error();
  const std::int64_t user_id = *owner;
  const db::SharedDb& db = *services.db;
  ExportBatchHooks hooks;
  // The sink is optional; without it files are still written, only not announced.
  hooks.on_output = [&services](const std::string& path) {
    if (services.events) services.events(kPreparedFileEvent, nlohmann::ordered_json{{"path", path}});
  };
  // User and album are copied into the hook and the database is held by reference, which holds
  // because prepare_upload_folder blocks until the batch ends.
  hooks.admit = [&db, user_id, album_id = request.album_id](const std::string& path) {
    return library::require_user_album_photo(db, user_id, album_id, path);
  };
  // A placeholder error, replaced by the call's result. Exceptions from the batch become error
  // text instead of escaping the command.
  Result<PreparedUploadResult> result = Error{};
  try {
    result = prepare_upload_folder(request.photo_paths, request.settings, area, services.edits, hooks);
  } catch (const std::exception& e) {
    return Error{std::string("Upload prepare task join error: ") + e.what()};
  }
  if (!result) return result.error();
  return to_json(*result);
}

}  // namespace lumvane::exporting
