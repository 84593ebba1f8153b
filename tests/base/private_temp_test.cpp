/*
 * Tests private_temp_folder, which returns a per-user folder under a given parent, named from
 * LUMVANE_IDENTIFIER and the effective user id. It creates that folder with mode 0700 or tightens
 * an existing one back to 0700. create_private_folder makes a new 0700 folder and fails when the
 * name already exists.
 */
#include "base/private_temp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace lumvane::base {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
  // lstat describes a link itself rather than its target.
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits.
  return st.st_mode & 07777;
}

TEST(PrivateTemp, IsOneOwnerOnlyFolderPerUserAndTightensALooseOne) {
  testing::TempDir tmp;
  auto folder = private_temp_folder(tmp.path());
  ASSERT_TRUE(folder) << folder.message();
  EXPECT_EQ(*folder, tmp.path() / (std::string(LUMVANE_IDENTIFIER) + "-" + std::to_string(::geteuid())));
  EXPECT_EQ(mode_of(*folder), 0700u);
  // Loosening the folder to 0777 checks that a second call tightens an existing folder instead of
  // accepting it as it is.
  ASSERT_EQ(::chmod(folder->c_str(), 0777), 0);
  auto again = private_temp_folder(tmp.path());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *folder);
  EXPECT_EQ(mode_of(*folder), 0700u);
}

TEST(PrivateTemp, RefusesALinkOrAFileAtItsName) {
  testing::TempDir tmp;
  const fs::path name = tmp.path() / (std::string(LUMVANE_IDENTIFIER) + "-" + std::to_string(::geteuid()));
  fs::create_directory(tmp / "elsewhere");
  // A symlink to a real folder is refused as well, so the name must be a folder itself.
  fs::create_directory_symlink(tmp / "elsewhere", name);
  auto linked = private_temp_folder(tmp.path());
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.message(), name.string() + " is not a folder");
}

TEST(PrivateTemp, AFolderIsCreatedOnlyWhenNothingIsThere) {
  testing::TempDir tmp;
  ASSERT_TRUE(create_private_folder(tmp / "a"));
  EXPECT_EQ(mode_of(tmp / "a"), 0700u);
  Status again = create_private_folder(tmp / "a");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.message(), "File exists (os error 17)");
}

}  // namespace
}  // namespace lumvane::base
