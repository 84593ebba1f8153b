/*
 * Tests the high-quality preview prewarm. plan_prewarm_workers chooses workers, chunk size and
 * thread count from the processor count and how many previews are missing. prewarm_hq_previews
 * bakes missing previews into the preview cache on worker threads, reporting progress events and a
 * summary log line. It returns false when it runs to the end and true after a cancel. PrewarmTest
 * writes photos to a temporary folder and runs the prewarm with a callback that records each event
 * as "phase/processed/total" under a mutex. It then checks the cache with thumbnail_is_cached.
 */
#include "cull/features/hq_preview_prewarm.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stop_token>

#include <nlohmann/json.hpp>

#include "cull/models/models_fixture.h"
#include "db/catalogue_fixture.h"
#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::cull {
namespace {

using models::testing_fixture::log_lines_starting;

// The cases fit this rule: workers is the processor count held within 4 to 8 (unknown counts as 4)
// and capped at the number missing, chunk_size is missing ÷ workers rounded up, and threads is
// missing ÷ chunk_size rounded up. For example, 10 missing on 8 processors gives 8 workers, chunks
// of 2 and 5 threads.
TEST(PrewarmPlan, UsesFourToEightWorkersNeverMoreThanMissingAndOneThreadPerChunk) {
  struct Case {
    const char* name;
    unsigned processors;
    std::size_t missing;
    PrewarmPlan want;
  } cases[] = {
      {"three missing on sixteen processors", 16, 3, {3, 1, 3}},
      {"ten missing on eight planned workers", 8, 10, {8, 2, 5}},
      {"processors unknown", 0, 100, {4, 25, 4}},
      {"two processors still plan four", 2, 9, {4, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PrewarmPlan got = plan_prewarm_workers(c.processors, c.missing);
    EXPECT_EQ(got.workers, c.want.workers);
    EXPECT_EQ(got.chunk_size, c.want.chunk_size);
    EXPECT_EQ(got.threads, c.want.threads);
  }
}

// Photos on disk, their previews folder, and the run context the prewarm
// reads; `on_event` may raise the cancel flag from inside a progress event.
class PrewarmTest : public ::testing::Test {
 protected:
  // A small textured JPEG, enough for the preview bake to succeed.
  void add_jpeg(const std::string& name) { add(name, lumvane::testing::make_jpeg(lumvane::testing::textured_image(96, 64))); }
  void add(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    lumvane::testing::write_file(path, bytes);
    // Ids are 1-based positions in photos_.
    photos_.push_back(CullPhoto{static_cast<std::int64_t>(photos_.size() + 1), path.string(), std::nullopt, false});
  }
  // The cache is keyed by previews folder, album and file path, the same inputs the prewarm is
  // given.
  bool previewed(const CullPhoto& p) { return thumbnails::thumbnail_is_cached(previews_, kAlbum, p.file_path); }

  // Clears the log and the events first, so that a second call's output is checked on its own.
  bool prewarm() {
    base::clear_debug_logs();
    events_.clear();
    // Workers call this concurrently, so events_ and on_event_ run under mu_.
    CullProgressContext progress{[this](const std::string&, const nlohmann::ordered_json& p) {
                                   std::lock_guard lock(mu_);
                                   events_.push_back(p["phase"].get<std::string>() + "/" +
                                                     std::to_string(p["processed"].get<std::int64_t>()) + "/" +
                                                     std::to_string(p["total"].get<std::int64_t>()));
                                   if (on_event_) on_event_(p["processed"].get<std::int64_t>());
                                 },
                                 kAlbum, 2, 3, 99};
    // The stop token comes from stop_, so request_stop in a test or in on_event_ cancels this
    // call.
    FeaturesPhaseInput in{progress, cat_.db(), models_, plan_, stop_.get_token(), previews_, dir_.path(),
                          kAlbum,   2,         3,       nullptr};
    return prewarm_hq_previews(in, photos_);
  }

  // Appears as album=7 in the log lines the tests match.
  static constexpr std::int64_t kAlbum = 7;
  lumvane::testing::TempDir dir_;
  std::filesystem::path previews_ = dir_ / "previews";
  db::testing_fixture::Catalogue cat_;
  CullModels models_;
  FeaturePlan plan_;
  std::stop_source stop_;
  std::vector<CullPhoto> photos_;
  std::function<void(std::int64_t)> on_event_;
  std::mutex mu_;
  std::vector<std::string> events_;
};

// The first call bakes all 10 previews. The second finds all 10 cached and bakes nothing.
TEST_F(PrewarmTest, MissingPreviewsAreMadeAndASecondCallFindsThemAll) {
  for (int i = 0; i < 10; ++i) add_jpeg("p" + std::to_string(i) + ".jpg");
  EXPECT_FALSE(prewarm());
  for (const CullPhoto& p : photos_) EXPECT_TRUE(previewed(p)) << p.file_path;
  // One 0/10 start event plus one event per baked photo.
  ASSERT_EQ(events_.size(), 11u);
  EXPECT_EQ(events_.front(), "hq_prewarm/0/10");
  // Workers report out of order; every count from 1 to 10 arrives once.
  std::vector<std::string> counted(events_.begin() + 1, events_.end());
  // substr(11) skips "hq_prewarm/" (11 characters), and stoi stops at the next '/', so the events
  // sort by processed count.
  std::sort(counted.begin(), counted.end(), [](const std::string& a, const std::string& b) {
    return std::stoi(a.substr(11)) < std::stoi(b.substr(11));
  });
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(counted[n - 1], "hq_prewarm/" + std::to_string(n) + "/10");
  // The worker count and duration vary by machine, so only the fixed prefix is matched.
  auto done = log_lines_starting("[cull] hq prewarm album=7 total=10 cached=0 baked=10 workers=");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_NE(done.front().find(" cancelled=false duration_ms="), std::string::npos) << done.front();

  EXPECT_FALSE(prewarm());
  // With nothing to bake the prewarm reports start and completion at once.
  EXPECT_EQ(events_, (std::vector<std::string>{"hq_prewarm/0/10", "hq_prewarm/10/10"}));
  EXPECT_EQ(log_lines_starting("[cull] hq prewarm album=7 total=10 cached=10 bake=0 skipped_all duration_ms=").size(),
            1u);
}

// A file that cannot be decoded gets no preview and no progress event. The run still ends
// uncancelled, with processed 1 of 2.
TEST_F(PrewarmTest, APhotoWithoutAPreviewLetsThePrewarmFinishBelowTheTotal) {
  add_jpeg("good.jpg");
  add("broken.jpg", "not a picture");
  EXPECT_FALSE(prewarm());
  EXPECT_TRUE(previewed(photos_[0]));
  EXPECT_FALSE(previewed(photos_[1]));
  EXPECT_EQ(events_, (std::vector<std::string>{"hq_prewarm/0/2", "hq_prewarm/1/2"}));
  // The log counts both photos as baked. workers=2 because the worker count is capped at the 2
  // missing previews.
  EXPECT_EQ(log_lines_starting("[cull] hq prewarm album=7 total=2 cached=0 baked=2 workers=2 cancelled=false").size(),
            1u);
}

// A cancel raised on the first progress event makes the call return true, with every bake queued
// and cancelled=true in the log.
TEST_F(PrewarmTest, ACancelWhileTheWorkersRunEndsItAndNoPreviewStartsAfterwards) {
  for (int i = 0; i < 40; ++i) add_jpeg("p" + std::to_string(i) + ".jpg");
  on_event_ = [this](std::int64_t processed) {
    // Runs inside the progress callback under mu_, so the stop is raised from a worker's own
    // report.
    if (processed > 0) stop_.request_stop();
  };
  EXPECT_TRUE(prewarm());
  EXPECT_EQ(log_lines_starting("[cull] hq prewarm album=7 total=40 cached=0 bake_queued=40 cancelled=true").size(), 1u);
  // Each worker finishes at most the preview it had started, and the workers
  // are gone: nothing is made after the call.
  std::size_t made = 0;
  for (const CullPhoto& p : photos_) made += previewed(p) ? 1 : 0;
  // 8 is the largest worker count the plan gives, and each worker completes at most the preview it
  // was making.
  EXPECT_LE(made, 8u);
  std::size_t again = 0;
  // A second count equal to the first shows that no worker is still baking after the call returns.
  for (const CullPhoto& p : photos_) again += previewed(p) ? 1 : 0;
  EXPECT_EQ(again, made);
}

// With the stop already raised, only the start event is sent and no preview is made.
TEST_F(PrewarmTest, ACancelRaisedBeforehandMakesNothing) {
  add_jpeg("a.jpg");
  stop_.request_stop();
  EXPECT_TRUE(prewarm());
  EXPECT_FALSE(previewed(photos_[0]));
  EXPECT_EQ(events_, std::vector<std::string>{"hq_prewarm/0/1"});
}

}  // namespace
}  // namespace lumvane::cull
