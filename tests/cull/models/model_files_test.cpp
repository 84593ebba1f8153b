/*
 * Tests the file helpers under the ensure layer. These hash a file, verify it against an expected
 * digest, a minimum size and a .sha256 sidecar, write that sidecar, install a staged file, migrate
 * a flat file into its alias path, and build model paths. Each test writes files into a TempDir
 * with write_model_file and checks the return values and which files remain.
 */
#include "cull/models/model_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/debug_log.h"
#include "base/file_io.h"
#include "cull/models/model_paths.h"
#include "support/model_mirror.h"
#include "support/temp_dir.h"

namespace lumvane::models {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using testing::write_model_file;

// Used to show that the expected digest is compared without regard to case.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(Sha256FileHex, GivesLowerCaseHexOfTheContentAndTheIoErrorForAMissingFile) {
  TempDir dir;
  write_model_file(dir / "abc", "abc");
  EXPECT_EQ(*sha256_file_hex(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A missing file yields the I/O error text instead of a digest.
  EXPECT_EQ(sha256_file_hex(dir / "none").message(), "No such file or directory (os error 2)");
}

TEST(VerifyModelFile, AcceptsAndRejectsByDigestSizeAndSidecar) {
  TempDir dir;
  const std::string bytes = testing::model_bytes(2000, 7);
  const std::string digest = testing::sha256_hex(bytes);
  struct Case {
    const char* name;
    std::optional<std::string> sidecar;
    std::string expected;
    uint64_t min_size;
    bool want;
  };
  // Traced rules: the 2000-byte file fails a 2001 minimum even with a matching digest; with
  // neither digest nor sidecar it is accepted; a sidecar's trailing line feed is ignored; a
  // non-empty expected digest overrides a disagreeing sidecar.
  const Case cases[] = {
      {"expected digest in upper case", std::nullopt, upper(digest), 2000, true},
      {"wrong expected digest", std::nullopt, std::string(64, 'a'), 0, false},
      {"below the minimum although the digest matches", std::nullopt, digest, 2001, false},
      {"no digest, no sidecar", std::nullopt, "", 2000, true},
      {"sidecar ending in a line feed", digest + "\n", "", 0, true},
      {"sidecar that disagrees", std::string(64, 'b'), "", 0, false},
      {"expected digest wins over a disagreeing sidecar", std::string(64, 'b'), digest, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = dir / "m.onnx";
    write_model_file(file, bytes);
    // Removes any sidecar left by the previous case before this case writes its own.
    fs::remove(sidecar_path(file));
    if (c.sidecar) write_model_file(sidecar_path(file), *c.sidecar);
    EXPECT_EQ(verify_model_file(file, c.expected, c.min_size), c.want);
  }
  EXPECT_FALSE(verify_model_file(dir / "missing.onnx", "", 0));
  // A folder at the path is not accepted as a model file.
  EXPECT_FALSE(verify_installed_model(dir.path(), "", 0));  // a folder
}

TEST(WriteSha256Sidecar, WritesTheBareDigest) {
  TempDir dir;
  write_model_file(dir / "m.onnx", "abc");
  ASSERT_TRUE(write_sha256_sidecar(dir / "m.onnx"));
  EXPECT_EQ(*base::read_file_bytes(dir / "m.onnx.sha256"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(InstallDownloadedModel, ReplacesTheTargetAndLeavesASamePathAlone) {
  TempDir dir;
  write_model_file(dir / "staged.onnx", "new");
  write_model_file(dir / "models" / "scene" / "scene.model", "old");
  // The staged file replaces the old target and is gone from its staging path.
  ASSERT_TRUE(install_downloaded_model(dir / "staged.onnx", dir / "models" / "scene" / "scene.model"));
  EXPECT_EQ(*base::read_file_bytes(dir / "models" / "scene" / "scene.model"), "new");
  EXPECT_FALSE(fs::exists(dir / "staged.onnx"));

  // The two paths differ in text but name the same file, and installing onto itself must keep its
  // content.
  ASSERT_TRUE(install_downloaded_model(dir / "models" / "scene" / "scene.model",
                                       dir / "models" / "scene" / "." / "scene.model"));
  EXPECT_EQ(*base::read_file_bytes(dir / "models" / "scene" / "scene.model"), "new");

  // Installing into a folder that does not exist creates x and y on the way.
  ASSERT_TRUE(install_downloaded_model(dir / "models" / "scene" / "scene.model", dir / "x" / "y" / "z.model"));
  EXPECT_EQ(*base::read_file_bytes(dir / "x" / "y" / "z.model"), "new");
}

TEST(ResolveInstalledModel, MovesAValidFlatFileIntoPlaceAndDropsItsSidecar) {
  TempDir dir;
  const std::string good = testing::model_bytes(3000, 8);
  const std::string digest = testing::sha256_hex(good);
  auto alias = *lookup_model_alias("scene");
  const fs::path installed = dir / "models" / "scene" / "scene.model";
  const fs::path flat = dir / "models" / alias.earlier_flat_name;
  // The installed copy is damaged while the flat copy under its earlier name is valid and carries
  // a sidecar.
  write_model_file(installed, "damaged");
  write_model_file(flat, good);
  write_model_file(sidecar_path(flat), digest);

  base::clear_debug_logs();
  // The result is an error or an optional path, where an empty optional means nothing valid was
  // found.
  auto got = resolve_installed_model(dir.path(), alias, digest, 1000);
  ASSERT_TRUE(got) << got.message();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(**got, installed);
  EXPECT_EQ(*base::read_file_bytes(installed), good);
  EXPECT_FALSE(fs::exists(flat));
  EXPECT_FALSE(fs::exists(sidecar_path(flat)));
  EXPECT_TRUE(testing::debug_log_has("[models] migrated -> scene/scene.model"));

  // Already in place: found without moving anything.
  auto again = resolve_installed_model(dir.path(), alias, digest, 1000);
  ASSERT_TRUE(again && again->has_value());

  // Nothing valid anywhere: nothing installed, not an error.
  auto none = resolve_installed_model(dir.path(), alias, std::string(64, 'c'), 1000);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

TEST(ModelPaths, ExistingAliasPathNeedsAKnownKeyAndARegularFile) {
  TempDir dir;
  // A folder at the alias path does not count as an existing model.
  fs::create_directories(dir / "pack" / "detector.model");  // a folder, not a file
  EXPECT_FALSE(existing_model_alias_path(dir / "pack", "detector"));
  EXPECT_FALSE(existing_model_alias_path(dir / "pack", "recognition"));
  EXPECT_FALSE(existing_model_alias_path(dir / "pack", "unknown"));
  write_model_file(dir / "pack" / "recognition.model", "r");
  EXPECT_EQ(existing_model_alias_path(dir / "pack", "recognition"), dir / "pack" / "recognition.model");

  // Every alias lives at models/<key>/<key>.model under the given root, except the expression
  // model, which keeps its own file name.
  EXPECT_EQ(scene_model_path("/d"), fs::path("/d/models/scene/scene.model"));
  EXPECT_EQ(object_model_path("/d"), fs::path("/d/models/object/object.model"));
  EXPECT_EQ(gaze_model_path("/d"), fs::path("/d/models/gaze/gaze.model"));
  EXPECT_EQ(landmarker_task_path("/d"), fs::path("/d/models/landmarker/landmarker.model"));
  EXPECT_EQ(expression_model_path("/d"), fs::path("/d/models/expression/enet_b2_8.onnx"));
  EXPECT_EQ(model_download_temp_path("/d"), fs::path("/d/models/.download"));
}

TEST(ModelPaths, RemoveDirIfPresentLeavesFilesAndMissingPathsAlone) {
  TempDir dir;
  write_model_file(dir / "file", "x");
  write_model_file(dir / "tree" / "a" / "b", "x");
  (void)remove_dir_if_present(dir / "file");
  (void)remove_dir_if_present(dir / "missing");
  (void)remove_dir_if_present(dir / "tree");
  EXPECT_TRUE(fs::exists(dir / "file"));
  EXPECT_FALSE(fs::exists(dir / "tree"));
}

}  // namespace
}  // namespace lumvane::models
