/*
 * Tests AssetScope, which decides whether a file may be served on the asset protocol, along with
 * the protocol's URL path decoding and Range header parsing. The fixture builds a temporary tree
 * in which the app data folder holds previews beside a database and a signing secret. Around it
 * sit album folders, temporary upload paths and an unrelated home folder, and the scope is pointed
 * only at the data folder. The tests show that lookups resolve `..` and symbolic links before
 * checking. Album folders come from a callback whose later changes take effect. Temporary paths
 * are granted and revoked one by one.
 */
#include "shell/asset_scope.h"

#include <gtest/gtest.h>

#include <fstream>

#include "shell/asset_protocol.h"
#include "support/temp_dir.h"

namespace lumvane::shell {
namespace {

namespace fs = std::filesystem;

class AssetScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // albumX sits next to album so a later test can check that a folder grant does not match by
    // name prefix.
    for (const char* folder : {"data/previews", "album", "albumX", "tmp/lumvane-upload-1", "home"})
      fs::create_directories(dir_ / folder);
    for (const char* file : {"data/previews/a.jpg", "data/auth_jwt_secret", "data/lumvane.db", "album/b.jpg", "albumX/c.jpg",
                             "tmp/lumvane-upload-1/d.jpg", "tmp/e.jpg", "home/secret.txt"})
      std::ofstream(dir_ / file) << "x";
    // Only the data folder is given; the tests below show that just its previews subfolder is
    // served, not its other files.
    scope_.set_app_data_dir(dir_ / "data");
  }

  // Most tests need only the verdict, not the resolved file, so this drops the rest of the lookup
  // result.
  AssetAccess access(const std::string& relative) const { return scope_.lookup(dir_ / relative).access; }

  testing::TempDir dir_;
  AssetScope scope_;
};

TEST_F(AssetScopeTest, ServesThePreviewsAndRefusesTheUsersOtherFilesAndTheProgramsOwn) {
  EXPECT_EQ(access("data/previews/a.jpg"), AssetAccess::Allowed);
  // An allowed lookup also hands back the canonical path, which is the file to open.
  EXPECT_EQ(scope_.lookup(dir_ / "data/previews/a.jpg").file, fs::canonical(dir_ / "data/previews/a.jpg"));
  EXPECT_EQ(access("home/secret.txt"), AssetAccess::Forbidden);
  // The signing secret and the catalogue sit beside the previews.
  EXPECT_EQ(access("data/auth_jwt_secret"), AssetAccess::Forbidden);
  EXPECT_EQ(access("data/lumvane.db"), AssetAccess::Forbidden);
  // The `..` is resolved before matching, so a path that starts under previews but climbs back to
  // the secret is still refused.
  EXPECT_EQ(access("data/previews/../auth_jwt_secret"), AssetAccess::Forbidden);
  EXPECT_EQ(access("data/../home/secret.txt"), AssetAccess::Forbidden);
  EXPECT_EQ(scope_.lookup("home/secret.txt").access, AssetAccess::Forbidden);  // relative
  // Inside the scope, a folder or an absent file is Missing rather than Forbidden.
  EXPECT_EQ(access("data/previews"), AssetAccess::Missing);                     // a folder
  EXPECT_EQ(access("data/previews/gone.jpg"), AssetAccess::Missing);
  // Outside the scope a missing file looks like any refused one.
  EXPECT_EQ(access("home/gone.txt"), AssetAccess::Forbidden);
}

TEST_F(AssetScopeTest, FollowsSymbolicLinksBeforeChecking) {
  fs::create_symlink(dir_ / "home/secret.txt", dir_ / "data/previews/link.jpg");
  fs::create_directory_symlink(dir_ / "home", dir_ / "data/home-link");
  // The link sits under previews but points into home, and the check uses the target, so it is
  // refused.
  EXPECT_EQ(access("data/previews/link.jpg"), AssetAccess::Forbidden);
  EXPECT_EQ(access("data/home-link/secret.txt"), AssetAccess::Forbidden);
}

