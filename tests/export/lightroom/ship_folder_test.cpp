/*
 * Checks write_lightroom_ship_folder. It copies photos into a new owner-only folder named album
 * id, dash, seconds under the ship root inside the private temp folder, and takes each photo's
 * .xmp sidecar along. Clashing names get _2, _3 and so on, and a second folder in the same second
 * gets a -2 suffix. Paths that are missing or are not files count as failed while the rest
 * continue, and a folder that receives nothing is removed. free_ship_name finds the first free
 * numbered name up to kMaxNumberedName.
 */
#include "export/lightroom/ship_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/private_temp.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace lumvane::exporting::lightroom {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Passed as the current time so folder names are predictable; album 12 gives "12-1700000000".
constexpr std::int64_t kNow = 1'700'000'000;

fs::path ship_root(const testing::TempDir& tmp) {
  return *base::private_temp_folder(tmp / "sys") / kShipRootName;
}

class ShipFolder : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(tmp / "sys"); }
  testing::TempDir tmp;
};

TEST_F(ShipFolder, SameNamesAreNumberedEachWithItsOwnSidecar) {
  fs::create_directories(tmp / "a");
  fs::create_directories(tmp / "b");
  write_file(tmp / "a" / "IMG_1.CR3", "raw a");
  write_file(tmp / "a" / "IMG_1.xmp", "xmp a");
  write_file(tmp / "b" / "IMG_1.CR3", "raw b");
  write_file(tmp / "b" / "IMG_1.xmp", "xmp b");
  write_file(tmp / "a" / "notes", "n1");
  write_file(tmp / "b" / "notes", "n2");
  // The second IMG_1.CR3 becomes IMG_1_2.CR3 and its sidecar IMG_1_2.xmp. Names without an
  // extension get _2 at the end, and exported counts the four listed paths, not the sidecars.
  auto r = write_lightroom_ship_folder({(tmp / "a" / "IMG_1.CR3").string(), (tmp / "b" / "IMG_1.CR3").string(),
                                        (tmp / "a" / "notes").string(), (tmp / "b" / "notes").string()},
                                       12, tmp / "sys", kNow);
  ASSERT_TRUE(r) << r.message();
  const fs::path folder = ship_root(tmp) / "12-1700000000";
  EXPECT_EQ(r->ship_folder, folder.string());
  EXPECT_EQ(r->exported, 4u);
  EXPECT_EQ(r->failed, 0u);
  EXPECT_EQ(read_file(folder / "IMG_1.CR3"), "raw a");
  EXPECT_EQ(read_file(folder / "IMG_1.xmp"), "xmp a");
  EXPECT_EQ(read_file(folder / "IMG_1_2.CR3"), "raw b");
  EXPECT_EQ(read_file(folder / "IMG_1_2.xmp"), "xmp b");
  EXPECT_EQ(read_file(folder / "notes"), "n1");
  EXPECT_EQ(read_file(folder / "notes_2"), "n2");
}

TEST_F(ShipFolder, AMissingPhotoIsCountedAndTheOthersGoOn) {
  write_file(tmp / "one.jpg", "1");
  write_file(tmp / "three.jpg", "3");
  // A folder named like a photo is reported as not found, the same as a missing file.
  fs::create_directories(tmp / "folder.jpg");
  const std::string missing = (tmp / "two.jpg").string();
  auto r = write_lightroom_ship_folder(
      {(tmp / "one.jpg").string(), missing, (tmp / "three.jpg").string(), (tmp / "folder.jpg").string()},
      std::nullopt, tmp / "sys", kNow);
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(r->ship_folder, (ship_root(tmp) / "0-1700000000").string());
  EXPECT_EQ(r->exported, 2u);
  EXPECT_EQ(r->failed, 2u);
  EXPECT_EQ(r->errors, (std::vector<std::string>{"File not found: " + missing,
                                                 "File not found: " + (tmp / "folder.jpg").string()}));
}

TEST_F(ShipFolder, WithNothingCopiedOnlyItsOwnFolderIsRemoved) {
  write_file(tmp / "one.jpg", "1");
  auto first = write_lightroom_ship_folder({(tmp / "one.jpg").string()}, 3, tmp / "sys", kNow);
  ASSERT_TRUE(first);
  // This call's folder would be 3-1700000000-2. With nothing copied it is removed, while the first
  // call's folder and file stay.
  auto r = write_lightroom_ship_folder({(tmp / "gone.jpg").string()}, 3, tmp / "sys", kNow);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "No valid photo files to export.");
  EXPECT_FALSE(fs::exists(ship_root(tmp) / "3-1700000000-2"));
  EXPECT_EQ(read_file(fs::path(first->ship_folder) / "one.jpg"), "1");

  // An empty list fails with its own text.
  auto none = write_lightroom_ship_folder({}, 3, tmp / "sys", kNow);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.message(), "No photos to export");
}

TEST_F(ShipFolder, CallsInOneSecondGetFoldersOfTheirOwnOwnerOnly) {
  write_file(tmp / "one.jpg", "1");
  auto a = write_lightroom_ship_folder({(tmp / "one.jpg").string()}, 7, tmp / "sys", kNow);
  // Same album and second, so b gets the -2 folder. Being a fresh folder, its copy keeps the plain
  // name.
  auto b = write_lightroom_ship_folder({(tmp / "one.jpg").string()}, 7, tmp / "sys", kNow);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->ship_folder, (ship_root(tmp) / "7-1700000000").string());
  EXPECT_EQ(b->ship_folder, (ship_root(tmp) / "7-1700000000-2").string());
  EXPECT_TRUE(fs::exists(fs::path(b->ship_folder) / "one.jpg"));
  EXPECT_FALSE(fs::exists(fs::path(b->ship_folder) / "one_2.jpg"));
  struct stat st {};
  ASSERT_EQ(::stat(a->ship_folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ShipFolder, APhotoWithEveryNumberedNameTakenFailsInsteadOfOverwriting) {
  const fs::path folder = tmp / "full";
  fs::create_directories(folder);
  write_file(folder / "IMG.CR3", "first");
  // With IMG.CR3 and every number from 2 to kMaxNumberedName - 1 taken, the only free name is the
  // last numbered one. Once that is taken too no name is returned, and the original is left
  // untouched.
  for (int n = 2; n <= kMaxNumberedName - 1; ++n) write_file(folder / ("IMG_" + std::to_string(n) + ".CR3"), "");
  EXPECT_EQ(free_ship_name(folder, "IMG.CR3"), folder / "IMG_9999.CR3");
  write_file(folder / "IMG_9999.CR3", "");
  EXPECT_EQ(free_ship_name(folder, "IMG.CR3"), std::nullopt);
  EXPECT_EQ(read_file(folder / "IMG.CR3"), "first");
}

}  // namespace
}  // namespace lumvane::exporting::lightroom
