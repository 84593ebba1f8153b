/*
 * Runs the features phase with only scene embeddings enabled on a catalogue fixture holding one
 * album, a running cull job and a running cull run. It checks what lands in
 * photo_scene_embeddings, photo_feature_state and the jobs row. The fixture writes photos into a
 * temporary directory and builds a scene model by hand from a generated ONNX network. It records
 * each progress payload as "phase/processed" under a mutex. The tests cover mixed good, broken and
 * corrupted photos and their rerun, batches of ten photos, a network that cannot take the input,
 * and a job cancelled before it starts.
 */
#include "cull/feature_pipeline.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stop_token>

#include <nlohmann/json.hpp>

#include "cull/cull_models.h"
#include "cull/models/active_model_bundle.h"
#include "cull/models/models_fixture.h"
#include "db/catalogue_fixture.h"
#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace lumvane::cull {
namespace {

using models::testing_fixture::log_lines_starting;
using models::testing_fixture::test_model;

// An album of generated photos, a running cull job and run, and a scene
// model loaded from a generated network.
class FeaturePipelineTest : public ::testing::Test {
 protected:
  // Writes the bytes exactly as given, whether or not they form an image, and registers the file
  // as a photo of the fixture's album, returning its id.
  std::int64_t photo(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    lumvane::testing::write_file(path, bytes);
    return cat_.add_photo(album_, path.string());
  }
  std::int64_t jpeg_photo(const std::string& name) {
    return photo(name, lumvane::testing::make_jpeg(lumvane::testing::textured_image(300, 200)));
  }

  // Builds the scene model field by field around a CPU session. Inputs are 224 pixels square, the
  // preprocess batch and the effective batch both take the requested size, and the session's own
  // batch capability is kept separately. A load failure throws with its text, so a missing network
  // fails the test at once.
  CullModels load_models(const std::string& file, std::uint32_t effective_batch) {
    auto session = models::load_ort_session(test_model(file), models::SessionMode::CpuBasic, 0);
    if (!session) throw std::runtime_error(session.error().text());
    auto scene = std::make_shared<models::SceneModel>();
    scene->session = *session;
    scene->batch_capability = (*session)->batch;
    scene->preprocess.input_size = 224;
    scene->preprocess.batch = effective_batch;
    // The registry id comes from the catalogue, so stored embeddings refer to an existing model
    // row.
    scene->registry_id = cat_.model_id("scene");
    scene->effective_batch = effective_batch;
    scene->capabilities.embed = true;
    models::ActiveModelBundle bundle;
    bundle.scene = scene;
    return describe_model_bundle(bundle);
  }

  Result<FeatureOutcome> run(const CullModels& m, std::stop_token cancel = {}) {
    FeaturePlan plan;
    plan.scene = true;
    // The lock keeps pushes from concurrent callers of the callback from interleaving in events_.
    CullProgressContext progress{[this](const std::string&, const nlohmann::ordered_json& p) {
                                   std::lock_guard lock(mu_);
                                   events_.push_back(p["phase"].get<std::string>() + "/" +
                                                     std::to_string(p["processed"].get<std::int64_t>()));
                                 },
                                 album_, job_, run_, 0};
    FeaturesPhaseInput in{progress, cat_.db(), m, plan, cancel, dir_ / "previews", dir_.path(),
                          album_,   job_,      run_, nullptr};
    return run_feature_pipeline(in);
  }

  // Each row comes back with a '|' after its last column, so cutting at the first '|' turns
  // "ready:|" into "ready:"; a photo with no row gives "".
  std::string scene_state(std::int64_t photo_id) {
    auto rows = cat_.rows("SELECT status || ':' || COALESCE(error_code, '') FROM photo_feature_state WHERE photo_id = " +
                          std::to_string(photo_id) + " AND feature_type = 'scene_embedding'");
    return rows.empty() ? "" : rows.front().substr(0, rows.front().find('|'));
  }
  std::string embedding_count() { return cat_.value("SELECT COUNT(*) FROM photo_scene_embeddings"); }

