/*
 * Runs the features phase through the shared FeaturePipelineTest fixture, which builds the album,
 * job, run and models from generated networks. The tests check the stored embeddings, the
 * per-photo feature states, the batch sizes read from the debug log and the recorded progress
 * events. They also check that a fixed-batch network pads a short batch without changing any
 * stored vector, and that a model error or a wrong output shape fails only its own batch. Further
 * cases check that the prewarm bakes missing previews first, and that a cancel raised mid-run or
 * during the prewarm ends the phase as cancelled.
 */
#include "cull/features/feature_pipeline.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>

#include <nlohmann/json.hpp>

#include "cull/features/feature_pipeline_fixture.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::cull {
namespace {

using models::testing_fixture::log_lines_starting;
using testing_fixture::FeaturePipelineTest;

TEST_F(FeaturePipelineTest, EveryDecodablePhotoGetsAnEmbeddingAndTheOthersAStateRow) {
  const std::int64_t good1 = jpeg_photo("a.jpg");
  const std::int64_t good2 = jpeg_photo("b.jpg");
  const std::int64_t broken = photo("c.jpg", "not an image");
  const std::int64_t corrupted = jpeg_photo("d.jpg");
  cat_.insert("INSERT INTO photo_quality (photo_id, is_corrupted) VALUES (?1, 1)", {corrupted});
  const CullModels m = load_models("conv224.onnx", 4);

  auto outcome = run(m);
  ASSERT_TRUE(outcome) << outcome.message();
  EXPECT_EQ(outcome->processed, 4);
  EXPECT_FALSE(outcome->cancelled);
  EXPECT_EQ(embedding_count(), "2");
  EXPECT_EQ(scene_state(good1), "ready:");
  EXPECT_EQ(scene_state(good2), "ready:");
  EXPECT_EQ(scene_state(corrupted), "skipped:hard_invalid");
  // The stored error code itself begins with "failed: ", so the status and the code show the
  // prefix twice.
  EXPECT_TRUE(scene_state(broken).starts_with("failed:failed: ")) << scene_state(broken);
  EXPECT_EQ(cat_.value("SELECT dim FROM photo_scene_embeddings LIMIT 1"), "16");
  EXPECT_EQ(cat_.value("SELECT processed FROM jobs WHERE id = " + std::to_string(job_)), "4");

  // A second run skips every done photo; only the failed one is tried again.
  events_.clear();
  auto rerun = run(m);
  ASSERT_TRUE(rerun) << rerun.message();
  EXPECT_EQ(rerun->processed, 4);
  EXPECT_EQ(embedding_count(), "2");
  // The second pass still ends at 4; the whole sequence, including the repeated 3, is what the
  // test fixes.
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
    cat_.exec("DELETE FROM photo_scene_embeddings; DELETE FROM photo_feature_state;");
    base::clear_debug_logs();
    auto outcome = run(load_models(c.model, 4));
    ASSERT_TRUE(outcome) << outcome.message();
    EXPECT_EQ(outcome->processed, 10);
    EXPECT_EQ(embedding_count(), "10");
    EXPECT_EQ(batch_sizes(), c.batches);
  }
}

TEST_F(FeaturePipelineTest, AFailingSceneModelFailsEveryPhotoOfItsBatchWithOneText) {
  for (int i = 0; i < 4; ++i) jpeg_photo("p" + std::to_string(i) + ".jpg");
  // A network for 2 x 2 inputs cannot take the 224 x 224 scene input.
  auto outcome = run(load_models("two_outputs.onnx", 4));
  ASSERT_TRUE(outcome) << outcome.message();
  EXPECT_EQ(outcome->processed, 4);
  EXPECT_EQ(embedding_count(), "0");
  auto texts = cat_.rows("SELECT DISTINCT status || ':' || error_code FROM photo_feature_state");
  ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
  EXPECT_TRUE(texts.front().starts_with("failed:")) << texts.front();
}

TEST_F(FeaturePipelineTest, FivePhotosRunAsFourAndOneAndAFixedBatchModelPadsTheOneWithoutChangingIt) {
  for (int i = 0; i < 5; ++i) jpeg_photo("p" + std::to_string(i) + ".jpg");
  // One list of stored rows per network, so the two runs can be compared after the loop.
  std::vector<std::string> stored[2];
  const char* files[] = {"conv224.onnx", "conv224_fixed4.onnx"};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(files[k]);
    cat_.exec("DELETE FROM photo_scene_embeddings; DELETE FROM photo_feature_state;");
    base::clear_debug_logs();
    auto outcome = run(load_models(files[k], 4));
    ASSERT_TRUE(outcome) << outcome.message();
    EXPECT_EQ(outcome->processed, 5);
    // Five photos with an effective batch of 4 give 4 + 1 on both networks.
    EXPECT_EQ(batch_sizes(), (std::vector<std::string>{"n=4", "n=1"}));
    stored[k] = embeddings();
    EXPECT_EQ(stored[k].size(), 5u);
  }
  // The padding rows of the fixed model are dropped, and no real photo's
  // vector depends on them.
  EXPECT_EQ(stored[0], stored[1]);
}

