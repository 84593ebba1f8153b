/*
 * Turns the compiled manifest's JSON into a ModelManifest and reports any malformed input as an
 * Error instead of an exception. Each file entry is validated, then merged with the fixed
 * per-label fields from kFixed through make_model_file_spec. Face pack members are validated by
 * role, name and digest. Digests are stored lower-cased.
 */
#include "cull/models/model_manifest.h"

#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "cull/models/model_files.h"

namespace lumvane::models {

namespace {

// Per-label values fixed by the program, copied into every spec made for that label.
struct FixedFields {
  const char* label;
  const char* alias_key;
  const char* staging_name;
};

// Only these seven labels are accepted; the face pack and expression entries have no alias key.
constexpr std::array<FixedFields, 7> kFixed = {{
    {kSceneLabel, "scene", "scene.onnx"},
    {kObjectLabel, "object", "object.onnx"},
    {kFacePackLabel, "", "facepack.zip"},
    {kLandmarkerLabel, "landmarker", "landmarker.task"},
    {kGazeLabel, "gaze", "gaze.onnx"},
    {kSegmentationLabel, "segmentation", "segmentation.onnx"},
    {kExpressionLabel, "", "expression/enet_b2_8.onnx"},
}};

// Lowers only A to F and leaves other characters unchanged, which covers hex digests.
std::string lower_case(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A remote or member name is one plain file name.
bool is_plain_file_name(const std::string& name) {
  // Rejects "." and ".." and either slash, so the name stays a single path component.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

}  // namespace

const ModelFileSpec* ModelManifest::find(std::string_view label) const {
  for (const auto& spec : files)
    if (spec.label == label) return &spec;
  return nullptr;
}

std::optional<ModelFileSpec> make_model_file_spec(const std::string& label, std::string remote_name,
                                                  std::string sha256, uint64_t min_size, uint64_t size) {
  // The label match is exact and case-sensitive. In parse_model_manifest the digest is checked as
  // hex before it is lower-cased here.
  for (const auto& f : kFixed) {
    if (label == f.label)
      return ModelFileSpec{label,    f.alias_key, f.staging_name, std::move(remote_name),
                           lower_case(std::move(sha256)), min_size, size};
  }
  return std::nullopt;
}

Result<ModelManifest> parse_model_manifest(std::string_view json_text) {
  try {
    // Bad JSON, a missing key or a wrong type throws, and the catch below turns it into an Error.
    auto doc = nlohmann::json::parse(json_text);
    ModelManifest manifest;
    manifest.base_url = doc.at("base_url").get<std::string>();
    for (const auto& entry : doc.at("files")) {
      auto label = entry.at("label").get<std::string>();
      auto remote = entry.at("remote").get<std::string>();
      auto sha = entry.at("sha256").get<std::string>();
      if (!is_plain_file_name(remote)) return Error{"model manifest: bad remote name for " + label};
      if (!is_sha256_hex(sha)) return Error{"model manifest: no valid SHA-256 for " + label};
      const auto min_size = entry.at("min_size").get<uint64_t>();
      if (!entry.contains("size")) return Error{"model manifest: no size for " + label};
      const auto size = entry.at("size").get<uint64_t>();
      // Equal sizes pass; min_size 1000 with size 999 fails.
      if (size < min_size) return Error{"model manifest: size below the minimum for " + label};
      auto spec = make_model_file_spec(label, remote, sha, min_size, size);
      if (!spec) return Error{"model manifest: unknown label " + label};
      // This runs after the label lookup, so an unknown label is reported as unknown rather than
      // as a repeat.
      if (manifest.find(label)) return Error{"model manifest: " + label + " listed twice"};
      manifest.files.push_back(std::move(*spec));
    }
    if (doc.contains("face_pack")) {
      for (const auto& entry : doc.at("face_pack")) {
        // Here the digest is lower-cased before is_sha256_hex checks it.
        FacePackMember m{entry.at("role").get<std::string>(), entry.at("name").get<std::string>(),
                         lower_case(entry.at("sha256").get<std::string>()), entry.at("min_size").get<uint64_t>()};
        if (m.role != "detector" && m.role != "recognition" && m.role != "landmarks")
          return Error{"model manifest: unknown face pack role " + m.role};
        if (!is_plain_file_name(m.name)) return Error{"model manifest: bad face pack member name " + m.name};
        if (!is_sha256_hex(m.sha256)) return Error{"model manifest: no valid SHA-256 for face pack member " + m.name};
        manifest.face_pack.push_back(std::move(m));
      }
    }
    return manifest;
  } catch (const std::exception& e) {
    return Error{std::string("model manifest: ") + e.what()};
  }
}

}  // namespace lumvane::models
