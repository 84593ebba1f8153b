/*
 * Tests the ensure layer that makes a model file present and verified: seed_or_download_models,
 * ensure_model_file, ensure_downloaded_model and ensure_expression_model. Each test builds a
 * one-file manifest from spec_for, which pins the SHA-256 and size of the given bytes, and serves
 * bytes from a ModelMirror. It then checks where the file ends up, how many requests the mirror
 * saw, what is left in the .download staging folder, and which log lines appear. The fixture
 * unsets the seed environment variable, so an environment seed takes part only where a test sets
 * it.
 */
#include "cull/models/model_ensure.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/debug_log.h"
#include "base/file_io.h"
#include "cull/models/model_files.h"
#include "cull/models/model_paths.h"
#include "support/model_mirror.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace lumvane::models {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using testing::write_model_file;

// Pins the digest of bytes and its exact size; min_size defaults to 1000. The dereference assumes
// make_model_file_spec accepts these values.
ModelFileSpec spec_for(const std::string& label, const std::string& remote, const std::string& bytes,
                       uint64_t min_size = 1000) {
  return *make_model_file_spec(label, remote, testing::sha256_hex(bytes), min_size, bytes.size());
}

class EnsureFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("LUMVANE_DINO_ONNX");
    base::clear_debug_logs();
  }
  // The mirror builds a config that points downloads at itself for this manifest.
  ModelStoreConfig config_with(std::vector<ModelFileSpec> files) {
    ModelManifest manifest;
    manifest.files = std::move(files);
    return mirror_.config(std::move(manifest));
  }

  testing::ScopedEnv env_;
  TempDir dir_;
  testing::ModelMirror mirror_;
  // 5000 bytes, above spec_for's default minimum of 1000.
  const std::string scene_ = testing::model_bytes(5000, 11);
};

TEST_F(EnsureFlows, InstalledFileIsUsedWithoutNetworkOrStaging) {
  auto spec = spec_for("scene/scene", "scene-remote.onnx", scene_);
  auto config = config_with({spec});
  // A matching file already at the alias path is returned as is: no request is made, and the
  // staging folder is never created.
  write_model_file(scene_model_path(dir_.path()), scene_);
  auto got = seed_or_download_models(config, dir_.path(), spec);
  ASSERT_TRUE(got) << got.message();
  EXPECT_EQ(*got, scene_model_path(dir_.path()));
  EXPECT_EQ(mirror_.total_requests(), 0);
  EXPECT_FALSE(fs::exists(model_download_temp_path(dir_.path())));
}

TEST_F(EnsureFlows, DownloadIsVerifiedAndInstalledAtTheAliasPath) {
  auto spec = spec_for("scene/scene", "scene-remote.onnx", scene_);
  mirror_.put("scene-remote.onnx", scene_);
  auto config = config_with({spec});
  auto got = seed_or_download_models(config, dir_.path(), spec);
  ASSERT_TRUE(got) << got.message();
  EXPECT_EQ(*base::read_file_bytes(scene_model_path(dir_.path())), scene_);
  // The staged download is moved into place, not copied, so nothing remains in staging.
  EXPECT_FALSE(fs::exists(model_download_temp_path(dir_.path()) / "scene.onnx"));
  EXPECT_TRUE(testing::debug_log_has("[models] downloading scene/scene \u2026"));
  EXPECT_TRUE(testing::debug_log_has("[models] ready scene/scene"));
}

TEST_F(EnsureFlows, SceneDigestMismatchDeletesTheStagedFileAndNamesBothDigests) {
  auto spec = spec_for("scene/scene", "scene-remote.onnx", scene_);
  // These bytes differ from scene_, so their digest cannot match the pinned one.
  const std::string served = testing::model_bytes(5000, 12);
  mirror_.put("scene-remote.onnx", served);
  auto config = config_with({spec});
  auto got = seed_or_download_models(config, dir_.path(), spec);
  EXPECT_EQ(got.message(), "digest mismatch for scene/scene: expected " + spec.expected_sha256 + ", got " +
                               testing::sha256_hex(served));
  EXPECT_FALSE(fs::exists(model_download_temp_path(dir_.path()) / "scene.onnx"));
  // A mismatch installs nothing and removes the staged copy.
  EXPECT_FALSE(fs::exists(scene_model_path(dir_.path())));
}