TEST_F(FeaturePipelineTest, AModelErrorOnAMarkedPhotoFailsItsWholeBatchWithOneTextAndNoOtherBatch) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 7; ++i) ids.push_back(jpeg_photo("p" + std::to_string(i) + ".jpg"));
  // Seven textured photos plus this white one make eight, which run as two batches of four; only
  // the batch holding the marked photo is expected to fail.
  const std::string white = lumvane::testing::make_jpeg(lumvane::testing::solid_image(300, 200, 255, 255, 255));
  const std::int64_t marked = photo("marked.jpg", white);
  auto outcome = run(load_models("marked_scene.onnx", 4));
  ASSERT_TRUE(outcome) << outcome.message();
  // processed counts the failed batch as well.
  EXPECT_EQ(outcome->processed, 8);
  EXPECT_EQ(embedding_count(), "4");
  EXPECT_TRUE(scene_state(marked).starts_with("failed:")) << scene_state(marked);
  // The marked photo's batch of four shares its one error text.
  EXPECT_EQ(cat_.value("SELECT COUNT(*) FROM photo_feature_state WHERE status = 'failed' AND error_code = "
                       "(SELECT error_code FROM photo_feature_state WHERE photo_id = " +
                       std::to_string(marked) + ")"),
            "4");
  // The other batch stores its four embeddings, matching the count of 4 above.
  EXPECT_EQ(cat_.value("SELECT COUNT(*) FROM photo_feature_state WHERE status = 'ready'"), "4");
}

TEST_F(FeaturePipelineTest, AnOutputOfTheWrongShapeIsNeverStored) {
  for (int i = 0; i < 3; ++i) jpeg_photo("p" + std::to_string(i) + ".jpg");
  struct Case {
    const char* model;
    std::string text;
  } cases[] = {{"scene_rank3.onnx", "failed:dino output shape [3, 16, 1] is not [3, D]"},
               {"scene_grid2.onnx", "failed:dino output shape [3, 16, 2, 2] is not [3, D]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    // Only the feature states are cleared, since neither case is expected to store an embedding.
    cat_.exec("DELETE FROM photo_feature_state;");
    auto outcome = run(load_models(c.model, 4));
    ASSERT_TRUE(outcome) << outcome.message();
    EXPECT_EQ(outcome->processed, 3);
    EXPECT_EQ(embedding_count(), "0");
    EXPECT_EQ(cat_.rows("SELECT DISTINCT status || ':' || error_code FROM photo_feature_state"),
              std::vector<std::string>{c.text + "|"});
  }
}

TEST_F(FeaturePipelineTest, ACancelMidRunEndsThePhaseCancelledWithEveryThreadDone) {
  for (int i = 0; i < 16; ++i) jpeg_photo("p" + std::to_string(i) + ".jpg");
  // The stop is raised from inside the progress callback once a "features" event reports at least
  // one photo, so other work may still be under way.
  auto outcome = run(load_models("conv224.onnx", 4), cancel_after_first("features"));
  ASSERT_TRUE(outcome) << outcome.message();
  EXPECT_TRUE(outcome->cancelled);
  // The exact count depends on timing, so only its range is checked: at least the photo that
  // raised the stop, and fewer than all 16.
  EXPECT_GE(outcome->processed, 1);
  EXPECT_LT(outcome->processed, 16);
  EXPECT_EQ(cat_.value("SELECT status FROM cull_runs WHERE id = " + std::to_string(run_)), "cancelled");
  // The writer has stored its last count before the phase returned, and
  // the cancelled event is the last one any thread sent.
  EXPECT_EQ(cat_.value("SELECT processed FROM jobs WHERE id = " + std::to_string(job_)),
            std::to_string(outcome->processed));
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back(), "cancelled/" + std::to_string(outcome->processed));
  // Some embeddings may have been stored before the stop, but not all of them.
  EXPECT_LT(std::stoll(embedding_count()), 16);
}

TEST_F(FeaturePipelineTest, PhotosWithoutPreviewsGetThemFirstAndACancelMeanwhileEndsThePhase) {
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    jpeg_photo("p" + std::to_string(i) + ".jpg");
    paths.push_back((dir_ / ("p" + std::to_string(i) + ".jpg")).string());
  }
  base::clear_debug_logs();
  auto outcome = run(load_models("conv224.onnx", 4));
  ASSERT_TRUE(outcome) << outcome.message();
  // After a normal run, every photo has a preview in the cache directory.
  for (const std::string& p : paths) EXPECT_TRUE(thumbnails::thumbnail_is_cached(dir_ / "previews", album_, p)) << p;
  // The log line reports all three previews baked and none already cached.
  EXPECT_EQ(log_lines_starting("[cull] hq prewarm album=" + std::to_string(album_) + " total=3 cached=0 baked=3").size(),
            1u);

  // A cancel raised while the prewarm works ends the phase before decoding.
  std::filesystem::remove_all(dir_ / "previews");
  // Cleared so that the second run needs every preview and embedding again.
  cat_.exec("DELETE FROM photo_scene_embeddings; DELETE FROM photo_feature_state;");
  events_.clear();
  // The fixture leaves hq_prewarm payloads out of events_, so the only recorded event is the
  // cancellation.
  auto cancelled = run(load_models("conv224.onnx", 4), cancel_after_first("hq_prewarm"));
  ASSERT_TRUE(cancelled) << cancelled.message();
  EXPECT_TRUE(cancelled->cancelled);
  EXPECT_EQ(cancelled->processed, 0);
  EXPECT_EQ(embedding_count(), "0");
  EXPECT_EQ(events_, std::vector<std::string>{"cancelled/0"});
}

TEST_F(FeaturePipelineTest, ACancelledJobEndsCancelledWithoutStoringAnything) {
  for (int i = 0; i < 3; ++i) jpeg_photo("p" + std::to_string(i) + ".jpg");
  std::stop_source stop;
  // The stop is requested before the run starts.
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
