/*
 * Covers the on-disk layout of the preview cache and the rules that decide whether a cached file
 * is usable. Each file sits under a folder named by the album id in decimal. Its name is a
 * 64-character key derived from the source path text plus a suffix per kind. Some helpers only
 * compute paths, while others create the album folder and give nothing when it cannot be made.
 * InFlightRenders makes concurrent requests for one missing file share a single render, including
 * its failure.
 */
#include "thumbnails/preview_cache.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_dir.h"

namespace lumvane::thumbnails {
namespace {

namespace fs = std::filesystem;

TEST(PreviewCache, KeyIsTheBlake3OfThePathText) {
  // b3sum of the 12 bytes "/photos/a.jp".
  EXPECT_EQ(preview_key("/photos/a.jp").size(), 64u);
  EXPECT_EQ(preview_key(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  // The key comes from the exact text, so paths that differ only in case get different keys.
  EXPECT_NE(preview_key("/Photos/A.jpg"), preview_key("/photos/a.jpg"));
  EXPECT_EQ(preview_key("/photos/a.jpg"), preview_key("/photos/a.jpg"));
}

TEST(PreviewCache, FilesLiveInTheAlbumFolderByDecimalId) {
  testing::TempDir root;
  const std::string key = preview_key("/p/x.cr3");
  // Negative and zero album ids are written as they are, so -5 names a folder called -5.
  EXPECT_EQ(fast_preview_path(root.path(), -5, "/p/x.cr3"), root.path() / "-5" / (key + "_fast.jpg"));
  EXPECT_EQ(preview_view_path(root.path(), 0, "/p/x.cr3"), root.path() / "0" / (key + "_view.jpg"));
  EXPECT_FALSE(fs::exists(root.path() / "-5"));  // neither creates the folder

  // Unlike the two calls above, this one creates the album folder. It returns the full thumbnail
  // path first and the fast one second.
  auto thumbs = thumbnail_path(root.path(), 12, "/p/x.cr3");
  ASSERT_TRUE(thumbs);
  EXPECT_EQ(thumbs->first, root.path() / "12" / (key + ".jpg"));
  EXPECT_EQ(thumbs->second, root.path() / "12" / (key + "_fast.jpg"));
  EXPECT_EQ(loupe_cache_path(root.path(), 12, "/p/x.cr3", LoupeTier::kFit), root.path() / "12" / (key + "_fit.jpg"));
  EXPECT_EQ(loupe_cache_path(root.path(), 12, "/p/x.cr3", LoupeTier::kOneToOne),
            root.path() / "12" / (key + "_1x1.jpg"));
}

TEST(PreviewCache, ThumbnailIsCachedCreatesTheFolderAndAnswersFalse) {
  testing::TempDir root;
  // The folder is created even when the answer is false. Once the file exists, it counts as cached
  // whatever it holds.
  EXPECT_FALSE(thumbnail_is_cached(root.path(), 7, "/p/a.jpg"));
  EXPECT_TRUE(fs::is_directory(root.path() / "7"));
  testing::write_file(root.path() / "7" / (preview_key("/p/a.jpg") + ".jpg"), "x");
  EXPECT_TRUE(thumbnail_is_cached(root.path(), 7, "/p/a.jpg"));
}

TEST(PreviewCache, FolderThatCannotBeMadeGivesNothing) {
  testing::TempDir root;
  // A regular file with the album folder's name makes folder creation fail, which each helper
  // reports as empty or false rather than as an error.
  testing::write_file(root.path() / "3", "a file where the folder should be");
  EXPECT_FALSE(thumbnail_path(root.path(), 3, "/p/a.jpg"));
  EXPECT_FALSE(loupe_cache_path(root.path(), 3, "/p/a.jpg", LoupeTier::kFit));
  EXPECT_FALSE(thumbnail_is_cached(root.path(), 3, "/p/a.jpg"));
}

TEST(PreviewCache, RawLoupeFilesNeedTheEndMarker) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::optional<std::string> content;
    bool require_marker, usable;
  };
  // The trailer is 8 bytes, yet a 9-byte file ending in it is rejected while a 10-byte one is
  // accepted. Without the trailer requirement, any existing file counts, even an empty one.
  const Case cases[] = {
      {"nine bytes ending in the marker", "xLVNE2048", true, false},
      {"ten bytes ending in the marker", "xyLVNE2048", true, true},
      {"jpeg without marker", "\xFF\xD8 data data data", true, false},
      {"missing", std::nullopt, true, false},
      {"empty file without marker requirement", "", false, true},
      {"missing without marker requirement", std::nullopt, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path p = dir / ("f" + std::to_string(n++) + "_fit.jpg");
    if (c.content) testing::write_file(p, *c.content);
    EXPECT_EQ(loupe_cache_valid(c.require_marker, p), c.usable);
  }
}

TEST(PreviewCache, MarkerIsAppendedOnlyToAnExistingFile) {
  testing::TempDir dir;
  // A missing file gives nullopt and is not created, so no file holding only the trailer appears.
  EXPECT_EQ(write_loupe_marker(dir / "none.jpg"), std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "none.jpg"));
  testing::write_file(dir / "a.jpg", "\xFF\xD8jpeg");
  EXPECT_EQ(write_loupe_marker(dir / "a.jpg"), dir / "a.jpg");
  EXPECT_EQ(testing::read_file(dir / "a.jpg"), "\xFF\xD8jpegLVNE2048");
  EXPECT_TRUE(loupe_cache_valid(true, dir / "a.jpg"));
}

TEST(PreviewCache, TwoThreadsRenderAMissingFileOnce) {
  testing::TempDir dir;
  const fs::path target = dir / "t.jpg";
  InFlightRenders renders;
  std::atomic<int> renders_run{0};
  std::atomic<bool> second_waiting{false};
  auto exists = [](const fs::path& p) { return fs::exists(p); };
  // The render cannot finish before b sets second_waiting. So b's request either overlaps the
  // first render or finds its written file, and in both cases must not render again.
  auto render = [&] {
    ++renders_run;
    // Hold the render until the other thread has asked too.
    while (!second_waiting) std::this_thread::yield();
    testing::write_file(target, "jpeg");
    return true;
  };
  bool first = false;
  bool second = false;
  std::thread a([&] { first = renders.render_once(target, exists, render); });
  std::thread b([&] {
    // Wait until the first thread's render is in progress, then ask.
    while (renders_run == 0) std::this_thread::yield();
    second_waiting = true;
    second = renders.render_once(target, exists, render);
  });
  a.join();
  b.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(renders_run, 1);
}

TEST(PreviewCache, AWaiterOfAFailedRenderFailsWithoutRendering) {
  testing::TempDir dir;
  const fs::path target = dir / "t.jpg";
  InFlightRenders renders;
  std::atomic<int> renders_run{0};
  std::atomic<bool> second_asked{false};
  auto exists = [](const fs::path& p) { return fs::exists(p); };
  auto failing = [&] {
    ++renders_run;
    // Fail only once the second request has looked and gone on to the
    // registry, where it finds this render in progress.
    while (!second_asked) std::this_thread::yield();
    // The pause gives the second request time to get past its exists check and wait on the
    // registry entry before this render fails.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return false;
  };
  bool first = true;
  bool second = true;
  std::thread a([&] { first = renders.render_once(target, exists, failing); });
  while (renders_run == 0) std::this_thread::yield();
  std::thread b([&] {
    second = renders.render_once(
        target,
        [&](const fs::path& p) {
          second_asked = true;
          return fs::exists(p);
        },
        failing);
  });
  a.join();
  b.join();
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  EXPECT_EQ(renders_run, 1);
  // The entry is gone: a later request renders again.
  EXPECT_TRUE(renders.render_once(target, exists, [&] {
    testing::write_file(target, "ok");
    return true;
  }));
}

}  // namespace
}  // namespace lumvane::thumbnails
