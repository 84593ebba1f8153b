/*
 * Exercises loupe previews: parsing the tier names callers send, answering requests from the cache
 * or queuing them, rendering fit and one-to-one files for RAW and JPEG sources, bounding the fit
 * queue, and producing an upright image for editing. The fixture's workers hold queues with no
 * threads behind them. A request is therefore either answered from disk or left waiting, and the
 * tests inspect the queues directly. Rendering tests call render_loupe_preview directly and read
 * the written file back to check its size and trailer.
 */
#include "thumbnails/loupe_preview.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/file_io.h"
#include "support/image_fixtures.h"
#include "support/preview_events.h"
#include "support/temp_dir.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/preview_commands.h"
#include "thumbnails/preview_workers.h"

namespace lumvane::thumbnails {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string read_file(const fs::path& path) {
  auto bytes = base::read_file_bytes(path);
  return bytes ? *bytes : std::string();
}

// Access check that accepts every album id and path list, so these tests reach the loupe logic
// without a refusal.
const PhotoAccessCheck kAllowAll = [](std::int64_t, const std::vector<std::string>&) { return Status::ok(); };

TEST(LoupeTier, ParsesItsWireNamesCaseSensitively) {
  struct Case {
    const char* text;
    std::optional<LoupeTier> want;
  };
  // Matching is exact: a capitalised name or empty text is refused, and the error message echoes
  // the text.
  const Case cases[] = {{"fit", LoupeTier::kFit},        {"oneToOne", LoupeTier::kOneToOne},
                        {"one_to_one", LoupeTier::kOneToOne}, {"1x1", LoupeTier::kOneToOne},
                        {"Fit", std::nullopt},           {"", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto tier = parse_loupe_tier(c.text);
    if (c.want) {
      ASSERT_TRUE(tier);
      EXPECT_EQ(*tier, *c.want);
    } else {
      ASSERT_FALSE(tier);
      EXPECT_EQ(tier.error().message, std::string("Invalid loupe preview tier: ") + c.text);
    }
  }
}

class LoupePreviews : public ::testing::Test {
 protected:
  fs::path root() { return dir_ / "previews"; }
  nlohmann::ordered_json request(const std::string& path, const std::string& tier) {
    auto answer = request_loupe_preview(idle_, root(), kAllowAll, RequestLoupePreviewRequest{3, path, tier});
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? *answer : nlohmann::ordered_json();
  }

  testing::TempDir dir_;
  LoupeWorkers idle_;  // queues only: nothing renders
};

TEST_F(LoupePreviews, CachedFileIsAnsweredAtOnceAndMissingOneIsQueuedOnce) {
  const fs::path jpg = dir_ / "a.jpg";
  write_file(jpg, testing::make_jpeg(64, 48));
  // No 1x1 file is on disk, so the answer has a null path and cached false, reports the tier by
  // its canonical name, and leaves one job on the one-to-one queue.
  auto answer = request(jpg.string(), "1x1");
  EXPECT_EQ(answer.dump(), nlohmann::ordered_json({{"albumId", 3},
                                                   {"filePath", jpg.string()},
                                                   {"tier", "oneToOne"},
                                                   {"previewPath", nullptr},
                                                   {"cached", false}})
                               .dump());
  EXPECT_EQ(idle_.one_to_one_queue->waiting_jobs().size(), 1u);

  // Two identical fit requests leave a single waiting job, so repeating a request while the first
  // is queued adds nothing.
  request(jpg.string(), "fit");
  request(jpg.string(), "fit");
  EXPECT_EQ(idle_.fit_queue->waiting_jobs(), (std::vector<LoupeJob>{{jpg.string(), 3}}));

  // A JPEG photo's fit file counts whatever it holds.
  const fs::path fit = *loupe_cache_path(root(), 3, jpg, LoupeTier::kFit);
  write_file(fit, "");
  answer = request(jpg.string(), "fit");
  EXPECT_EQ(answer["previewPath"], fit.string());
  EXPECT_EQ(answer["cached"], true);

  auto refused = request_loupe_preview(idle_, root(), kAllowAll, RequestLoupePreviewRequest{3, jpg.string(), "Fit"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Invalid loupe preview tier: Fit");
}

TEST_F(LoupePreviews, RawFitComesFromALargeEmbeddedJpegAndEndsWithTheMarker) {
  const fs::path dng = dir_ / "big.dng";
  testing::DngOptions o;
  o.preview_jpeg = testing::make_jpeg(6000, 4000, 70);
  testing::write_dng(dng, o);
  // A file from an unfinished render (no marker) does not count.
  const fs::path fit = *loupe_cache_path(root(), 3, dng, LoupeTier::kFit);
  write_file(fit, testing::make_jpeg(16, 16));
  EXPECT_EQ(lookup_loupe_preview(root(), 3, dng.string(), LoupeTier::kFit), std::nullopt);

  // The embedded 6000 × 4000 preview is scaled so its long edge is 2048: 4000 × 2048 / 6000 =
  // 1365.33, giving 1365. The 8-byte trailer then follows the JPEG data and replaces the unmarked
  // file written above.
  auto path = render_loupe_preview(root(), 3, dng.string(), LoupeTier::kFit);
  ASSERT_EQ(path, fit);
  const std::string bytes = read_file(fit);
  EXPECT_EQ(bytes.substr(bytes.size() - 8), "LVNE2048");
  EXPECT_EQ(read_image_dimensions(bytes), (std::pair{2048u, 1365u}));
  EXPECT_EQ(lookup_loupe_preview(root(), 3, dng.string(), LoupeTier::kFit), fit);
}

TEST_F(LoupePreviews, OneToOneOfARawIsTheHalfSizeRasterAndOfAJpegItsFullSize) {
  const fs::path dng = dir_ / "r.dng";
  testing::DngOptions o;
  o.width = 640;
  o.height = 480;
  o.orientation = 6;
  testing::write_dng(dng, o);
  // The raw's half-size demosaic is 320 × 240, and orientation 6 turns it a quarter turn, so the
  // file is 240 wide and 320 high.
  auto raw = render_loupe_preview(root(), 3, dng.string(), LoupeTier::kOneToOne);
  ASSERT_TRUE(raw);
  EXPECT_EQ(read_image_dimensions(read_file(*raw)), (std::pair{240u, 320u}));

  const fs::path jpg = dir_ / "j.jpg";
  write_file(jpg, testing::with_exif_orientation(testing::make_jpeg(3000, 2000), 6));
  // A JPEG is kept at full resolution and turned upright by its EXIF orientation, so 3000 × 2000
  // becomes 2000 × 3000.
  auto full = render_loupe_preview(root(), 3, jpg.string(), LoupeTier::kOneToOne);
  ASSERT_TRUE(full);
  EXPECT_EQ(read_image_dimensions(read_file(*full)), (std::pair{2000u, 3000u}));
}

TEST(LoupeQueue, The2001stFitJobPushesOutTheOldest) {
  LoupeQueue q(kMaxFitJobs);
  // 2001 requests meet a limit of 2000, so p0, the oldest, is dropped.
  for (int i = 0; i <= 2000; ++i) enqueue_loupe_request(q, 1, "p" + std::to_string(i));
  // An empty path is not queued. Had it been added, p1 would have been pushed out and the front
  // would be p2.
  enqueue_loupe_request(q, 1, "");
  auto jobs = q.waiting_jobs();
  ASSERT_EQ(jobs.size(), 2000u);
  EXPECT_EQ(jobs.front().file_path, "p1");
  EXPECT_EQ(jobs.back().file_path, "p2000");
}

TEST(LoupeForEdit, FitsTheUprightImageWithinTheEdge) {
  testing::TempDir dir;
  const fs::path jpg = dir / "e.jpg";
  write_file(jpg, testing::with_exif_orientation(testing::make_jpeg(800, 600), 8));
  // Orientation 8 turns 800 × 600 into 600 × 800, and fitting the long edge to 400 halves both
  // sides, giving 300 × 400.
  auto image = render_loupe_for_edit(jpg, 400);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 300u);
  EXPECT_EQ(image->height, 400u);
  EXPECT_EQ(render_loupe_for_edit(dir / "x.txt", 400), std::nullopt);
}

}  // namespace
}  // namespace lumvane::thumbnails
