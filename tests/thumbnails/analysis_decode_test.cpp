/*
 * Tests decode_for_analysis, which picks a backend by file type, may try a preferred file first,
 * and logs each backend failure as a "[decode]" debug line. Every test clears the log, writes
 * fixture images into a temporary folder, then checks the output size, the source size and the
 * exact log lines. The third argument is the wanted long edge; the first test passes 0 and still
 * gets 320.
 */
#include "thumbnails/analysis_decode.h"

#include <gtest/gtest.h>

#include "base/debug_log.h"
#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::thumbnails {
namespace {

namespace fs = std::filesystem;

class AnalysisDecode : public ::testing::Test {
 protected:
  // The debug log outlives each test, so clearing it keeps earlier tests' lines out of
  // decode_lines.
  void SetUp() override { base::clear_debug_logs(); }

  // The "[decode]" lines logged so far.
  static std::vector<std::string> decode_lines() {
    std::vector<std::string> out;
    for (const auto& e : base::get_debug_logs()) {
      // rfind from position 0 is a prefix test.
      if (e.message.rfind("[decode] ", 0) == 0) out.push_back(e.message);
    }
    return out;
  }

  // Raw pixels are always 128x96; only the embedded JPEG preview size varies, which decides
  // whether the preview or a half-size raw decode is used.
  fs::path raw_with_preview(const std::string& name, std::uint32_t pw, std::uint32_t ph) {
    testing::DngOptions o;
    o.width = 128;
    o.height = 96;
    o.preview_jpeg = testing::make_jpeg(pw, ph);
    testing::write_dng(dir_ / name, o);
    return dir_ / name;
  }

