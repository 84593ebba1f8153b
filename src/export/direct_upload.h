// Direct uploads: photo files picked from disk (a folder scan or a list of
// files) described, estimated and prepared in an upload folder, optionally
// re-encoded as JPEG, for the front-end's gallery upload.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "export/export_command.h"
#include "export/upload_area.h"

namespace lumvane::exporting {

inline constexpr const char* kDirectPreparedFileEvent = "lumvane-direct-prepared-file";

struct LocalFileInfo {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;  // 0 when unknown or before 1970
};

// {path, name, size, modifiedMs}.
nlohmann::ordered_json to_json(const LocalFileInfo& info);

struct DirectCompression {
  bool enabled = false;
  std::uint8_t quality = 0;  // as sent; clamped to 1..100 when used
};

struct PrepareDirectUploadRequest {
  std::vector<std::string> paths;
  DirectCompression compression;
};

struct ScanDirectUploadFolderRequest {
  std::string folder_path;
};

struct InspectDirectUploadFilesRequest {
  std::vector<std::string> paths;
};

// Request readers; each throws base::JsonReadError.
ScanDirectUploadFolderRequest read_scan_direct_upload_folder_request(const nlohmann::json& v);
InspectDirectUploadFilesRequest read_inspect_direct_upload_files_request(const nlohmann::json& v);
PrepareDirectUploadRequest read_prepare_direct_upload_request(const nlohmann::json& v);

struct PreparedUploadFile {
  std::string source_path;
  std::string output_path;
  std::string file_name;
};

struct DirectUploadPrepareResult {
  std::string output_dir;
  std::vector<PreparedUploadFile> files;
  std::uint32_t failed = 0;
};

// {outputDir, files: [{sourcePath, outputPath, fileName}], failed}.
nlohmann::ordered_json to_json(const DirectUploadPrepareResult& result);

// The file's description; none for a name starting with "._", a path
// without a file name or one that is not UTF-8, or anything not a regular
// file.
std::optional<LocalFileInfo> local_file_info(const std::filesystem::path& path);

// The clamped JPEG quality: 0 gives 1, above 100 gives 100.
std::uint8_t clamp_direct_quality(std::uint8_t quality);

// Every photo file under the folder (GIF included), in walk order, links
// not followed; each is noted in `area` as picked. "Selected path is not a
// folder." when it is none.
Result<std::vector<LocalFileInfo>> scan_direct_upload_folder(const std::string& folder_path, UploadArea& area);

// The descriptions of the given files that a scan would accept or that are
// videos the upload takes (mp4, webm, ogg), in the given order; each is
// noted in `area` as picked.
std::vector<LocalFileInfo> inspect_direct_upload_files(const std::vector<std::string>& paths, UploadArea& area);

// One file prepared in `folder`: copied as it is (JPEG, PNG, WebP; "jpeg"
// written as "jpg") with compression off, else decoded and written as JPEG
// (at `quality` with compression on, else 90), a raw's preview written as
// it is when compression is off and it is large enough. The prepared path,
// or the decoder's or writer's text.
Result<std::filesystem::path> prepare_upload_file(const std::filesystem::path& source,
                                                  const std::filesystem::path& folder, bool compress,
                                                  std::uint8_t quality);

// Prepares each picked file in a new direct upload folder of `area`, sending
// one event per prepared file; files not picked in this run and files that
// fail are counted in `failed`. Errors: "No photos to upload.", the folder's
// text, "Could not prepare photos for upload." (the folder is removed).
Result<DirectUploadPrepareResult> prepare_direct_upload(const PrepareDirectUploadRequest& request, UploadArea& area,
                                                        const ExportEventSink& events);

// The bytes an upload of the picked files will send: their sizes, scaled
// with compression on by how much three sample files shrink when prepared
// (in a folder removed at once). Files not picked count 0.
Result<std::uint64_t> estimate_direct_upload(const PrepareDirectUploadRequest& request, UploadArea& area);

}  // namespace lumvane::exporting
