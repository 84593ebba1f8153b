// The features phase on a real catalogue: an album of generated photos, a
// running cull job and run, and models loaded from generated networks.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cull/features/cull_models.h"
#include "cull/features/feature_pipeline.h"
#include "cull/models/active_model_bundle.h"
#include "cull/models/models_fixture.h"
#include "db/catalogue_fixture.h"
#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace lumvane::cull::testing_fixture {

using models::testing_fixture::log_lines_starting;
using models::testing_fixture::test_model;

// An album of generated photos, a running cull job and run, and a scene
// model loaded from a generated network.
class FeaturePipelineTest : public ::testing::Test {
 protected:
  std::int64_t photo(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    lumvane::testing::write_file(path, bytes);
    return cat_.add_photo(album_, path.string());
  }
  std::int64_t jpeg_photo(const std::string& name) {
    return photo(name, lumvane::testing::make_jpeg(lumvane::testing::textured_image(300, 200)));
  }

  models::ActiveModelBundle scene_bundle(const std::string& file, std::uint32_t effective_batch) {
    models::ActiveModelBundle bundle;
    bundle.scene = models::testing_fixture::load_scene_model(test_model(file), effective_batch, cat_.model_id("scene"));
    return bundle;
  }
  CullModels load_models(const std::string& file, std::uint32_t effective_batch) {
    return describe_model_bundle(scene_bundle(file, effective_batch));
  }
  // The scene model and an object detector twin of the generated file.
  CullModels load_models_with_objects(const std::string& scene_file, const std::string& object_file) {
    models::ActiveModelBundle bundle = scene_bundle(scene_file, 4);
    bundle.object = models::testing_fixture::load_object_detector(test_model(object_file), cat_.model_id("object"));
    return describe_model_bundle(bundle);
  }

  // The scene model, a face pack on the detector twin and an object twin.
  CullModels load_models_with_faces(const std::string& face_file, const std::string& object_file) {
    models::ActiveModelBundle bundle = scene_bundle("conv224.onnx", 4);
    bundle.face = models::testing_fixture::load_face_pack(test_model(face_file), cat_.model_id("facepack"));
    bundle.object = models::testing_fixture::load_object_detector(test_model(object_file), cat_.model_id("object"));
    return describe_model_bundle(bundle);
  }

  // What the run computes; scenes alone unless a test says otherwise.
  FeaturePlan plan_ = [] {
    FeaturePlan plan;
    plan.scene = true;
    return plan;
  }();

  Result<FeatureOutcome> run(const CullModels& m, std::stop_token cancel = {}) {
    const FeaturePlan plan = plan_;
    CullProgressContext progress{[this](const std::string&, const nlohmann::ordered_json& p) {
                                   std::lock_guard lock(mu_);
                                   const std::string phase = p["phase"].get<std::string>();
                                   const auto processed = p["processed"].get<std::int64_t>();
                                   if (phase != "hq_prewarm") events_.push_back(phase + "/" + std::to_string(processed));
                                   if (on_event_) on_event_(phase, processed);
                                 },
                                 album_, job_, run_, 0};
    FeaturesPhaseInput in{progress, cat_.db(), m, plan, cancel, dir_ / "previews", dir_.path(),
                          album_,   job_,      run_, nullptr};
    return run_feature_pipeline(in);
  }

  std::string scene_state(std::int64_t photo_id) {
    auto rows = cat_.rows("SELECT status || ':' || COALESCE(error_code, '') FROM photo_feature_state WHERE photo_id = " +
                          std::to_string(photo_id) + " AND feature_type = 'scene_embedding'");
    return rows.empty() ? "" : rows.front().substr(0, rows.front().find('|'));
  }
  // "status:error_code" of the photo's feature, or "" without a row.
  std::string feature_state(std::int64_t photo_id, const std::string& feature_type) {
    auto rows = cat_.rows("SELECT status || ':' || COALESCE(error_code, '') FROM photo_feature_state WHERE photo_id = " +
                          std::to_string(photo_id) + " AND feature_type = '" + feature_type + "'");
    return rows.empty() ? "" : rows.front().substr(0, rows.front().find('|'));
  }
  std::string embedding_count() { return cat_.value("SELECT COUNT(*) FROM photo_scene_embeddings"); }
  std::vector<std::string> embeddings() {
    return cat_.rows("SELECT photo_id, hex(embedding) FROM photo_scene_embeddings ORDER BY photo_id");
  }
  std::vector<std::string> batch_sizes() {
    std::vector<std::string> sizes;
    for (const std::string& line : log_lines_starting("[cull] ort scene_batch "))
      sizes.push_back(line.substr(23, line.find(' ', 23) - 23));
    return sizes;
  }

  lumvane::testing::TempDir dir_;
  db::testing_fixture::Catalogue cat_;
  std::int64_t album_ = cat_.add_album();
  std::int64_t job_ =
      cat_.insert("INSERT INTO jobs (album_id, job_type, status) VALUES (?1, 'cull', 'running')", {album_});
  std::int64_t run_ =
      cat_.insert("INSERT INTO cull_runs (album_id, job_id, status) VALUES (?1, ?2, 'running')", {album_, job_});
  // A cancel flag raised by the first event of the phase that counts a photo.
  std::stop_token cancel_after_first(const std::string& phase) {
    on_event_ = [this, phase](const std::string& event_phase, std::int64_t processed) {
      if (event_phase == phase && processed >= 1) stop_.request_stop();
    };
    return stop_.get_token();
  }

  std::mutex mu_;
  std::stop_source stop_;
  std::vector<std::string> events_;  // all but the prewarm's
  std::function<void(const std::string& phase, std::int64_t processed)> on_event_;
};

}  // namespace lumvane::cull::testing_fixture
