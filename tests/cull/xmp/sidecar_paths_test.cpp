/*
 * Checks how a photo's path maps to its sidecar path, and how an existing sidecar is found. Raw
 * photos use the stem plus ".xmp", and every other name gets ".xmp" appended.
 */
#include "cull/xmp/sidecar_paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace lumvane::cull {
namespace {

TEST(SidecarPaths, RawFilesShareTheStemAndOthersKeepTheWholeName) {
  struct Case {
    const char* photo;
    const char* sidecar;
  };
  // Raw extensions match in any case (.Dng) and only the last extension is dropped (a.b.arw gives
  // a.b.xmp). A name with no extension and a leading-dot name both just gain ".xmp", and so does a
  // name ending in a non-ASCII byte.
  const Case cases[] = {
      {"/p/A.NEF", "/p/A.xmp"},          {"/p/IMG_0042.CR2", "/p/IMG_0042.xmp"},
      {"/p/x.Dng", "/p/x.xmp"},          {"/p/A.jpeg", "/p/A.jpeg.xmp"},
      {"/p/beach.jpg", "/p/beach.jpg.xmp"}, {"/p/A", "/p/A.xmp"},
      {"/p/.hidden", "/p/.hidden.xmp"},  {"/p/a.b.arw", "/p/a.b.xmp"},
      {"/p/bad.\xff", "/p/bad.\xff.xmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.photo);
    EXPECT_EQ(sidecar_path_for(c.photo).string(), c.sidecar);
  }
}

void touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

// The appended name is found when it is the only sidecar, the stem name wins once both exist, and
// a directory with a sidecar's name does not count.
TEST(SidecarPaths, ExistingSidecarIsTheNamedOneThenTheAppendedOne) {
  testing::TempDir dir;
  EXPECT_EQ(find_existing_sidecar(dir / "B.CR2"), std::nullopt);
  touch(dir / "B.CR2.xmp");
  EXPECT_EQ(find_existing_sidecar(dir / "B.CR2"), dir / "B.CR2.xmp");
  touch(dir / "B.xmp");
  EXPECT_EQ(find_existing_sidecar(dir / "B.CR2"), dir / "B.xmp");

  std::filesystem::create_directory(dir / "C.jpg.xmp");
  EXPECT_EQ(find_existing_sidecar(dir / "C.jpg"), std::nullopt) << "a folder is not a sidecar";
  touch(dir / "D.jpg.xmp");
  EXPECT_EQ(find_existing_sidecar(dir / "D.jpg"), dir / "D.jpg.xmp");
}

}  // namespace
}  // namespace lumvane::cull