  testing::TempDir dir_;
};

// 1000x600 scaled to a 320 long edge: 600 * 320 / 1000 = 192. A clean decode logs nothing.
TEST_F(AnalysisDecode, JpegIsDecodedInGreyToTheWantedEdge) {
  testing::write_file(dir_ / "a.jpg", testing::make_jpeg(1000, 600));
  auto r = decode_for_analysis(dir_ / "a.jpg", std::nullopt, 0, nullptr);
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(r->image.width, 320u);
  EXPECT_EQ(r->image.height, 192u);
  EXPECT_EQ(r->source_width, 1000u);
  EXPECT_EQ(r->source_height, 600u);
  EXPECT_TRUE(decode_lines().empty());
}

// A preferred path that does not exist is neither logged nor an error; the original is decoded.
TEST_F(AnalysisDecode, MissingPreferredFileIsSkippedSilently) {
  testing::write_file(dir_ / "a.jpg", testing::make_jpeg(64, 32));
  auto r = decode_for_analysis(dir_ / "a.jpg", dir_ / "missing_fast.jpg", 320, nullptr);
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(r->source_width, 64u);
  EXPECT_TRUE(decode_lines().empty());
}

TEST_F(AnalysisDecode, PreferredFileIsDecodedInsteadOfTheOriginal) {
  testing::write_file(dir_ / "a.jpg", testing::make_jpeg(64, 32));
  testing::write_file(dir_ / "k.jpg", testing::make_jpeg(48, 48));
  auto r = decode_for_analysis(dir_ / "a.jpg", dir_ / "k.jpg", 320, nullptr);
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(r->source_width, 48u);
}

// Two lines are expected: the JPEG backend's own failure, then the message that the preferred file
// was dropped for the original.
TEST_F(AnalysisDecode, CorruptPreferredFileLogsOnceAndFallsBackToTheOriginal) {
  testing::write_file(dir_ / "a.jpg", testing::make_jpeg(64, 32));
  const fs::path bad = dir_ / "k.jpg";
  testing::write_file(bad, "not a jpeg");
  auto r = decode_for_analysis(dir_ / "a.jpg", bad, 320, nullptr);
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(r->source_width, 64u);
  const auto lines = decode_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("[decode] turbojpeg failed for " + bad.string() + ": ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("[decode] prefer path " + bad.string() + " failed: ", 0), 0u) << lines[1];
  EXPECT_TRUE(lines[1].ends_with("; using original")) << lines[1];
}

// Smaller images are scaled up as well: 100x50 becomes 320x160, since 50 * 320 / 100 = 160.
TEST_F(AnalysisDecode, PngGoesStraightToTheGeneralDecoderAndIsEnlargedToFit) {
  testing::write_file(dir_ / "a.png", testing::make_png(testing::gradient_image(100, 50)));
  auto r = decode_for_analysis(dir_ / "a.png", std::nullopt, 320, nullptr);
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(r->image.width, 320u);
  EXPECT_EQ(r->image.height, 160u);
  EXPECT_EQ(r->source_width, 100u);
  EXPECT_TRUE(decode_lines().empty());
}

// PNG bytes behind a .jpg name make turbojpeg fail; the single logged line carries the same text
// the call finally returns.
TEST_F(AnalysisDecode, PngNamedJpgFailsInBothWaysWithTheFallbacksError) {
  const fs::path p = dir_ / "a.jpg";
  testing::write_file(p, testing::make_png(testing::gradient_image(10, 10)));
  auto r = decode_for_analysis(p, std::nullopt, 320, nullptr);
  ASSERT_FALSE(r);
  const auto lines = decode_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[decode] turbojpeg failed for " + p.string() + ": " + r.message() + "; trying next");
}

// A 160x120 preview is passed over; the raw is decoded at half size, 128x96 to 64x48, and is not
// enlarged to 320. The source size is the raw size.
TEST_F(AnalysisDecode, RawWithASmallPreviewIsDecodedAtHalfSize) {
  const fs::path p = raw_with_preview("a.cr3", 160, 120);
  auto r = decode_for_analysis(p, std::nullopt, 320, nullptr);
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(r->source_width, 128u);
  EXPECT_EQ(r->source_height, 96u);
  EXPECT_EQ(r->image.width, 64u);
  EXPECT_EQ(r->image.height, 48u);
  EXPECT_EQ(decode_lines(),
            std::vector<std::string>{"[decode] libraw " + p.string() + " via=half-size 64x48 (full 128x96)"});
}

// The 1620x1080 preview is used, so it becomes the source size; 1080 * 320 / 1620 = 213.3, kept as
// 213.
TEST_F(AnalysisDecode, RawWithALargePreviewIsDecodedFromIt) {
  const fs::path p = raw_with_preview("a.cr3", 1620, 1080);
  auto r = decode_for_analysis(p, std::nullopt, 320, nullptr);
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(r->source_width, 1620u);
  EXPECT_EQ(r->source_height, 1080u);
  EXPECT_EQ(r->image.width, 320u);
  EXPECT_EQ(r->image.height, 213u);
  EXPECT_EQ(decode_lines(), std::vector<std::string>{"[decode] libraw " + p.string() + " via=jpeg-thumb"});
}

// With a sink, the raw decode also writes a fast preview file; more than 32 bytes shows real image
// data was written.
TEST_F(AnalysisDecode, RawDecodeWritesTheFastPreviewToTheSink) {
  const fs::path p = raw_with_preview("a.dng", 160, 120);
  const fs::path previews = dir_ / "previews";
  PreviewSink sink{previews, 3, p};
  auto r = decode_for_analysis(p, std::nullopt, 320, &sink);
  ASSERT_TRUE(r) << r.message();
  EXPECT_GT(fs::file_size(fast_preview_path(previews, 3, p)), 32u);
}

// libraw rejects the bytes and logs once; the general decoder then refuses the nef extension, and
// that refusal is the returned error.
TEST_F(AnalysisDecode, RawOpenFailureFallsThroughToTheGeneralDecoder) {
  const fs::path p = dir_ / "a.nef";
  testing::write_file(p, "not a raw file");
  auto r = decode_for_analysis(p, std::nullopt, 320, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "unsupported image format: nef");
  EXPECT_EQ(decode_lines(), std::vector<std::string>{"[decode] libraw failed for " + p.string() +
                                                     ": libraw open: libraw open failed; trying next"});
}

}  // namespace
}  // namespace lumvane::thumbnails
