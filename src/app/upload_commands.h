// The upload commands' adapters: the sign-in check, the catalogue, the
// application's events and the program's upload area handed to src/export/.
#pragma once

#include <cstdint>
#include <string>

#include "app/command_dispatch.h"
#include "export/direct_upload.h"
#include "export/gallery_upload.h"
#include "export/upload_area.h"

namespace lumvane::app {

// The program's upload area, in the system temporary folder; what the page
// may read of it joins the window's asset scope.
exporting::UploadArea& upload_area();

CommandReply prepare_lumvane_upload_command(const shell::AppHandle& app, AppState& state,
                                            const shell::Payload& payload,
                                            const exporting::PrepareLumvaneUploadRequest& request);
CommandReply remove_prepared_upload_command(const exporting::RemovePreparedUploadRequest& request);
CommandReply scan_direct_upload_folder_command(const SignedInUser& user,
                                               const exporting::ScanDirectUploadFolderRequest& request);
CommandReply inspect_direct_upload_files_command(const SignedInUser& user,
                                                 const exporting::InspectDirectUploadFilesRequest& request);
CommandReply estimate_direct_upload_command(const SignedInUser& user,
                                            const exporting::PrepareDirectUploadRequest& request);
CommandReply prepare_direct_upload_command(const shell::AppHandle& app, const SignedInUser& user,
                                           const exporting::PrepareDirectUploadRequest& request);
CommandReply remove_direct_upload_command(const exporting::RemovePreparedUploadRequest& request);
CommandReply stat_local_file_command(const std::string& path);
CommandReply read_local_file_chunk_command(const std::string& path, std::uint64_t offset, std::uint64_t length);

}  // namespace lumvane::app
