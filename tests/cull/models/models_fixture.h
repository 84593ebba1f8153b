// The generated test models and the debug-log lines the inference code writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/debug_log.h"
#include "cull/models/face_pack_backend.h"
#include "cull/models/object_detector_model.h"
#include "cull/models/scene_model.h"

namespace lumvane::models::testing_fixture {

// A model written by make_test_models.py into the build tree.
inline std::filesystem::path test_model(const std::string& file_name) {
  return std::filesystem::path(LUMVANE_TEST_MODELS) / file_name;
}

// A scene model on a CPU session of the model file, as the loader fills it
// (input side 224, the session's own batch capability). Throws when the
// file does not load.
inline std::shared_ptr<SceneModel> load_scene_model(const std::filesystem::path& file,
                                                    std::uint32_t effective_batch, std::int64_t registry_id = 1) {
  auto session = load_ort_session(file, SessionMode::CpuBasic, 0);
  if (!session) throw std::runtime_error(session.error().text());
  auto scene = std::make_shared<SceneModel>();
  scene->session = *session;
  scene->batch_capability = (*session)->batch;
  scene->preprocess.input_size = 224;
  scene->preprocess.batch = effective_batch;
  scene->registry_id = registry_id;
  scene->effective_batch = effective_batch;
  scene->capabilities.embed = true;
  return scene;
}

// An object detector on a CPU session of the model file, as the loader fills
// it. Throws when the file does not load.
inline std::shared_ptr<ObjectDetectorModel> load_object_detector(const std::filesystem::path& file,
                                                                 std::int64_t registry_id = 2) {
  auto session = load_ort_session(file, SessionMode::CpuBasic, 0);
  if (!session) throw std::runtime_error(session.error().text());
  auto model = std::make_shared<ObjectDetectorModel>();
  model->session = *session;
  model->registry_id = registry_id;
  model->capabilities.detection = true;
  return model;
}

// A face pack backend whose detector is a CPU session of the model file,
// licensed, without recognition, landmark or eye models. Throws when the file
// does not load.
inline std::shared_ptr<FacePackBackend> load_face_pack(const std::filesystem::path& detector_file,
                                                       std::int64_t registry_id = 3) {
  auto session = load_ort_session(detector_file, SessionMode::CpuBasic, 0);
  if (!session) throw std::runtime_error(session.error().text());
  FacePackBackend::Parts parts;
  parts.registry_id = registry_id;
  parts.license = LicenseStatus::Approved;
  parts.detector = *session;
  return std::make_shared<FacePackBackend>(std::move(parts));
}

// The debug-log lines that start with prefix, oldest first.
inline std::vector<std::string> log_lines_starting(std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& e : base::get_debug_logs()) {
    if (e.message.starts_with(prefix)) out.push_back(e.message);
  }
  return out;
}

}  // namespace lumvane::models::testing_fixture
