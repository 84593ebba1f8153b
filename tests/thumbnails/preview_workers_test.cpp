/*
 * Tests the background preview pipeline: the idle high-quality upgrade switch read from the
 * environment, thumbnail and loupe pools that render and announce results through an event sink,
 * retiring an album's queued work and folder, and the access check guarding the commands.
 * Default-constructed ThumbnailWorkers and LoupeWorkers hold queues with no threads, which lets
 * tests check queue contents directly. Pools from the start functions render in the background and
 * are stopped and joined when they go out of scope or are replaced.
 */
#include "thumbnails/preview_workers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/image_fixtures.h"
#include "support/preview_events.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "thumbnails/idle_hq_upgrade.h"
#include "thumbnails/loupe_preview.h"
#include "thumbnails/preview_commands.h"
#include "thumbnails/thumbnail_generate.h"

namespace lumvane::thumbnails {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(IdleHqUpgrade, EnvironmentTurnsTheSwitchOnOnlyForOneOrTrue) {
  struct Case {
    const char* value;
    bool want;
  };
  // Only 1 or true, in any letter case, turn the switch on. Other words, 0, and values with
  // surrounding spaces leave it off.
  const Case cases[] = {{"TRUE", true}, {"True", true}, {"1", true},      {"true", true},
                        {"yes", false}, {"0", false},   {" 1", false},    {"true ", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    testing::ScopedEnv env;
    env.set("LUMVANE_IDLE_HQ_UPGRADE", c.value);
    // The switch is process-wide, so it is reset before each case and again after the loop to keep
    // other tests unaffected.
    set_idle_hq_upgrade(false);
    init_idle_hq_upgrade_from_env();
    EXPECT_EQ(idle_hq_upgrade(), c.want);
  }
  set_idle_hq_upgrade(false);
}

TEST(PreviewWorkers, FastThenHqThumbnailsAndAFitPreviewAreAnnounced) {
  testing::TempDir dir;
  testing::PreviewEventLog events;
  const fs::path root = dir / "previews";
  const fs::path dng = dir / "a.dng";
  testing::DngOptions o;
  o.preview_jpeg = testing::make_jpeg(1600, 1066);
  testing::write_dng(dng, o);
  {
    auto thumbs = start_thumbnail_workers(events.sink(), root, db::WriteSender());
    auto loupe = start_loupe_workers(events.sink(), root);
    ASSERT_TRUE(thumbs && loupe);
    // The single fast-queue job leads to two thumbnail events, the fast file and the full one, and
    // the fit request leads to one loupe event.
    enqueue_thumbnail_batch(*thumbs->fast_queue, 4, {dng.string()});
    enqueue_loupe_request(*loupe->fit_queue, 4, dng.string());
    auto got = events.wait_for(3);
    ASSERT_EQ(got.size(), 3u);
    std::vector<std::string> previews;
    for (const auto& e : got) {
      // Skipping the root plus three characters drops the separator, the album folder 4 and the
      // next separator, leaving only the file name.
      previews.push_back(e.name + " " + e.payload["previewPath"].get<std::string>().substr(root.string().size() + 3));
      EXPECT_TRUE(fs::exists(e.payload["previewPath"].get<std::string>()));
    }
    // The two pools run independently, so the events are sorted before comparing.
    std::sort(previews.begin(), previews.end());
    const std::string key = preview_key(dng);
    EXPECT_EQ(previews, (std::vector<std::string>{"loupe-preview-ready " + key + "_fit.jpg",
                                                  "thumbnail-generated " + key + ".jpg",
                                                  "thumbnail-generated " + key + "_fast.jpg"}));
  }  // the pools stop and join here
  EXPECT_EQ(pending_fast_thumbnails(), 0u);
}

TEST(PreviewWorkers, MissingFitPreviewIsAnsweredNullThenAnnouncedOnce) {
  testing::TempDir dir;
  testing::PreviewEventLog events;
  const fs::path root = dir / "previews";
  const fs::path png = dir / "p.png";
  write_file(png, testing::make_png(testing::gradient_image(64, 48)));
  auto loupe = start_loupe_workers(events.sink(), root);
  ASSERT_TRUE(loupe);
  const PhotoAccessCheck allow = [](std::int64_t, const std::vector<std::string>&) { return Status::ok(); };
  const RequestLoupePreviewRequest request{2, png.string(), "fit"};
  auto first = request_loupe_preview(*loupe, root, allow, request);
  ASSERT_TRUE(first);
  // The fit file does not exist yet, so the first answer has a null path while the job goes to the
  // running pool.
  EXPECT_EQ((*first)["previewPath"], nullptr);
  auto got = events.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  const fs::path fit = *loupe_cache_path(root, 2, png, LoupeTier::kFit);
  // The single event carries the same payload the command builds for a ready fit preview.
  EXPECT_EQ(got[0].payload.dump(), loupe_ready_payload(2, png.string(), fit, LoupeTier::kFit).dump());
  auto again = request_loupe_preview(*loupe, root, allow, request);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["cached"], true);
  loupe = Error{"stopped"};  // joins the workers: nothing more can arrive
  // One event in total: the second, cached request did not queue another render.
  EXPECT_EQ(events.events().size(), 1u);
}

TEST(PreviewWorkers, RetiringAnAlbumDropsItsJobsAndKeepsItsFolderGone) {
  testing::TempDir dir;
  const fs::path root = dir / "previews";
  const fs::path jpg = dir / "a.jpg";
  write_file(jpg, testing::make_jpeg(64, 48));
  ThumbnailWorkers thumbs;  // queues only
  LoupeWorkers loupe;
  enqueue_thumbnail_batch(*thumbs.fast_queue, 9, {jpg.string()});
  enqueue_thumbnail_batch(*thumbs.fast_queue, 10, {jpg.string()});
  enqueue_loupe_request(*loupe.fit_queue, 9, jpg.string());
  // Rendering a preview for album 9 first makes sure its folder exists before retiring.
  ASSERT_TRUE(generate_preview(root, 9, jpg.string()));
  ASSERT_TRUE(fs::exists(root / "9"));

  retire_album_preview_work(thumbs, loupe, root, 9);
  // The album 10 job for the same file stays; only album 9's jobs are dropped.
  EXPECT_EQ(thumbs.fast_queue->waiting_jobs(), (std::vector<ThumbnailJob>{{jpg.string(), 10}}));
  EXPECT_TRUE(loupe.fit_queue->waiting_jobs().empty());
  EXPECT_FALSE(fs::exists(root / "9"));
  // After retiring, renders and lookups for album 9 give nothing and do not recreate its folder.
  EXPECT_EQ(generate_preview(root, 9, jpg.string()), std::nullopt);
  EXPECT_EQ(render_loupe_preview(root, 9, jpg.string(), LoupeTier::kFit), std::nullopt);
  EXPECT_EQ(lookup_loupe_preview(root, 9, jpg.string(), LoupeTier::kOneToOne), std::nullopt);
  EXPECT_FALSE(fs::exists(root / "9"));
}

TEST(PreviewCommands, RefusedAccessQueuesNothingAndMakesNoFolder) {
  testing::TempDir dir;
  const fs::path root = dir / "previews";
  ThumbnailWorkers thumbs;
  LoupeWorkers loupe;
  const PhotoAccessCheck refuse = [](std::int64_t, const std::vector<std::string>&) -> Status {
    return Error{"Not authenticated"};
  };
  // The refusal message is passed back unchanged, no job is queued and no cache root is created.
  auto queued = update_thumbnail_queue(thumbs, refuse, UpdateThumbnailQueueRequest{1, {"/etc/passwd.jpg"}});
  ASSERT_FALSE(queued);
  EXPECT_EQ(queued.error().message, "Not authenticated");
  auto loupe_answer = request_loupe_preview(loupe, root, refuse, RequestLoupePreviewRequest{1, "/x.jpg", "fit"});
  ASSERT_FALSE(loupe_answer);
  EXPECT_EQ(loupe_answer.error().message, "Not authenticated");
  EXPECT_TRUE(thumbs.fast_queue->waiting_jobs().empty());
  EXPECT_TRUE(loupe.fit_queue->waiting_jobs().empty());
  EXPECT_FALSE(fs::exists(root));
}

}  // namespace
}  // namespace lumvane::thumbnails
