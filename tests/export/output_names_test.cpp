/*
 * Tests how export output names are chosen. export_stem and export_extension derive a base name
 * and an extension from a source path. The path functions then append _1, _2 and so on until a
 * name is free. reserve_output_path holds a name, without writing a file, until its ReservedOutput
 * is destroyed. claim_output_file creates an empty file exclusively and removes it on destruction
 * unless keep() was called. With SidecarCompanion::kSidecar, the matching .xmp name must be free
 * as well.
 */
#include "export/output_names.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace lumvane::exporting {
namespace {

namespace fs = std::filesystem;

TEST(OutputNames, StemAndExtensionOfAPhoto) {
  EXPECT_EQ(export_stem("/a/IMG_1.CR2"), "IMG_1");
  // Only the last extension is stripped. An empty file name, or one that is not valid UTF-8, falls
  // back to "export".
  EXPECT_EQ(export_stem("/a/archive.tar.gz"), "archive.tar");
  EXPECT_EQ(export_stem("/a/noext"), "noext");
  EXPECT_EQ(export_stem("/a/"), "export");
  EXPECT_EQ(export_stem("/a/\xff\xfe.jpg"), "export");

  EXPECT_EQ(export_extension(ExportImageType::kJpg, "/a/IMG_1.CR2"), "jpg");
  EXPECT_EQ(export_extension(ExportImageType::kTif, "/a/IMG_1.CR2"), "tif");
  // Originals keep the source extension with its case. They fall back to "bin" when there is none
  // or it is not valid text.
  EXPECT_EQ(export_extension(ExportImageType::kOriginal, "/a/IMG_1.Jpeg"), "Jpeg");
  EXPECT_EQ(export_extension(ExportImageType::kOriginal, "/a/IMG_1"), "bin");
  EXPECT_EQ(export_extension(ExportImageType::kOriginalSettings, "/a/IMG_1.\xff"), "bin");
}

TEST(OutputNames, TakesTheFirstFreeNumberedName) {
  testing::TempDir dir;
  EXPECT_EQ(output_file_path(dir.path(), "IMG_1", "jpg"), dir / "IMG_1.jpg");
  testing::write_file(dir / "IMG_1.jpg", "x");
  fs::create_directory(dir / "IMG_1_1.jpg");  // any object takes its name
  fs::create_symlink(dir / "missing", dir / "IMG_1_2.jpg");
  // A directory and a dangling symlink both count as taken, so the search skips _1 and _2 and
  // lands on _3.
  EXPECT_EQ(output_file_path(dir.path(), "IMG_1", "jpg"), dir / "IMG_1_3.jpg");
}

TEST(OutputNames, ReservationsKeepConcurrentExportsApartUntilReleased) {
  testing::TempDir dir;
  std::vector<fs::path> taken(8);
  {
    std::vector<ReservedOutput> held;
    std::mutex mu;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      // Eight threads reserve the same stem at once, and the set size below proves each got a
      // different name.
      threads.emplace_back([&, i] {
        ReservedOutput r = reserve_output_path(dir.path(), "IMG_1", "jpg", SidecarCompanion::kNone);
        taken[i] = r.path();
        std::lock_guard lock(mu);
        held.push_back(std::move(r));
      });
    }
    for (auto& t : threads) t.join();
    // All eight reservations are still held here. They are released when held goes out of scope.
    EXPECT_EQ(std::set<fs::path>(taken.begin(), taken.end()).size(), 8u);
  }
  // Released: nothing was written, so the first name is free again.
  EXPECT_EQ(reserve_output_path(dir.path(), "IMG_1", "jpg", SidecarCompanion::kNone).path(), dir / "IMG_1.jpg");
}

TEST(OutputNames, AnOriginalsNameNeedsItsSidecarNameFreeToo) {
  testing::TempDir dir;
  testing::write_file(dir / "IMG_1.xmp", "stale");
  EXPECT_EQ(reserve_output_path(dir.path(), "IMG_1", "CR2", SidecarCompanion::kNone).path(), dir / "IMG_1.CR2");
  // With kSidecar, the stale IMG_1.xmp blocks the bare name, so the first numbered name, IMG_1_1,
  // is taken.
  EXPECT_EQ(reserve_output_path(dir.path(), "IMG_1", "CR2", SidecarCompanion::kSidecar).path(), dir / "IMG_1_1.CR2");
  // Two raws of one stem never share a sidecar name.
  ReservedOutput cr2 = reserve_output_path(dir.path(), "IMG_2", "CR2", SidecarCompanion::kSidecar);
  // The CR2 reservation still holds IMG_2 and its sidecar name, so the NEF, which would need that
  // same sidecar, moves to IMG_2_1.
  ReservedOutput nef = reserve_output_path(dir.path(), "IMG_2", "NEF", SidecarCompanion::kSidecar);
  EXPECT_EQ(cr2.path(), dir / "IMG_2.CR2");
  EXPECT_EQ(nef.path(), dir / "IMG_2_1.NEF");
}

TEST(OutputNames, AClaimedNameIsAFileMadeExclusivelyAndGoneUnlessKept) {
  testing::TempDir dir;
  testing::write_file(dir / "IMG_1.jpg", "someone else's");
  // A link is never followed: its target must not come into being.
  fs::create_symlink(dir / "target.jpg", dir / "IMG_1_1.jpg");
  {
    ReservedOutput reserved = reserve_output_path(dir.path(), "IMG_1", "jpg", SidecarCompanion::kNone);
    // The existing file and the link take the bare name and _1, leaving _2 for the reservation.
    ASSERT_EQ(reserved.path(), dir / "IMG_1_2.jpg");
    // Claiming skips the name held by the live reservation, yields _3, and creates that file
    // empty.
    auto claimed = claim_output_file(dir.path(), "IMG_1", "jpg");
    ASSERT_TRUE(claimed) << claimed.message();
    EXPECT_EQ(claimed->path(), dir / "IMG_1_3.jpg");
    EXPECT_EQ(fs::file_size(claimed->path()), 0u);
  }
  EXPECT_FALSE(fs::exists(dir / "IMG_1_3.jpg"));
  EXPECT_FALSE(fs::exists(dir / "target.jpg"));
  // Dropping the unkept claim did not disturb the file that already held the bare name.
  EXPECT_EQ(testing::read_file(dir / "IMG_1.jpg"), "someone else's");

  {
    auto kept = claim_output_file(dir.path(), "IMG_1", "jpg");
    ASSERT_TRUE(kept);
    // With the reservation gone, _2 is free again. keep() makes the written file outlive the
    // claim.
    EXPECT_EQ(kept->path(), dir / "IMG_1_2.jpg");
    testing::write_file(kept->path(), "the export");
    kept->keep();
  }
  EXPECT_EQ(testing::read_file(dir / "IMG_1_2.jpg"), "the export");

  // A file that took the claimed name's place since is not removed.
  {
    auto claimed = claim_output_file(dir.path(), "IMG_1", "jpg");
    ASSERT_TRUE(claimed);
    testing::write_file(dir / "other", "replaced");
    fs::rename(dir / "other", claimed->path());
  }
  EXPECT_EQ(testing::read_file(dir / "IMG_1_3.jpg"), "replaced");

  // Claiming inside a directory that does not exist returns a failed result.
  EXPECT_FALSE(claim_output_file(dir / "missing", "IMG_1", "jpg"));
}

}  // namespace
}  // namespace lumvane::exporting