TEST_F(EnsureFlows, SceneSeedIsVerifiedLikeADownload) {
  auto spec = spec_for("scene/scene", "scene-remote.onnx", scene_);
  mirror_.put("scene-remote.onnx", scene_);
  auto config = config_with({spec});

  // A seed with another digest is passed over for the download.
  write_model_file(dir_ / "wrong.onnx", testing::model_bytes(5000, 13));
  env_.set("LUMVANE_DINO_ONNX", (dir_ / "wrong.onnx").string());
  ASSERT_TRUE(seed_or_download_models(config, dir_.path(), spec));
  EXPECT_EQ(mirror_.requests("scene-remote.onnx"), 1);

  // A matching seed is copied and installed without a request.
  fs::remove(scene_model_path(dir_.path()));
  write_model_file(dir_ / "right.onnx", scene_);
  env_.set("LUMVANE_DINO_ONNX", (dir_ / "right.onnx").string());
  ASSERT_TRUE(seed_or_download_models(config, dir_.path(), spec));
  // Still one request: the matching seed was used instead of the mirror.
  EXPECT_EQ(mirror_.requests("scene-remote.onnx"), 1);
  EXPECT_EQ(*base::read_file_bytes(scene_model_path(dir_.path())), scene_);
  // The seed is copied, so the source file stays where it was.
  EXPECT_TRUE(fs::exists(dir_ / "right.onnx"));
  EXPECT_TRUE(testing::debug_log_has("[models] ready scene/scene (seeded)"));
}

TEST_F(EnsureFlows, ObjectSeedFromTheSourceFolderMustMatchItsDigest) {
  const std::string object = testing::model_bytes(4000, 14);
  auto spec = spec_for("object/object", "object-remote.onnx", object);
  mirror_.put("object-remote.onnx", object);
  auto config = config_with({spec});
  config.seed_dir = dir_ / "src";
  // A seed in the source folder is looked up under its remote name; these bytes differ, so the
  // mirror is asked once instead.
  write_model_file(dir_ / "src" / "object-remote.onnx", testing::model_bytes(4000, 15));
  ASSERT_TRUE(seed_or_download_models(config, dir_.path(), spec));
  EXPECT_EQ(mirror_.requests("object-remote.onnx"), 1);
  EXPECT_EQ(*base::read_file_bytes(object_model_path(dir_.path())), object);
}

TEST_F(EnsureFlows, FileWithoutAPinnedDigestIsNeverInstalled) {
  auto spec = *make_model_file_spec("gaze/gaze", "gaze-remote.onnx", "", 10, 100);
  mirror_.put("gaze-remote.onnx", testing::model_bytes(100, 16));
  auto config = config_with({spec});
  // An empty pinned digest is refused before any request.
  EXPECT_EQ(seed_or_download_models(config, dir_.path(), spec).message(), "no pinned digest for gaze/gaze");
  EXPECT_EQ(mirror_.total_requests(), 0);
}

