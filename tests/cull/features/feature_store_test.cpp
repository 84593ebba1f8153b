/*
 * Tests the feature store and its readers against a real catalogue. apply_feature_batch writes
 * each kind of FeatureWriteItem in one transaction: faces, objects, scene embeddings, feature
 * states, stage timings and processed counts. store_feature_batch and the writer thread keep the
 * rest of a batch when one item fails, and record the loss in a FeatureWriteOutcome.
 * split_photos_by_feature_state and load_scene_embeddings read the stored states and embeddings
 * back. FeatureRun gives each test a fresh catalogue with an album, a running cull job and three
 * model ids, and writes one item per batch. Expected rows are strings of columns joined by '|',
 * with a trailing '|'.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "base/debug_log.h"
#include "cull/features/feature_store_reads.h"
#include "cull/features/feature_store_writes.h"
#include "cull/features/feature_writer_thread.h"
#include "cull/features/feature_writer_thread_internal.h"
#include "db/catalogue_fixture.h"

namespace lumvane::cull {
namespace {

using db::testing_fixture::Catalogue;
using db::Connection;
using Item = FeatureWriteItem;

// Put into bbox and landmark fields to show that a NaN is stored as JSON null, and that a size
// derived from it is stored as SQL NULL.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// An album with photos and a cull job, the ids a feature phase works with.
struct FeatureRun {
  // Must stay the first member: members are initialised in declaration order, and album, job and
  // the model ids below all read from cat.
  Catalogue cat;
  std::int64_t album = cat.add_album();
  // The job's id becomes job_id in the feature states and stage timings, and its processed column
  // is what Processed items set.
  std::int64_t job =
      cat.insert("INSERT INTO jobs (album_id, job_type, status) VALUES (?1, 'cull', 'running')", {album});
  std::int64_t scene = cat.model_id("scene");
  std::int64_t face = cat.model_id("facepack");
  std::int64_t object = cat.model_id("object");

  std::int64_t photo(const std::string& path) { return cat.add_photo(album, path); }
  // Wraps one item in a one-element span, so each call is its own transaction. A failing ASSERT
  // here leaves only this helper, not the calling test.
  void write(const Item& item) {
    ASSERT_TRUE(apply_feature_batch(cat.db(), std::span(&item, 1)));
  }
};

// Gives just the message text of the debug log, in order, so tests that clear the log first can
// compare it exactly.
std::vector<std::string> log_lines() {
  std::vector<std::string> out;
  for (const auto& e : base::get_debug_logs()) out.push_back(e.message);
  return out;
}

// Fills every optional field of a face. The 0.1f landmark shows that floats are widened to double
// in JSON (0.10000000149011612), and the NaNs show up as null.
models::FaceRecord full_face() {
  models::FaceRecord f;
  // With x1 1.5 and x2 30 the stored face_width is 30 - 1.5 = 28.5. The NaN y1 makes face_height
  // NULL.
  f.bbox = {1.5f, kNaN, 30.0f, 40.0f};
  f.det_score = 0.875f;
  f.landmarks = {{{10.0f, 20.5f}, {0.1f, 2.0f}, {kNaN, 3.0f}, {4.0f, 5.0f}, {6.0f, 7.25f}}};
  f.sharpness_score = 123.5;
  f.eyes_closed = true;
  f.eyes_ear = 0.25f;
  f.eyes_source = "landmarker";
  f.area_ratio = 0.5f;
  f.relative_prominence = 1.0f;
  f.center_x = 0.25f;
  f.center_y = 0.75f;
  f.head_pose = models::HeadPose{1.5f, -2.5f, 3.0f};
  f.gaze = models::GazeEstimate{4.0f, 5.0f, 0.5f, 0.25f, -0.75f};
  f.embedding = std::vector<float>{1.0f, -2.5f};
  f.expression = "smile";
  f.expression_confidence = 0.5f;
  return f;
}

// Only a box and a score, with the corners reversed. For x1 20 the box is [20,10,12,2], and the
// expected width and height are both 8.0, so sizes come out positive either way round.
models::FaceRecord bare_face(float x1) {
  models::FaceRecord f;
  f.bbox = {x1, 10.0f, x1 - 8.0f, 2.0f};
  f.det_score = 0.75f;
  return f;
}

// One Faces item gives one photo_faces row per face, numbered by list position, and a single
// face_detection state row for the photo.
TEST(FeatureStore, FacesAreStoredWithTheirExactJson) {
  FeatureRun run;
  const std::int64_t photo = run.photo("a.jpg");
  run.write(Item::Faces{photo, run.album, run.face, run.job, {full_face(), bare_face(20.0f)}, 640, 480});

  // Unset optional fields read back as NULL, and eyes_closed defaults to 0. The source size 640 x
  // 480 is copied into every face's bbox_src_w/h.
  EXPECT_EQ(run.cat.rows("SELECT face_idx, bbox_json, landmarks_json, quote(embedding), det_score, sharpness_score, "
                         "eyes_closed, eyes_ear, eyes_source, face_width, face_height, area_ratio, "
                         "relative_prominence, center_x, center_y, bbox_src_w, bbox_src_h, head_pitch, head_yaw, "
                         "head_roll, gaze_yaw, gaze_pitch, gaze_dir_x, gaze_dir_y, gaze_dir_z, expression, "
                         "expression_confidence, crop_path, triangle_score FROM photo_faces ORDER BY face_idx"),
            (std::vector<std::string>{
                "0|[1.5,null,30.0,40.0]|"
                R"({"kps5":[[10.0,20.5],[0.10000000149011612,2.0],[null,3.0],[4.0,5.0],[6.0,7.25]]}|)"
                "X'0000803F000020C0'|0.875|123.5|1|0.25|landmarker|28.5|NULL|0.5|1.0|0.25|0.75|640.0|480.0|"
                "1.5|-2.5|3.0|4.0|5.0|0.5|0.25|-0.75|smile|0.5|NULL|NULL|",
                "1|[20.0,10.0,12.0,2.0]|NULL|NULL|0.75|NULL|0|NULL|NULL|8.0|8.0|NULL|NULL|NULL|NULL|640.0|480.0|"
                "NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|"}));
  // Only one state row exists, no matter how many faces were written, with the face model, the
  // job, ready and no error code.
  EXPECT_EQ(run.cat.rows("SELECT feature_type, model_registry_id, status, job_id, error_code FROM "
                         "photo_feature_state"),
            (std::vector<std::string>{"face_detection|" + std::to_string(run.face) + "|ready|" +
                                      std::to_string(run.job) + "|NULL|"}));
}

// Each Faces write replaces the photo's earlier faces rather than adding to them, and it sets
// photos.composition from the new count.
TEST(FeatureStore, CompositionFollowsTheNumberOfFacesAndEmptyListsClearEarlierFaces) {
  FeatureRun run;
  const std::int64_t photo = run.photo("a.jpg");
  const std::string composition = "SELECT ifnull(composition, 'NULL') FROM photos";
  // Indexed by face count: 0 leaves NULL, 1 is single, 2 is duo, and 3 or more is group.
  const char* want[] = {"NULL", "single", "duo", "group", "group"};
  // Starts at 3 so that the smaller counts after it prove replacement. The final 0 shows that an
  // empty list removes every face and resets composition to NULL.
  for (std::size_t n : {3u, 1u, 2u, 4u, 0u}) {
    SCOPED_TRACE(n);
    std::vector<models::FaceRecord> faces(n, bare_face(5.0f));
    run.write(Item::Faces{photo, run.album, run.face, run.job, faces, 100, 100});
    EXPECT_EQ(run.cat.value(composition), want[n]);
    EXPECT_EQ(run.cat.value("SELECT COUNT(*) FROM photo_faces"), std::to_string(n));
  }
  // Even after the empty list the state stays ready, in the one row.
  EXPECT_EQ(run.cat.value("SELECT status FROM photo_feature_state"), "ready");
}

// Covers the remaining item kinds and shows how a repeated key overwrites the row it matches.
TEST(FeatureStore, ObjectsEmbeddingsStatesTimingsAndProgress) {
  FeatureRun run;
  const std::int64_t photo = run.photo("a.jpg");
  // obj_idx follows list order. The dog's 1e20 is printed as 1e20 and its integer 0 as 0.0.
  run.write(Item::Objects{photo, run.album, run.object, run.job,
                          {{"person", {0.5f, 1.0f, 100.0f, 200.25f}, 0, 0.875f}, {"dog", {1e20f, 0, 3, 4}, 16, 0.5f}}});
  EXPECT_EQ(run.cat.rows("SELECT obj_idx, class_name, class_id, confidence, bbox_json FROM photo_objects"),
            (std::vector<std::string>{"0|person|0|0.875|[0.5,1.0,100.0,200.25]|", "1|dog|16|0.5|[1e20,0.0,3.0,4.0]|"}));

  // A second embedding of the same photo and model replaces the first, keeping its album.
  run.write(Item::SceneEmbedding{photo, run.album, run.scene, run.job, {1.0f, -2.5f, 0.5f}, true});
  // dim follows the new vector's length (1), and l2_normalized follows the new flag (false → 0).
  run.write(Item::SceneEmbedding{photo, run.album + 7, run.scene, run.job, {0.25f}, false});
  EXPECT_EQ(run.cat.rows("SELECT album_id, dim, dtype, l2_normalized, hex(embedding) FROM photo_scene_embeddings"),
            (std::vector<std::string>{std::to_string(run.album) + "|1|f32|0|0000803E|"}));

  // A later state for the same key replaces status, job and error code in one row.
  const std::int64_t later_job =
      run.cat.insert("INSERT INTO jobs (album_id, job_type, status) VALUES (?1, 'cull', 'running')", {run.album});
  run.write(Item::FeatureState{photo, run.face, run.job, kFaceDetectionFeature, FeatureStatus::Failed, "decode"});
  // Backdates the row so that the refresh of computed_at by the next write can be seen in the
  // query below.
  run.cat.exec("UPDATE photo_feature_state SET computed_at = '2000-01-01 00:00:00'");
  run.write(Item::FeatureState{photo, run.face, later_job, kFaceDetectionFeature, FeatureStatus::Ready, std::nullopt});
  EXPECT_EQ(run.cat.rows("SELECT feature_type, status, job_id, error_code, computed_at <> '2000-01-01 00:00:00' "
                         "FROM photo_feature_state WHERE feature_type = 'face_detection'"),
            (std::vector<std::string>{"face_detection|ready|" + std::to_string(later_job) + "|NULL|1|"}));

  // The optional per-stage timings that were not given come back as NULL in both rows.
  run.write(Item::StageTiming{run.job, photo, "features", 12.5, 1, "cpu"});
  // A missing photo id is stored as SQL NULL: a timing for the whole stage.
  run.write(Item::StageTiming{run.job, std::nullopt, "grouping", 3.0, 4, "cpu"});
  // Sets processed to the given value. The batch test below shows that 1 then 2 leaves 2, not 3.
  run.write(Item::Processed{run.job, 17});
  EXPECT_EQ(run.cat.rows("SELECT ifnull(photo_id, 'NULL'), stage, duration_ms, batch_size, backend, queue_wait_ms, "
                         "inference_ms, postprocess_ms, extra_json FROM job_stage_timings ORDER BY id"),
            (std::vector<std::string>{std::to_string(photo) + "|features|12.5|1|cpu|NULL|NULL|NULL|NULL|",
                                      "NULL|grouping|3.0|4|cpu|NULL|NULL|NULL|NULL|"}));
  EXPECT_EQ(run.cat.value("SELECT processed FROM jobs WHERE id = " + std::to_string(run.job)), "17");
}

// Five items that are each valid except the third. Items both before and after it can therefore be
// seen surviving, or not surviving, the failure.
std::vector<Item> batch_with_bad_third_item(FeatureRun& run, std::int64_t p1, std::int64_t p2) {
  std::vector<Item> batch;
  // Writing an embedding also records a ready scene_embedding state for p1, as the writer test
  // below shows.
  batch.push_back(Item::SceneEmbedding{p1, run.album, run.scene, run.job, {1.0f}, true});
  batch.push_back(Item::Processed{run.job, 1});
  // No photo 9999: the faces' foreign key fails.
  batch.push_back(Item::Faces{9999, run.album, run.face, run.job, {bare_face(1.0f)}, 10, 10});
  batch.push_back(Item::FeatureState{p2, run.scene, run.job, kSceneEmbeddingFeature, FeatureStatus::Skipped,
                                     "hard_invalid"});
  batch.push_back(Item::Processed{run.job, 2});
  return batch;
}

// apply_feature_batch is all or nothing. It returns the first failing statement's error, and the
// two items already written before it are rolled back too.
TEST(FeatureStore, OneFailingItemFailsTheWholeBatchTransaction) {
  FeatureRun run;
  const std::int64_t p1 = run.photo("a.jpg");
  const std::int64_t p2 = run.photo("b.jpg");
  std::vector<Item> batch = batch_with_bad_third_item(run, p1, p2);
  db::DbStatus s = apply_feature_batch(run.cat.db(), batch);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "sqlite: FOREIGN KEY constraint failed");
  EXPECT_EQ(run.cat.value("SELECT COUNT(*) FROM photo_scene_embeddings"), "0");
  EXPECT_EQ(run.cat.value("SELECT COUNT(*) FROM photo_feature_state"), "0");
  // The job's processed count is still 0, so neither Processed item was kept.
  EXPECT_EQ(run.cat.value("SELECT processed FROM jobs"), "0");
}

// store_feature_batch falls back to storing what it can. It consumes the batch, keeps the four
// good items, and adds the failing item's photo to the outcome and the log.
TEST(FeatureStore, WriterStoresTheRestOfABatchWithAFailingItemAndReportsTheLoss) {
  base::clear_debug_logs();
  FeatureRun run;
  const std::int64_t p1 = run.photo("a.jpg");
  const std::int64_t p2 = run.photo("b.jpg");
  std::vector<Item> batch = batch_with_bad_third_item(run, p1, p2);
  FeatureWriteOutcome outcome;
  // The outcome is passed by reference, so it gathers losses across calls.
  feature_writer_internal::store_feature_batch(run.cat.db(), batch, outcome);

  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(run.cat.value("SELECT COUNT(*) FROM photo_scene_embeddings"), "1");
  EXPECT_EQ(run.cat.rows("SELECT photo_id, status, error_code FROM photo_feature_state ORDER BY photo_id"),
            (std::vector<std::string>{std::to_string(p1) + "|ready|NULL|", std::to_string(p2) + "|skipped|hard_invalid|"}));
  // The last Processed item wins, which shows that counts are set rather than summed.
  EXPECT_EQ(run.cat.value("SELECT processed FROM jobs"), "2");
  EXPECT_FALSE(outcome.complete());
  EXPECT_EQ(outcome.lost_photo_ids, (std::vector<std::int64_t>{9999}));
  // The text gives the lost item count and the distinct photo count, then the first error.
  EXPECT_EQ(outcome.failure_text(), "feature writer lost 1 item(s) of 1 photo(s): sqlite: FOREIGN KEY constraint failed");
  // The log holds one line for the failed batch, followed by one line per lost item.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "[cull] feature_db_writer batch error: sqlite: FOREIGN KEY constraint failed",
                             "[cull] feature_db_writer item lost photo=9999: sqlite: FOREIGN KEY constraint failed"}));
}

// Items sent from several threads through the writer's senders are all stored by the time finish
// returns, and a bad item is reported without losing its neighbours.
TEST(FeatureStore, WriterThreadStoresEverythingSentBeforeItFinishes) {
  FeatureRun run;
  const std::int64_t bad_photo = 4242;
  std::vector<std::int64_t> photos;
  for (int i = 0; i < 40; ++i) photos.push_back(run.photo("p" + std::to_string(i) + ".jpg"));

  auto writer = spawn_feature_db_writer(run.cat.db());
  ASSERT_TRUE(writer);
  {
    // Two producers, as the decode and enrichment workers are.
    std::vector<std::jthread> producers;
    for (int half = 0; half < 2; ++half) {
      // Each producer gets its own sender. One producer takes the even indexes and the other the
      // odd ones, so every photo is sent exactly once.
      producers.emplace_back([&, half, tx = writer->sender()] {
        for (std::size_t i = half; i < photos.size(); i += 2) {
          tx.send(Item::SceneEmbedding{photos[i], run.album, run.scene, run.job, {float(i)}, true});
          // An empty object list still records a ready object_detection state, which is why 80
          // states are expected.
          tx.send(Item::Objects{photos[i], run.album, run.object, run.job, {}});
          tx.send(Item::Processed{run.job, std::int64_t(i + 1)});
        }
      });
    }
  }
  // The jthreads joined when the block above ended, so this item is sent after all of theirs.
  writer->sender().send(Item::Objects{bad_photo, run.album, run.object, run.job, {}});
  // finish is what waits until every sent item has been stored, and it returns the gathered
  // losses.
  FeatureWriteOutcome outcome = writer->finish();

  EXPECT_EQ(run.cat.value("SELECT COUNT(*) FROM photo_scene_embeddings"), "40");
  // 80 = 40 photos × (a scene state from the embedding + an object state from the empty objects
  // item).
  EXPECT_EQ(run.cat.value("SELECT COUNT(*) FROM photo_feature_state WHERE status = 'ready'"), "80");
  EXPECT_EQ(outcome.lost_items, 1u);
  EXPECT_EQ(outcome.lost_photo_ids, (std::vector<std::int64_t>{bad_photo}));
}

// A photo goes to to_analyse when a planned feature's state is missing, failed or running. Ready
// and skipped count as done. Faces planned without a face model id also send a photo back to
// analysis.
TEST(FeatureStore, SplitCountsReadyAndSkippedAsDoneButNotFailed) {
  FeatureRun run;
  struct Case {
    const char* name;
    std::optional<FeatureStatus> scene_state;
    std::optional<FeatureStatus> face_state;
    bool plan_faces;
    bool with_face_model;
    bool want_analysed;
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, true, true, true},
      {"scene ready, faces ready", FeatureStatus::Ready, FeatureStatus::Ready, true, true, false},
      {"scene skipped, faces skipped", FeatureStatus::Skipped, FeatureStatus::Skipped, true, true, false},
      {"scene failed", FeatureStatus::Failed, FeatureStatus::Ready, true, true, true},
      {"faces failed", FeatureStatus::Ready, FeatureStatus::Failed, true, true, true},
      {"faces failed, not planned", FeatureStatus::Ready, FeatureStatus::Failed, false, true, false},
      {"scene running", FeatureStatus::Running, FeatureStatus::Ready, true, true, true},
      {"faces planned without a face model", FeatureStatus::Ready, FeatureStatus::Ready, true, false, true},
  };
  std::vector<CullPhoto> photos;
  for (const Case& c : cases) {
    const std::int64_t id = run.photo(c.name);
    // The case name doubles as the file path, so the list a photo lands in can be found by name.
    photos.push_back(CullPhoto{id, c.name, std::nullopt, false});
    // A missing optional writes no state at all, which is the "nothing stored" case.
    if (c.scene_state) {
      run.write(Item::FeatureState{id, run.scene, run.job, kSceneEmbeddingFeature, *c.scene_state, std::nullopt});
    }
    if (c.face_state) {
      run.write(Item::FeatureState{id, run.face, run.job, kFaceDetectionFeature, *c.face_state, std::nullopt});
    }
  }
  // Objects were never stored: a plan without objects must not look for them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cull::FeaturePlan plan;
    plan.scene = true;
    plan.face_det = c.plan_faces;
    plan.face_emb = true;  // needs outside the three stored features play no part
    plan.eyes = true;
    // The object model id is passed, but objects are not planned, so the missing object states do
    // not count.
    auto split = split_photos_by_feature_state(
        run.cat.db(), photos, plan, run.scene, c.with_face_model ? std::optional(run.face) : std::nullopt, run.object);
    ASSERT_TRUE(split);
    // Checks membership only. Order is checked separately below.
    const auto& list = c.want_analysed ? split->to_analyse : split->already_done;
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const CullPhoto& p) { return p.file_path == c.name; }));
  }

  // Order is kept in both lists.
  cull::FeaturePlan plan;
  plan.scene = true;
  plan.face_det = true;
  // This plan puts "faces failed, not planned" into to_analyse (faces are now planned) and "faces
  // planned without a face model" into already_done (the model is now given).
  auto split = split_photos_by_feature_state(run.cat.db(), photos, plan, run.scene, run.face, std::nullopt).value();
  std::vector<std::string> analysed, done;
  for (const CullPhoto& p : split.to_analyse) analysed.push_back(p.file_path);
  for (const CullPhoto& p : split.already_done) done.push_back(p.file_path);
  // Both lists keep the input order of photos.
  EXPECT_EQ(analysed, (std::vector<std::string>{"nothing stored", "scene failed", "faces failed",
                                                "faces failed, not planned", "scene running"}));
  EXPECT_EQ(done, (std::vector<std::string>{"scene ready, faces ready", "scene skipped, faces skipped",
                                            "faces planned without a face model"}));
}

// load_scene_embeddings returns one album's embeddings for one model. It drops rows whose photo is
// gone and reads only whole floats from each BLOB. Photos without a date come first, and dated
// ones follow in capture-time order.
TEST(FeatureStore, SceneEmbeddingsComeInCaptureOrderForPhotosThatExist) {
  FeatureRun run;
  const std::int64_t later = run.cat.add_photo(run.album, "later.jpg", "indexed", "2024-03-01 10:00:00");
  const std::int64_t undated = run.cat.add_photo(run.album, "undated.jpg", "invalid");
  // Added last but captured earlier than "later.jpg", so the result order cannot be insertion
  // order.
  const std::int64_t earlier = run.cat.add_photo(run.album, "earlier.jpg", "indexed", "2024-01-01 10:00:00");
  for (std::int64_t p : {later, undated, earlier}) {
    // float(p) makes each embedding recognisable by its own photo id.
    run.write(Item::SceneEmbedding{p, run.album, run.scene, run.job, {float(p), 0.5f}, true});
  }
  // A 10-byte BLOB: two whole floats and two stray bytes.
  run.cat.insert("UPDATE photo_scene_embeddings SET embedding = X'0000803F000020C0FFFF' WHERE photo_id = ?1", {later});
  // Another model's and another album's embeddings are not read.
  const std::int64_t other_album = run.cat.add_album();
  const std::int64_t elsewhere = run.cat.add_photo(other_album, "x.jpg");
  run.write(Item::SceneEmbedding{elsewhere, other_album, run.scene, run.job, {1.0f}, true});
  // The same photo under the object model's id: earlier must still appear only once, with its
  // scene embedding.
  run.write(Item::SceneEmbedding{earlier, run.album, run.object, run.job, {1.0f}, true});
  // An embedding whose photo row is gone (written while references were off).
  run.cat.exec("PRAGMA foreign_keys = OFF");
  run.cat.insert(
      "INSERT INTO photo_scene_embeddings (photo_id, album_id, model_registry_id, dim, embedding) "
      "VALUES (9999, ?1, ?2, 1, X'0000803F')",
      {run.album, run.scene});
  run.cat.exec("PRAGMA foreign_keys = ON");

  std::vector<std::string> got;
  const std::vector<SceneEmbeddingRow> rows = load_scene_embeddings(run.cat.db(), run.album, run.scene).value();
  for (const SceneEmbeddingRow& row : rows) {
    // capture_time is optional. An undated photo prints "-".
    std::string line = std::to_string(row.photo_id) + " " + row.capture_time.value_or("-");
    // std::to_string prints six decimals for a float, hence 0.500000 in the expected lines.
    for (float v : row.embedding) line += " " + std::to_string(v);
    got.push_back(line);
  }
  // The "invalid" undated photo is still returned. It comes first, followed by the dated photos in
  // capture order.
  EXPECT_EQ(got, (std::vector<std::string>{
                     std::to_string(undated) + " - " + std::to_string(float(undated)) + " 0.500000",
                     std::to_string(earlier) + " 2024-01-01 10:00:00 " + std::to_string(float(earlier)) + " 0.500000",
                     std::to_string(later) + " 2024-03-01 10:00:00 1.000000 -2.500000"}));
  // An album with no embeddings gives an empty list, not an error.
  EXPECT_TRUE(load_scene_embeddings(run.cat.db(), run.album + 100, run.scene).value().empty());
}

}  // namespace
}  // namespace lumvane::cull
