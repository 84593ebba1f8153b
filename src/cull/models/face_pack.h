// The face pack: one archive on the mirror holding the face detection,
// recognition and (optional) landmark models, installed as three files under
// models/facepack/. Every member is checked against its pinned digest, and
// unpacking writes only plain file names, never a path from the archive.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cull/models/model_manifest.h"
#include "cull/models/model_store_config.h"

namespace lumvane::models {

// Name of the unpack folder in models/.download/, and of the folder in which
// earlier installations kept the unpacked pack directly in models/.
inline constexpr const char* kPackFolderName = "face_pack";

// Makes the face pack installed: already there (verified), moved in from an
// earlier unpacked folder, or downloaded, unpacked and installed.
Status ensure_face_pack(const ModelStoreConfig& config, const std::filesystem::path& app_data_dir);

// Unpacks the archive's manifest members into `dir` under their file names.
// Refuses entries named with "..", ".", empty components or an absolute
// path, symbolic links, and any entry or total beyond `limits`.
Status extract_face_pack_archive(const ModelStoreConfig& config, const std::filesystem::path& archive,
                                 const std::filesystem::path& dir);

// Moves the members found in `dir` to their alias paths in `models`.
Status install_face_pack(const ModelStoreConfig& config, const std::filesystem::path& dir,
                         const std::filesystem::path& models);

// The first candidate that lies in `dir` as a regular file matching its
// digest and minimum size; none otherwise.
std::optional<std::filesystem::path> find_pack_member(const std::filesystem::path& dir,
                                                      const std::vector<FacePackMember>& candidates);

// Deletes a kept archive (flat in models/ or in staging) and its sidecar.
void remove_pack_archive_leftovers(const std::filesystem::path& app_data_dir);

}  // namespace lumvane::models