  lumvane::testing::TempDir dir_;
  db::testing_fixture::Catalogue cat_;
  // Members initialise in declaration order, so cat_ exists before the album, and the album exists
  // before the job and run that refer to it.
  std::int64_t album_ = cat_.add_album();
  std::int64_t job_ =
      cat_.insert("INSERT INTO jobs (album_id, job_type, status) VALUES (?1, 'cull', 'running')", {album_});
  std::int64_t run_ =
      cat_.insert("INSERT INTO cull_runs (album_id, job_id, status) VALUES (?1, ?2, 'running')", {album_, job_});
  std::mutex mu_;
  std::vector<std::string> events_;
};

TEST_F(FeaturePipelineTest, EveryDecodablePhotoGetsAnEmbeddingAndTheOthersAStateRow) {
  const std::int64_t good1 = jpeg_photo("a.jpg");
  const std::int64_t good2 = jpeg_photo("b.jpg");
  const std::int64_t broken = photo("c.jpg", "not an image");
  const std::int64_t corrupted = jpeg_photo("d.jpg");
  cat_.insert("INSERT INTO photo_quality (photo_id, is_corrupted) VALUES (?1, 1)", {corrupted});
  const CullModels m = load_models("conv224.onnx", 4);

  auto outcome = run(m);
  ASSERT_TRUE(outcome) << outcome.message();
  // processed counts all four photos, the skipped and failed ones included, not only the two that
  // got embeddings.
  EXPECT_EQ(outcome->processed, 4);
  EXPECT_FALSE(outcome->cancelled);
  EXPECT_EQ(embedding_count(), "2");
  EXPECT_EQ(scene_state(good1), "ready:");
  EXPECT_EQ(scene_state(good2), "ready:");
  EXPECT_EQ(scene_state(corrupted), "skipped:hard_invalid");
  // The stored error code itself begins with "failed: ", hence the doubled prefix after the
  // status.
  EXPECT_TRUE(scene_state(broken).starts_with("failed:failed: ")) << scene_state(broken);
  EXPECT_EQ(cat_.value("SELECT dim FROM photo_scene_embeddings LIMIT 1"), "16");
  EXPECT_EQ(cat_.value("SELECT processed FROM jobs WHERE id = " + std::to_string(job_)), "4");

  // A second run skips every done photo; only the failed one is tried again.
  events_.clear();
  auto rerun = run(m);
  ASSERT_TRUE(rerun) << rerun.message();
  // The rerun still reports four processed and adds no embedding, so done photos are neither
  // recomputed nor stored twice.
  EXPECT_EQ(rerun->processed, 4);
  EXPECT_EQ(embedding_count(), "2");
  EXPECT_EQ(events_, (std::vector<std::string>{"features/1", "features/2", "features/3", "features/3", "features/4"}));
}

TEST_F(FeaturePipelineTest, TenPhotosRunInBatchesOfFourFourAndTwoOnDynamicAndFixedModels) {
  for (int i = 0; i < 10; ++i) jpeg_photo("p" + std::to_string(i) + ".jpg");
  struct Case {
    std::string model;
    std::vector<std::string> batches;
  } cases[] = {{"conv224.onnx", {"n=4", "n=4", "n=2"}}, {"conv224_fixed1.onnx", {"n=4", "n=4", "n=2"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    // Clears the stored results so that each case has to process all ten photos instead of
    // skipping them.
    cat_.exec("DELETE FROM photo_scene_embeddings; DELETE FROM photo_feature_state;");
    base::clear_debug_logs();
    auto outcome = run(load_models(c.model, 4));
    ASSERT_TRUE(outcome) << outcome.message();
    EXPECT_EQ(outcome->processed, 10);
    EXPECT_EQ(embedding_count(), "10");
    std::vector<std::string> sizes;
    for (const std::string& line : log_lines_starting("[cull] ort scene_batch "))
      sizes.push_back(line.substr(23, line.find(' ', 23) - 23));
    EXPECT_EQ(sizes, c.batches);
  }
}

TEST_F(FeaturePipelineTest, AFailingSceneModelFailsEveryPhotoOfItsBatchWithOneText) {
  for (int i = 0; i < 4; ++i) jpeg_photo("p" + std::to_string(i) + ".jpg");
  // A network for 2 x 2 inputs cannot take the 224 x 224 scene input.
  auto outcome = run(load_models("two_outputs.onnx", 4));
  ASSERT_TRUE(outcome) << outcome.message();
  EXPECT_EQ(outcome->processed, 4);
  EXPECT_EQ(embedding_count(), "0");
  // DISTINCT over the whole table: a single row left means every photo of the batch failed with
  // the same text.
  auto texts = cat_.rows("SELECT DISTINCT status || ':' || error_code FROM photo_feature_state");
  ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
  EXPECT_TRUE(texts.front().starts_with("failed:")) << texts.front();
}

TEST_F(FeaturePipelineTest, ACancelledJobEndsCancelledWithoutStoringAnything) {
  for (int i = 0; i < 3; ++i) jpeg_photo("p" + std::to_string(i) + ".jpg");
  std::stop_source stop;
  // The stop is requested before the run, so the phase is expected to store nothing and send only
  // "cancelled/0".
  stop.request_stop();
  auto outcome = run(load_models("conv224.onnx", 4), stop.get_token());
  ASSERT_TRUE(outcome) << outcome.message();
  EXPECT_TRUE(outcome->cancelled);
  EXPECT_EQ(outcome->processed, 0);
  EXPECT_EQ(embedding_count(), "0");
  EXPECT_EQ(cat_.value("SELECT status FROM cull_runs WHERE id = " + std::to_string(run_)), "cancelled");
  EXPECT_EQ(events_, std::vector<std::string>{"cancelled/0"});
}

}  // namespace
}  // namespace lumvane::cull