TEST_F(EnsureFlows, SegmentationIsDownloadedOnceMoreAfterAMismatchAndNeverAThirdTime) {
  const std::string good = testing::model_bytes(6000, 17);
  const std::string bad = testing::model_bytes(6000, 18);
  auto spec = spec_for("masking/segmentation", "seg-remote.onnx", good);
  {
    SCOPED_TRACE("bad, then good");
    // The mirror answers the first request with bad bytes and the second with good ones, so one
    // retry succeeds.
    mirror_.put_sequence("seg-remote.onnx", {bad, good});
    auto config = config_with({spec});
    auto got = ensure_model_file(config, dir_.path());
    ASSERT_TRUE(got) << got.message();
    EXPECT_EQ(*base::read_file_bytes(*got), good);
    EXPECT_EQ(mirror_.requests("seg-remote.onnx"), 2);
    EXPECT_TRUE(testing::debug_log_has("[models] masking/segmentation digest mismatch, retrying once"));
  }
  {
    SCOPED_TRACE("bad every time");
    // A fresh folder and mirror, so the good file installed above does not satisfy this call.
    TempDir other;
    testing::ModelMirror mirror;
    mirror.put("seg-remote.onnx", bad);
    ModelManifest manifest;
    manifest.files = {spec};
    auto got = ensure_model_file(mirror.config(manifest), other.path());
    EXPECT_EQ(got.message(), "digest mismatch for masking/segmentation: expected " + spec.expected_sha256 +
                                 ", got " + testing::sha256_hex(bad));
    // Exactly two requests: one retry after the mismatch, then failure, with no third attempt.
    EXPECT_EQ(mirror.requests("seg-remote.onnx"), 2);
  }
}

TEST_F(EnsureFlows, KeptArchiveIsReusedWhileItVerifiesAndFetchedAgainWhenDamaged) {
  const std::string archive = testing::model_bytes(3000, 19);
  auto spec = spec_for("facepack/pack", "pack-remote.zip", archive);
  mirror_.put("pack-remote.zip", archive);
  auto config = config_with({spec});
  auto first = ensure_downloaded_model(config, dir_.path(), spec);
  ASSERT_TRUE(first) << first.message();
  // Archives stay in the staging folder under their label's name rather than being installed
  // elsewhere.
  EXPECT_EQ(*first, model_download_temp_path(dir_.path()) / "facepack.zip");
  // The kept archive still verifies, so the second call makes no request.
  ASSERT_TRUE(ensure_downloaded_model(config, dir_.path(), spec));
  EXPECT_EQ(mirror_.requests("pack-remote.zip"), 1);

  // Damaging the kept archive makes the next call fetch it again and overwrite it.
  write_model_file(*first, testing::model_bytes(3000, 20));
  ASSERT_TRUE(ensure_downloaded_model(config, dir_.path(), spec));
  EXPECT_EQ(mirror_.requests("pack-remote.zip"), 2);
  EXPECT_EQ(*base::read_file_bytes(*first), archive);
}

TEST_F(EnsureFlows, ExpressionModelChecksSizeAndDigest) {
  const std::string expression = testing::model_bytes(2000, 21);
  // min_size equals the size here, so 1999 bytes fail the size check before the digest is
  // considered.
  auto spec = spec_for("expression/enet_b2_8", "expr-remote.onnx", expression, 2000);
  auto config = config_with({spec});
  const fs::path staged = model_download_temp_path(dir_.path()) / "expression" / "enet_b2_8.onnx";
  {
    SCOPED_TRACE("one byte short");
    mirror_.put("expr-remote.onnx", expression.substr(0, 1999));
    EXPECT_EQ(ensure_expression_model(config, dir_.path()).message(), "expression download too small");
    // A too-small download leaves no staged file.
    EXPECT_FALSE(fs::exists(staged));
  }
  {
    SCOPED_TRACE("right size, other bytes");
    const std::string other = testing::model_bytes(2000, 22);
    mirror_.put("expr-remote.onnx", other);
    EXPECT_EQ(ensure_expression_model(config, dir_.path()).message(),
              "digest mismatch for expression/enet_b2_8: expected " + spec.expected_sha256 + ", got " +
                  testing::sha256_hex(other));
  }
  {
    SCOPED_TRACE("the pinned file, then already installed");
    mirror_.put("expr-remote.onnx", expression);
    ASSERT_TRUE(ensure_expression_model(config, dir_.path()));
    EXPECT_EQ(*base::read_file_bytes(expression_model_path(dir_.path())), expression);
    int before = mirror_.total_requests();
    ASSERT_TRUE(ensure_expression_model(config, dir_.path()));
    // Once installed, a further ensure makes no request.
    EXPECT_EQ(mirror_.total_requests(), before);
  }
}

}  // namespace
}  // namespace lumvane::models