TEST_F(AssetScopeTest, AlbumFoldersComeFromTheLibraryAndMatchWholeFolderNames) {
  EXPECT_EQ(access("album/b.jpg"), AssetAccess::Forbidden);
  std::vector<fs::path> albums = {dir_ / "album"};
  scope_.set_album_folders([&] { return albums; });
  EXPECT_EQ(access("album/b.jpg"), AssetAccess::Allowed);
  // albumX shares the prefix "album" but is a different folder, so it stays refused.
  EXPECT_EQ(access("albumX/c.jpg"), AssetAccess::Forbidden);
  albums.clear();  // signed out
  EXPECT_EQ(access("album/b.jpg"), AssetAccess::Forbidden);
}

TEST_F(AssetScopeTest, ServesTemporaryPathsTheProgramMadeUntilForgotten) {
  EXPECT_EQ(access("tmp/lumvane-upload-1/d.jpg"), AssetAccess::Forbidden);
  scope_.allow_temp_path(dir_ / "tmp/lumvane-upload-1");
  // A single file can be granted as well as a whole folder.
  scope_.allow_temp_path(dir_ / "tmp/e.jpg");
  EXPECT_EQ(access("tmp/lumvane-upload-1/d.jpg"), AssetAccess::Allowed);
  EXPECT_EQ(access("tmp/e.jpg"), AssetAccess::Allowed);
  // Forgetting a folder withdraws every file under it.
  scope_.forget_temp_path(dir_ / "tmp/lumvane-upload-1");
  EXPECT_EQ(access("tmp/lumvane-upload-1/d.jpg"), AssetAccess::Forbidden);
}

TEST(AssetProtocol, TheUrlPathIsTheWholePercentEncodedFilePath) {
  // The URL path after its leading slash is percent-decoded as one whole absolute path; %25
  // becomes a literal percent.
  EXPECT_EQ(asset_file_path("/%2Fhome%2Fme%2Fa%20b.jpg"), fs::path("/home/me/a b.jpg"));
  EXPECT_EQ(asset_file_path("/%2Ftmp%2F100%25.jpg"), fs::path("/tmp/100%.jpg"));
  // An invalid escape such as %zz is kept as written rather than failing the decode.
  EXPECT_EQ(asset_file_path("/%2Ftmp%2Fbad%zz"), fs::path("/tmp/bad%zz"));
}

TEST(AssetProtocol, RangeHeaderSelectsBytesOfTheFile) {
  using K = RangeRequest::Kind;
  struct Case {
    const char* header;
    K kind;
    std::uint64_t first, last;
  };
  // All cases use a 1000-byte file with a 256-byte cap. "bytes=-5000" asks for more than the file,
  // so it becomes 0-999 and is then cut to 0-255. "bytes=990-5000" clamps its end to 999. A start
  // at or past the size, or an empty suffix, is Unsatisfiable. Reversed, multi-range, non-byte or
  // non-numeric headers fall back to the whole file.
  const Case cases[] = {
      {"", K::Whole, 0, 0},
      {"bytes=0-99", K::Partial, 0, 99},
      {"bytes=900-", K::Partial, 900, 999},
      {"bytes=-100", K::Partial, 900, 999},
      {"bytes=0-0", K::Partial, 0, 0},
      {"bytes=-5000", K::Partial, 0, 255},
      {"bytes=990-5000", K::Partial, 990, 999},
      {"bytes=0-", K::Partial, 0, 255},  // cut to the longest answer
      {"bytes=1000-", K::Unsatisfiable, 0, 0},
      {"bytes=-0", K::Unsatisfiable, 0, 0},
      {"bytes=5-1", K::Whole, 0, 0},
      {"bytes=0-1,5-6", K::Whole, 0, 0},
      {"items=0-1", K::Whole, 0, 0},
      {"bytes=x-1", K::Whole, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    RangeRequest r = parse_range_header(c.header, 1000, 256);
    EXPECT_EQ(r.kind, c.kind);
    if (c.kind == K::Partial) {
      EXPECT_EQ(r.range.first, c.first);
      EXPECT_EQ(r.range.last, c.last);
    }
  }
}

}  // namespace
}  // namespace lumvane::shell
