/*
 * Tests the zoom-window cache. store_zoom_window writes the JPEG bytes into the album's folder,
 * names the file from the source path and the key's parameters, and records the window at the
 * front of ZoomWindowCache. find_cached_window returns a hit and moves it to the front. The cache
 * keeps eight entries, and the oldest one goes together with its file. read_file_stamp and
 * write_zoom_jpeg are checked as well.
 */
#include "thumbnails/zoom_window_cache.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::thumbnails {
namespace {

namespace fs = std::filesystem;

class ZoomWindowCacheTest : public ::testing::Test {
 protected:
  // The stamp is modified time in ms, path and size. Only the window's x varies; y is 0, the size
  // 10x10, the max edge 512, and high quality is off.
  ZoomCacheKey key(std::uint32_t x) { return {FileStamp{1700000000123, "/photos/a.jpg", 4096}, {x, 0, 10, 10}, 512, false}; }
  Result<ZoomWindow> store(std::uint32_t x) {
    // Stores under album 7 a window at (x, 0), sized 10x10, in a 100x100 image.
    return store_zoom_window(cache_, dir_.path(), 7, key(x), {{}, x, 0, 10, 10, 100, 100}, "jpeg bytes");
  }
  // Window x of each entry, from the front (most recent) to the back.
  std::vector<std::uint32_t> xs() const {
    std::vector<std::uint32_t> out;
    for (const auto& e : cache_.entries) out.push_back(e.key.rect.x);
    return out;
  }

  testing::TempDir dir_;
  ZoomWindowCache cache_;
};

TEST_F(ZoomWindowCacheTest, NamesFilesByPathAndParametersInTheAlbumFolder) {
  auto w = store(3);
  ASSERT_TRUE(w) << w.message();
  const std::string name = w->path.filename().string();
  // The name is 16 hex chars of the path's BLAKE3, then "_zw_", then 16 hex chars of the
  // parameters' BLAKE3, then ".jpg".
  ASSERT_EQ(name.size(), 16 + 4 + 16 + 4);
  EXPECT_EQ(name.substr(16, 4), "_zw_");
  EXPECT_EQ(name.substr(0, 16), blake3_hex("/photos/a.jpg").substr(0, 16));
  // The parameter string joins modified ms, size, x, y, width, height, max edge and the quality
  // flag with colons; the path is not in it.
  EXPECT_EQ(name.substr(20, 16), blake3_hex("1700000000123:4096:3:0:10:10:512:false").substr(0, 16));
  EXPECT_EQ(w->path.parent_path(), dir_.path() / "7");
  EXPECT_EQ(testing::read_file(w->path), "jpeg bytes");
  // No "<name>.tmp" is left beside the stored file.
  EXPECT_FALSE(fs::exists(dir_.path() / "7" / (name.substr(0, name.size() - 3) + "jpg.tmp")));

  ZoomCacheKey hq = key(3);
  hq.high_quality = true;
  ZoomCacheKey touched = key(3);
  touched.stamp.modified_ms += 1;
  // Both the quality flag and a changed modified time give a different file name.
  EXPECT_NE(zoom_window_file_name(hq), name);
  EXPECT_NE(zoom_window_file_name(touched), name);
}

// A ninth store overflows the eight entries: x=1 is evicted, its file deleted, and a lookup for it
// misses.
TEST_F(ZoomWindowCacheTest, TheNinthStoreEvictsTheOldestAndDeletesItsFile) {
  fs::path first;
  for (std::uint32_t x = 1; x <= 9; ++x) {
    auto w = store(x);
    ASSERT_TRUE(w) << w.message();
    if (x == 1) first = w->path;
  }
  EXPECT_EQ(xs(), (std::vector<std::uint32_t>{9, 8, 7, 6, 5, 4, 3, 2}));
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(find_cached_window(cache_, key(1)), std::nullopt);
}

// The hit moves x=1 to the front, so the ninth store evicts x=2 instead.
TEST_F(ZoomWindowCacheTest, AHitMovesToTheFrontSoTheNextOldestIsEvicted) {
  for (std::uint32_t x = 1; x <= 8; ++x) ASSERT_TRUE(store(x));
  auto hit = find_cached_window(cache_, key(1));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->x, 1u);
  ASSERT_TRUE(store(9));
  EXPECT_EQ(xs(), (std::vector<std::uint32_t>{9, 1, 8, 7, 6, 5, 4, 3}));
}

// An entry whose file is gone counts as a miss and is removed from the cache.
TEST_F(ZoomWindowCacheTest, AWindowWhoseFileWasDeletedIsAMissAndForgotten) {
  auto w = store(1);
  ASSERT_TRUE(w);
  fs::remove(w->path);
  EXPECT_EQ(find_cached_window(cache_, key(1)), std::nullopt);
  EXPECT_TRUE(cache_.entries.empty());
}

TEST_F(ZoomWindowCacheTest, AFailedStoreLeavesTheCacheUnchanged) {
  // A regular file named "7" keeps the album folder from being created.
  testing::write_file(dir_.path() / "7", "a file where the album folder belongs");
  auto w = store(1);
  ASSERT_FALSE(w);
  EXPECT_FALSE(w.message().empty());
  EXPECT_TRUE(cache_.entries.empty());
}

// 1700000000 s plus 456 ms gives 1700000000456 ms since the Unix epoch. A time before the epoch
// reads as 0, and a missing file gives the OS error text.
TEST(FileStamp, ReadsTimeSizeAndPathAndReportsAMissingFile) {
  testing::TempDir dir;
  const fs::path file = dir / "a.jpg";
  testing::write_file(file, "12345");
  fs::last_write_time(file, fs::file_time_type::clock::from_sys(
                                std::chrono::sys_seconds{std::chrono::seconds{1700000000}} +
                                std::chrono::milliseconds{456}));
  auto stamp = read_file_stamp(file.string());
  ASSERT_TRUE(stamp) << stamp.message();
  EXPECT_EQ(stamp->modified_ms, 1700000000456u);
  EXPECT_EQ(stamp->size, 5u);
  EXPECT_EQ(stamp->path, file.string());

  fs::last_write_time(file, fs::file_time_type::clock::from_sys(
                                std::chrono::sys_seconds{std::chrono::seconds{-86400}}));
  EXPECT_EQ(read_file_stamp(file.string())->modified_ms, 0u);

  EXPECT_EQ(read_file_stamp((dir / "gone.jpg").string()).message(), "No such file or directory (os error 2)");
}

// The result must decode as a 40x30 image, leave no ".tmp" behind, and fail when the target's
// parent is a regular file.
TEST(WriteZoomJpeg, WritesAQuality90JpegThroughATemporaryFile) {
  testing::TempDir dir;
  const fs::path target = dir / "w.jpg";
  testing::write_file(target, "older");
  ASSERT_TRUE(write_zoom_jpeg(testing::gradient_image(40, 30), target));
  const std::string bytes = testing::read_file(target);
  EXPECT_EQ(read_image_dimensions(bytes), (std::pair<std::uint32_t, std::uint32_t>{40, 30}));
  EXPECT_FALSE(fs::exists(dir / "w.jpg.tmp"));
  EXPECT_FALSE(write_zoom_jpeg(testing::gradient_image(4, 3), target / "inside-a-file.jpg"));
}

}  // namespace
}  // namespace lumvane::thumbnails
