/*
 * Tests render_zoom_window. It reads a JPEG or DNG source, cuts the fractional window from the
 * upright image, fits it to the clamped max edge, and writes it under previews/<album>.
 * ZoomWindowState keeps the window cache, the embedded JPEG and the demosaiced frames between
 * calls. Missing or damaged files and bad rectangles give error texts, while other file types give
 * an empty result. request_zoom_window and zoom_window_for_edit are covered as well.
 */
#include "thumbnails/zoom_window.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/zoom_window_request.h"

namespace lumvane::thumbnails {
namespace {

namespace fs = std::filesystem;

class ZoomWindowTest : public ::testing::Test {
 protected:
  // Renders for album 3, by default at the largest edge and without high quality.
  Result<std::optional<ZoomWindow>> render(const fs::path& file, ZoomFractions rect, std::uint32_t max_edge = 4096,
                                           bool high_quality = false) {
    return render_zoom_window(state_, dir_ / "previews", 3, file.string(), rect, max_edge, high_quality);
  }
  // A window that must exist; its file's pixel size is checked by the caller.
  ZoomWindow window(const fs::path& file, ZoomFractions rect, std::uint32_t max_edge = 4096, bool hq = false) {
    auto w = render(file, rect, max_edge, hq);
    if (!w) ADD_FAILURE() << w.message();
    // On an error or an unsupported file, a default window is returned, so later checks fail on
    // its zero fields rather than crash.
    if (!w || !*w) return {};
    return **w;
  }
  static std::pair<std::uint32_t, std::uint32_t> file_size_px(const fs::path& file) {
    return read_image_dimensions(testing::read_file(file)).value_or(std::pair<std::uint32_t, std::uint32_t>{0, 0});
  }
  // A nullopt preview writes a DNG with no embedded JPEG.
  fs::path dng_with_preview(const std::string& name, std::optional<std::string> preview) {
    testing::DngOptions o;
    o.preview_jpeg = std::move(preview);
    const fs::path path = dir_ / name;
    testing::write_dng(path, o);
    return path;
  }

