// The model table: for every file fetched from the model mirror its remote
// name, size, minimum size and pinned SHA-256, and the same for every member of the
// face pack, plus the mirror's base address. It is read from one manifest
// file that the build compiles into the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace lumvane::models {

inline constexpr const char* kSceneLabel = "scene/scene";
inline constexpr const char* kObjectLabel = "object/object";
inline constexpr const char* kFacePackLabel = "facepack/pack";
inline constexpr const char* kLandmarkerLabel = "landmarker/landmarker";
inline constexpr const char* kGazeLabel = "gaze/gaze";
inline constexpr const char* kSegmentationLabel = "masking/segmentation";
inline constexpr const char* kExpressionLabel = "expression/enet_b2_8";

// One file an ensure flow fetches. The label, alias key and staging name are
// fixed by the program; the rest comes from the manifest.
struct ModelFileSpec {
  std::string label;
  std::string alias_key;     // empty for files without an alias path
  std::string staging_name;  // the file's name inside models/.download/
  std::string remote_name;
  std::string expected_sha256;  // 64 lower-case hex digits
  uint64_t min_size = 0;
  // The remote file's size: a download that sends more is cut off there.
  uint64_t size = 0;
};

// One model inside the face pack archive. Members of one role are
// alternatives, tried in manifest order.
struct FacePackMember {
  std::string role;  // "detector", "recognition" or "landmarks"
  std::string name;  // the entry's file name (its last path component)
  std::string sha256;
  uint64_t min_size = 0;
};

struct ModelManifest {
  std::string base_url;
  std::vector<ModelFileSpec> files;
  std::vector<FacePackMember> face_pack;

  // The spec of a label, or null when the manifest does not list it.
  const ModelFileSpec* find(std::string_view label) const;
};

// Reads a manifest: {"base_url", "files": [{label, remote, sha256, min_size,
// size}], "face_pack": [{role, name, sha256, min_size}]}. Every digest must be
// 64 hex digits and every file's size at least its minimum; an unknown label
// or role is an error.
Result<ModelManifest> parse_model_manifest(std::string_view json_text);

// A spec with the program's fixed fields for `label` and the given remote
// name, digest, minimum size and size; none for a label the program does not
// know.
std::optional<ModelFileSpec> make_model_file_spec(const std::string& label, std::string remote_name,
                                                  std::string sha256, uint64_t min_size, uint64_t size);

// The manifest text the build compiled in.
std::string_view compiled_model_manifest_text();

}  // namespace lumvane::models
