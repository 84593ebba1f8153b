/*
 * Adapts the upload commands to the export layer, and all of them work in the same upload area,
 * created once in the system temporary folder. Each command either checks its request first or
 * wraps a blocking export call in run_or_join_error, which turns any std::exception into an Error
 * whose text starts with that command's own prefix. Results go back as JSON values, except a file
 * chunk, which goes back as raw bytes.
 */
#include "app/upload_commands.h"

#include "app/app_state.h"
#include "app/export_commands.h"
#include "base/no_destructor.h"
#include "base/private_temp.h"
#include "export/local_file_access.h"
#include "shell/asset_scope.h"

namespace lumvane::app {

namespace ex = exporting;

namespace {

// A blocking body's failure to finish, as its command names it.
template <class Work>
CommandReply run_or_join_error(const char* join_text, Work work) {
  // The body runs on the calling thread. A thrown std::exception becomes join_text followed by
  // e.what(), e.g. "Folder scan join error: " plus the message; other exception types are not
  // caught here.
  try {
    return work();
  } catch (const std::exception& e) {
    return Error{std::string(join_text) + e.what()};
  }
}

nlohmann::ordered_json infos_to_json(const std::vector<ex::LocalFileInfo>& infos) {
  // Built as an explicit array so an empty list answers [] rather than a null value.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const ex::LocalFileInfo& info : infos) out.push_back(ex::to_json(info));
  return out;
}

}  // namespace

ex::UploadArea& upload_area() {
  // As a function-local static it is built once, on the first call, even with concurrent callers,
  // and NoDestructor keeps it alive to the end of the process. The two PageShare callbacks add a
  // temporary path to the window's asset scope and take it out again.
  static base::NoDestructor<ex::UploadArea> area(
      base::system_temp_folder(),
      ex::PageShare{[](const std::filesystem::path& p) { shell::asset_scope().allow_temp_path(p); },
                    [](const std::filesystem::path& p) { shell::asset_scope().forget_temp_path(p); }});
  return *area;
}

CommandReply prepare_lumvane_upload_command(const shell::AppHandle& app, AppState& state,
                                            const shell::Payload& payload,
                                            const ex::PrepareLumvaneUploadRequest& request) {
  // A payload that repeats a setting is refused before any export work starts.
  if (auto dup = duplicate_settings_error(payload, "prepare_lumvane_upload")) return *dup;
  return ex::prepare_lumvane_upload(export_services(app, state), upload_area(), request);
}

CommandReply remove_prepared_upload_command(const ex::RemovePreparedUploadRequest& request) {
  return run_or_join_error("Upload cleanup task join error: ", [&]() -> CommandReply {
    // Passes the gallery-upload prefix with the folder; remove_direct_upload_command passes
    // kDirectUploadPrefix to the same remove_folder.
    return upload_area().remove_folder(request.output_dir, ex::kGalleryUploadPrefix);
  });
}

CommandReply scan_direct_upload_folder_command(const SignedInUser&, const ex::ScanDirectUploadFolderRequest& request) {
  return run_or_join_error("Folder scan join error: ", [&]() -> CommandReply {
    auto infos = ex::scan_direct_upload_folder(request.folder_path, upload_area());
    // A failed scan returns the export layer's error unchanged.
    if (!infos) return infos.error();
    return infos_to_json(*infos);
  });
}

CommandReply inspect_direct_upload_files_command(const SignedInUser&,
                                                 const ex::InspectDirectUploadFilesRequest& request) {
  return run_or_join_error("Inspect files join error: ", [&]() -> CommandReply {
    return infos_to_json(ex::inspect_direct_upload_files(request.paths, upload_area()));
  });
}

CommandReply estimate_direct_upload_command(const SignedInUser&, const ex::PrepareDirectUploadRequest& request) {
  return run_or_join_error("Direct upload estimate join error: ", [&]() -> CommandReply {
    auto bytes = ex::estimate_direct_upload(request, upload_area());
    if (!bytes) return bytes.error();
    return nlohmann::ordered_json(*bytes);
  });
}

CommandReply prepare_direct_upload_command(const shell::AppHandle& app, const SignedInUser&,
                                           const ex::PrepareDirectUploadRequest& request) {
  // The sink is made before the body runs and is captured by reference, so prepare_direct_upload
  // reports its events through it.
  const AppEventSink events = app_event_sink(app);
  return run_or_join_error("Direct upload prepare join error: ", [&]() -> CommandReply {
    auto result = ex::prepare_direct_upload(request, upload_area(), events);
    if (!result) return result.error();
    return ex::to_json(*result);
  });
}

CommandReply remove_direct_upload_command(const ex::RemovePreparedUploadRequest& request) {
  return run_or_join_error("Direct upload cleanup join error: ", [&]() -> CommandReply {
    return upload_area().remove_folder(request.output_dir, ex::kDirectUploadPrefix);
  });
}

CommandReply stat_local_file_command(const std::string& path) {
  return run_or_join_error("stat_local_file join error: ", [&]() -> CommandReply {
    auto size = ex::stat_local_file(upload_area(), path);
    if (!size) return size.error();
    // The size goes back as a bare JSON number.
    return nlohmann::ordered_json(*size);
  });
}

CommandReply read_local_file_chunk_command(const std::string& path, std::uint64_t offset, std::uint64_t length) {
  return run_or_join_error("read_local_file_chunk join error: ", [&]() -> CommandReply {
    auto bytes = ex::read_local_file_chunk(upload_area(), path, offset, length);
    if (!bytes) return bytes.error();
    // The chunk is moved into a byte reply, not wrapped in JSON.
    return CommandReply::bytes(std::move(*bytes));
  });
}

}  // namespace lumvane::app
