/*
 * Tests UploadArea, which creates upload folders of a given kind inside a private folder under the
 * system temporary folder. It records those folders and the files the user picked, and answers
 * may_read for any path. remove_folder deletes only a folder this instance created with the given
 * prefix. For each refusal it returns a Status whose message names the reason. An optional pair of
 * callbacks passed to the constructor is told when a path becomes loadable and when a folder is
 * forgotten.
 */
#include "export/upload_area.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/private_temp.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace lumvane::exporting {
namespace {

namespace fs = std::filesystem;

class UploadAreaTest : public ::testing::Test {
 protected:
  // Members, area included, are constructed before SetUp runs, so the area is built before this
  // folder exists.
  void SetUp() override { fs::create_directories(tmp / "sys"); }
  fs::path private_folder() const { return *base::private_temp_folder(tmp / "sys"); }

  testing::TempDir tmp;
  // Declared after tmp, so tmp is constructed first and its path is usable here.
  UploadArea area{tmp / "sys"};
};

TEST_F(UploadAreaTest, FoldersAreNewOwnerOnlyAndNamedForTheirKind) {
  auto a = area.create_folder(kGalleryUploadPrefix);
  auto b = area.create_folder(kGalleryUploadPrefix);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->parent_path(), private_folder());
  // Folder names carry the process id between the fixed prefix and a suffix. The prefix match and
  // the longer length check both parts.
  const std::string pid_part = "lumvane-upload-" + std::to_string(::getpid()) + "-";
  EXPECT_TRUE(a->filename().string().starts_with(pid_part)) << *a;
  EXPECT_GT(a->filename().string().size(), pid_part.size());
  for (const fs::path& f : {*a, *b}) {
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    // Only the owner may read, write or enter each folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  EXPECT_TRUE(area.may_read(*a));
  testing::write_file(*a / "x.jpg", "x");
  EXPECT_TRUE(area.may_read(*a / "x.jpg"));
}

TEST_F(UploadAreaTest, RemovalTakesOnlyAFolderThisRunMade) {
  auto ours = area.create_folder(kGalleryUploadPrefix);
  auto direct = area.create_folder(kDirectUploadPrefix);
  ASSERT_TRUE(ours && direct);
  testing::write_file(*ours / "a.jpg", "a");
  const fs::path priv = private_folder();
  // These are look-alikes: one named exactly the prefix, one with a plausible pid and suffix that
  // this area never made, and one with a foreign name. A matching name is also placed outside the
  // private folder.
  fs::create_directories(priv / "lumvane-upload-");
  fs::create_directories(priv / "lumvane-upload-1-2");
  fs::create_directories(priv / "photos");
  fs::create_directories(tmp / "outside" / "lumvane-upload-1-2");
  // A link outside the private folder pointing at an area folder shows below that removal resolves
  // links.
  fs::create_directory_symlink(*ours, tmp / "link-to-ours");
  struct Case {
    const char* name;
    fs::path dir;
    std::string_view prefix;
    std::string want;
  };
  const std::string unrelated = "Refusing to remove an unrelated folder.";
  // Paths outside the private folder, including the system folder itself, get the outside-temp
  // text. Names inside it that this area did not make for this prefix are refused as unrelated. A
  // folder that does not exist yields the OS error text.
  const Case cases[] = {
      {"outside the temporary folder", tmp / "outside" / "lumvane-upload-1-2", kGalleryUploadPrefix,
       "Refusing to remove a folder outside the temp directory."},
      {"the system temporary folder", tmp / "sys", kGalleryUploadPrefix,
       "Refusing to remove a folder outside the temp directory."},
      {"a foreign name", priv / "photos", kGalleryUploadPrefix, unrelated},
      {"the private folder itself", priv, kGalleryUploadPrefix, unrelated},
      {"a look-alike named exactly the prefix", priv / "lumvane-upload-", kGalleryUploadPrefix, unrelated},
      {"a look-alike this run did not make", priv / "lumvane-upload-1-2", kGalleryUploadPrefix, unrelated},
      {"ours, but of the other kind", *direct, kGalleryUploadPrefix, unrelated},
      {"gone", priv / "lumvane-upload-9-9", kGalleryUploadPrefix,
       "Upload folder is not available: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status s = area.remove_folder(c.dir.string(), c.prefix);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), c.want);
  }
  // Every refusal left its target, and the contents of our folder, in place.
  for (const fs::path& kept : {priv / "lumvane-upload-", priv / "lumvane-upload-1-2", priv / "photos",
                               tmp / "outside" / "lumvane-upload-1-2", *direct, *ours / "a.jpg"}) {
    EXPECT_TRUE(fs::exists(kept)) << kept;
  }

  // Through a link it is still ours; once removed, it is gone for good.
  ASSERT_TRUE(area.remove_folder((tmp / "link-to-ours").string(), kGalleryUploadPrefix));
  EXPECT_FALSE(fs::exists(*ours));
  EXPECT_FALSE(area.may_read(*ours));
  ASSERT_TRUE(area.remove_folder(direct->string(), kDirectUploadPrefix));
  fs::create_directories(*direct);
  // Removal also forgets the folder, so a new directory at the same path is treated as unrelated.
  EXPECT_EQ(area.remove_folder(direct->string(), kDirectUploadPrefix).message(), unrelated);
}

TEST_F(UploadAreaTest, OnlyPickedFilesAndOurFoldersMayBeRead) {
  testing::write_file(tmp / "picked.jpg", "p");
  testing::write_file(tmp / "other.jpg", "o");
  fs::create_symlink(tmp / "picked.jpg", tmp / "alias.jpg");
  area.list_file(tmp / "picked.jpg");
  EXPECT_TRUE(area.is_listed(tmp / "picked.jpg"));
  // A symlink to a listed file may be read, so the check resolves links to the listed target.
  EXPECT_TRUE(area.may_read(tmp / "alias.jpg"));
  EXPECT_FALSE(area.may_read(tmp / "other.jpg"));
  EXPECT_FALSE(area.may_read(tmp / "missing.jpg"));
  // The temp root itself is neither listed nor an area folder.
  EXPECT_FALSE(area.may_read(tmp.path()));
}

TEST_F(UploadAreaTest, ThePageIsToldWhatItMayLoadAsItComesAndGoes) {
  std::vector<std::string> told;
  // The first callback receives allowed paths and the second receives forgotten ones, and told
  // records them in call order.
  UploadArea shared(tmp / "sys", {[&](const fs::path& p) { told.push_back("allow " + p.filename().string()); },
                                  [&](const fs::path& p) { told.push_back("forget " + p.filename().string()); }});
  testing::write_file(tmp / "picked.jpg", "p");
  shared.list_file(tmp / "picked.jpg");
  shared.list_file(tmp / "missing.jpg");
  auto folder = shared.create_folder(kDirectUploadPrefix);
  ASSERT_TRUE(folder);
  ASSERT_TRUE(shared.remove_folder(folder->string(), kDirectUploadPrefix));
  const std::string name = folder->filename().string();
  // The missing file produced no allow call, so listing a path that does not exist tells the page
  // nothing.
  EXPECT_EQ(told, (std::vector<std::string>{"allow picked.jpg", "allow " + name, "forget " + name}));
}

}  // namespace
}  // namespace lumvane::exporting