  testing::TempDir dir_;
  ZoomWindowState state_;
};

// A 600x400 JPEG with orientation 6 is 400x600 upright. A quarter of 400 is 100 and a twelfth of
// 600 is 50. The upper-case ".JPG" extension is accepted.
TEST_F(ZoomWindowTest, AJpegWithOrientation6IsCutFromItsUprightSize) {
  const fs::path file = dir_ / "turned.JPG";
  testing::write_file(file, testing::with_exif_orientation(testing::make_jpeg(600, 400), 6));
  ZoomWindow w = window(file, {0.0f, 0.0f, 0.25f, 1.0f / 12});
  EXPECT_EQ(w.image_width, 400u);
  EXPECT_EQ(w.image_height, 600u);
  EXPECT_EQ((std::array{w.x, w.y, w.width, w.height}), (std::array<std::uint32_t, 4>{0, 0, 100, 50}));
  EXPECT_EQ(file_size_px(w.path), (std::pair<std::uint32_t, std::uint32_t>{100, 50}));
  EXPECT_EQ(w.path.parent_path(), dir_ / "previews" / "3");
}

TEST_F(ZoomWindowTest, TheWindowIsFittedToTheClampedMaxEdge) {
  const fs::path file = dir_ / "wide.jpg";
  testing::write_file(file, testing::make_jpeg(300, 200));
  // 300x200 fitted to 150 gives 150x100. An edge of 10 is raised to 32, and 200 × 32 / 300 = 21.3
  // gives 21.
  EXPECT_EQ(file_size_px(window(file, {0, 0, 1, 1}, 150).path), (std::pair<std::uint32_t, std::uint32_t>{150, 100}));
  EXPECT_EQ(file_size_px(window(file, {0, 0, 1, 1}, 10).path), (std::pair<std::uint32_t, std::uint32_t>{32, 21}));
}

// For this JPEG, the quality flag doesn't split the cache: the second call returns the same file
// and only one entry exists.
TEST_F(ZoomWindowTest, ARepeatedWindowIsServedFromTheCacheWhateverTheQualityFlag) {
  const fs::path file = dir_ / "a.jpg";
  testing::write_file(file, testing::make_jpeg(64, 48));
  ZoomWindow first = window(file, {0.25f, 0.25f, 0.5f, 0.5f});
  ZoomWindow again = window(file, {0.25f, 0.25f, 0.5f, 0.5f}, 4096, true);
  EXPECT_EQ(again.path, first.path);
  EXPECT_EQ(state_.cache.entries.size(), 1u);
}

TEST_F(ZoomWindowTest, ATouchedSourceGetsNewFileNames) {
  const fs::path file = dir_ / "a.jpg";
  testing::write_file(file, testing::make_jpeg(64, 48));
  ZoomWindow before = window(file, {0, 0, 0.5f, 0.5f});
  // Five seconds newer changes the parameter half of the name, while the path half stays the same.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  ZoomWindow after = window(file, {0, 0, 0.5f, 0.5f});
  EXPECT_NE(after.path, before.path);
  EXPECT_EQ(after.path.filename().string().substr(0, 16), before.path.filename().string().substr(0, 16));
}

TEST_F(ZoomWindowTest, OtherFileTypesAreUnsupportedNotErrors) {
  const fs::path png = dir_ / "a.png";
  testing::write_file(png, testing::make_png(testing::gradient_image(8, 8)));
  // a.tiff and no_extension don't exist, yet they report unsupported rather than an error, so the
  // extension is judged before the file is read.
  for (const fs::path& file : {png, dir_ / "a.tiff", dir_ / "no_extension"}) {
    SCOPED_TRACE(file.string());
    auto w = render(file, {0, 0, 1, 1});
    ASSERT_TRUE(w) << w.message();
    EXPECT_EQ(*w, std::nullopt);
  }
  // request_zoom_window turns an unsupported file into supported:false, a null path and zero
  // sizes.
  RequestZoomWindowRequest request{3, png.string(), 0, 0, 1, 1, 512, std::nullopt};
  auto response = request_zoom_window(state_, dir_ / "previews", request);
  ASSERT_TRUE(response);
  EXPECT_EQ(to_json(*response).dump(),
            R"({"supported":false,"previewPath":null,"x":0,"y":0,"width":0,"height":0,"imageWidth":0,"imageHeight":0})");
}

TEST_F(ZoomWindowTest, MissingDamagedAndEmptyRequestsAreErrorTexts) {
  const fs::path damaged = dir_ / "damaged.jpg";
  testing::write_file(damaged, "this is no JPEG at all");
  const fs::path good = dir_ / "good.jpeg";
  testing::write_file(good, testing::make_jpeg(64, 48));
  struct Case {
    const char* name;
    fs::path file;
    ZoomFractions rect;
    std::string want;
  };
  // A missing JPEG and a missing DNG both give the OS error text. A non-JPEG body gives the header
  // error, and the rectangle errors match the geometry texts. No error leaves a cache entry.
  const Case cases[] = {
      {"missing JPEG", dir_ / "gone.jpg", {0, 0, 1, 1}, "No such file or directory (os error 2)"},
      {"missing RAW", dir_ / "gone.dng", {0, 0, 1, 1}, "No such file or directory (os error 2)"},
      {"damaged JPEG", damaged, {0, 0, 1, 1}, "jpeg header unreadable"},
      {"x at 1", good, {1.0f, 0, 0.5f, 0.5f}, "zoom window rect is empty"},
      {"infinite x", good, {std::numeric_limits<float>::infinity(), 0, 0.5f, 0.5f}, "zoom window rect is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = render(c.file, c.rect);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.message(), c.want);
  }
  EXPECT_TRUE(state_.cache.entries.empty());
}

// A 2048x1365 embedded JPEG is cut directly: x = 0.5 × 2048 = 1024. The JPEG stays in the state
// and no frame is demosaiced.
TEST_F(ZoomWindowTest, ARawFileUsesItsEmbeddedJpegFrom2048Pixels) {
  const fs::path big = dng_with_preview("big.dng", testing::make_jpeg(2048, 1365));
  ZoomWindow w = window(big, {0.5f, 0.5f, 0.25f, 0.25f});
  EXPECT_EQ(w.image_width, 2048u);
  EXPECT_EQ(w.image_height, 1365u);
  EXPECT_EQ(w.x, 1024u);
  ASSERT_TRUE(state_.embedded.jpeg);
  EXPECT_FALSE(state_.frames.half);  // never demosaiced
}

// A 1920x1280 embedded JPEG is refused and remembered as unusable. The demosaiced half frame is
// 32x24 and the full frame 64x48. A high-quality request uses the full frame and gets a different
// file; a normal request reuses the half frame.
TEST_F(ZoomWindowTest, ARawFileWithASmallerEmbeddedJpegIsDemosaicedAtTheAskedQuality) {
  const fs::path small = dng_with_preview("small.dng", testing::make_jpeg(1920, 1280));
  ZoomWindow half = window(small, {0, 0, 1, 1});
  EXPECT_EQ((std::pair{half.image_width, half.image_height}), (std::pair<std::uint32_t, std::uint32_t>{32, 24}));
  EXPECT_EQ(state_.embedded.jpeg, nullptr);  // remembered as unusable
  ZoomWindow full = window(small, {0, 0, 1, 1}, 4096, true);
  EXPECT_EQ((std::pair{full.image_width, full.image_height}), (std::pair<std::uint32_t, std::uint32_t>{64, 48}));
  EXPECT_NE(full.path, half.path);
  EXPECT_TRUE(state_.frames.half && state_.frames.full);
  // A normal request after both frames exist uses the half frame again.
  EXPECT_EQ(window(small, {0, 0, 1, 1}).path, half.path);
}

// A window of another photo, a JPEG here, clears the RAW frames and their stamp.
TEST_F(ZoomWindowTest, AJpegWindowDropsTheFramesOfAnotherRawPhoto) {
  const fs::path raw = dng_with_preview("raw.dng", std::nullopt);
  const fs::path jpeg = dir_ / "b.jpg";
  testing::write_file(jpeg, testing::make_jpeg(64, 48));
  window(raw, {0, 0, 1, 1});
  ASSERT_TRUE(state_.frames.half);
  window(jpeg, {0, 0, 1, 1});
  EXPECT_FALSE(state_.frames.stamp);
  EXPECT_FALSE(state_.frames.half);
}

// An edge of 8000 is clamped to 4096, and 100 × 4096 / 5000 = 81.9 gives 82. The reported window
// stays in source pixels, 5000x100. The file goes only to the given path, and an empty rectangle
// writes nothing.
TEST(ZoomWindowForEdit, CutsFitsAndWritesToTheGivenPathOnly) {
  testing::TempDir dir;
  const RgbImage image = testing::gradient_image(5000, 100);
  const fs::path target = dir / "edit_window.jpg";
  auto w = zoom_window_for_edit(image, {0, 0, 1, 1}, 8000, target);
  ASSERT_TRUE(w) << w.message();
  EXPECT_EQ(w->path, target);
  EXPECT_EQ((std::array{w->x, w->y, w->width, w->height, w->image_width, w->image_height}),
            (std::array<std::uint32_t, 6>{0, 0, 5000, 100, 5000, 100}));
  EXPECT_EQ(read_image_dimensions(testing::read_file(target)), (std::pair<std::uint32_t, std::uint32_t>{4096, 82}));

  const fs::path other = dir / "empty.jpg";
  auto empty = zoom_window_for_edit(image, {1.0f, 0, 0.5f, 0.5f}, 512, other);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.message(), "zoom window rect is empty");
  EXPECT_FALSE(fs::exists(other));
}

}  // namespace
}  // namespace lumvane::thumbnails
