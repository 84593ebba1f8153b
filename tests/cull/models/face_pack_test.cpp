/*
 * Tests ensure_face_pack, which installs the face pack's detector, recognition and optional
 * landmarks models from a zip archive fetched through a local mirror. Each member is checked
 * against its manifest digest and stored under its installed model path. The fixture builds one
 * manifest per archive, listing the archive's digest and size along with the three member digests.
 * The cases cover a pack already installed (no request, leftovers removed), nested entry names,
 * hostile entries, size caps, a member with the wrong digest, and moving in a folder unpacked
 * earlier.
 */
#include "cull/models/face_pack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>

#include "base/file_io.h"
#include "cull/models/model_paths.h"
#include "support/model_mirror.h"
#include "support/temp_dir.h"

namespace lumvane::models {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct ZipEntry {
  std::string name;
  std::string bytes;
  bool symlink = false;
};

// The buffers are added without being owned, and libzip reads them at zip_close, so every entry's
// bytes must live until then. A symbolic link is marked through Unix mode bits in the upper 16
// bits of the external attributes. The archive's bytes are returned so the manifest can carry
// their digest.
std::string make_zip(const fs::path& path, const std::vector<ZipEntry>& entries) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_open");
  for (const auto& e : entries) {
    zip_source_t* src = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
    zip_int64_t idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) throw std::runtime_error(zip_strerror(za));
    if (e.symlink)
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  if (zip_close(za) != 0) throw std::runtime_error("zip_close");
  return *base::read_file_bytes(path);
}

class FacePack : public ::testing::Test {
 protected:
  // The archive is served by the mirror as "pack.zip". The returned config points at the mirror,
  // so the mirror's request count shows whether a download happened.
  ModelStoreConfig config_for_archive(const std::string& archive_bytes) {
    ModelManifest manifest;
    manifest.files = {*make_model_file_spec("facepack/pack", "pack.zip", testing::sha256_hex(archive_bytes), 100,
                                          archive_bytes.size())};
    manifest.face_pack = {{"detector", "detector.onnx", testing::sha256_hex(det_), 1000},
                          {"recognition", "recognition.onnx", testing::sha256_hex(rec_), 2000},
                          {"landmarks", "landmarks.onnx", testing::sha256_hex(lmk_), 500}};
    mirror_.put("pack.zip", archive_bytes);
    return mirror_.config(std::move(manifest));
  }
  fs::path installed(const std::string& key) { return installed_model_path(dir_.path(), key); }
  std::string zip_of(const std::vector<ZipEntry>& entries) { return make_zip(work_ / "pack.zip", entries); }

  TempDir dir_;
  TempDir work_;
  testing::ModelMirror mirror_;
  const std::string det_ = testing::model_bytes(1500, 31);
  const std::string rec_ = testing::model_bytes(2500, 32);
  const std::string lmk_ = testing::model_bytes(800, 33);
};

TEST_F(FacePack, InstalledPackNeedsNoNetworkAndLeftoversAreRemoved) {
  // Detector and recognition are already installed and landmarks is absent, yet no request is
  // made.
  auto config = config_for_archive(zip_of({{"detector.onnx", det_}, {"recognition.onnx", rec_}}));
  const fs::path models = dir_ / "models";
  fs::create_directories(models / "facepack");
  ASSERT_TRUE(base::write_private_file_atomically(installed("detector"), det_));
  ASSERT_TRUE(base::write_private_file_atomically(installed("recognition"), rec_));
  // Leftover unpack folders and archives, in both the download folder and the models folder, which
  // the call must remove.
  fs::create_directories(models / ".download" / kPackFolderName);
  fs::create_directories(models / kPackFolderName);
  ASSERT_TRUE(base::write_private_file_atomically(models / ".download" / "facepack.zip", "old"));
  ASSERT_TRUE(base::write_private_file_atomically(models / "facepack.zip", "old"));

  ASSERT_TRUE(ensure_face_pack(config, dir_.path()));
  EXPECT_EQ(mirror_.total_requests(), 0);
  EXPECT_FALSE(fs::exists(models / ".download" / kPackFolderName));
  EXPECT_FALSE(fs::exists(models / kPackFolderName));
  EXPECT_FALSE(fs::exists(models / ".download" / "facepack.zip"));
  EXPECT_FALSE(fs::exists(models / "facepack.zip"));
}

TEST_F(FacePack, MembersInNestedFoldersLandUnderTheirFileNames) {
  // The entries are a directory entry, a nested member, one using a backslash separator, and a
  // non-model file.
  auto config = config_for_archive(zip_of({{"a/b/", ""},
                                           {"a/b/detector.onnx", det_},
                                           {"recognition.onnx", rec_},
                                           {"x\\landmarks.onnx", lmk_},
                                           {"a/readme.txt", "not a model"}}));
  Status s = ensure_face_pack(config, dir_.path());
  ASSERT_TRUE(s) << s.message();
  EXPECT_EQ(*base::read_file_bytes(installed("detector")), det_);
  EXPECT_EQ(*base::read_file_bytes(installed("recognition")), rec_);
  EXPECT_EQ(*base::read_file_bytes(installed("landmarks")), lmk_);
  EXPECT_FALSE(fs::exists(dir_ / "models" / ".download" / kPackFolderName));
  EXPECT_FALSE(fs::exists(dir_ / "models" / ".download" / "facepack.zip"));
  // Files other than the manifest's members are not installed.
  EXPECT_FALSE(fs::exists(dir_ / "models" / "facepack" / "readme.txt"));
}

TEST_F(FacePack, PackWithoutTheLandmarkModelInstallsTheOtherTwo) {
  auto config = config_for_archive(zip_of({{"detector.onnx", det_}, {"recognition.onnx", rec_}}));
  ASSERT_TRUE(ensure_face_pack(config, dir_.path()));
  EXPECT_TRUE(fs::exists(installed("detector")));
  EXPECT_TRUE(fs::exists(installed("recognition")));
  // Landmarks is optional; its absence is not an error.
  EXPECT_FALSE(fs::exists(installed("landmarks")));
}

TEST_F(FacePack, HostileEntriesAreRefusedAndNothingLandsOutsideTheUnpackFolder) {
  struct Case {
    const char* name;
    ZipEntry entry;
    std::string want;
  };
  const Case cases[] = {
      {"climbs out", {"../../detector.onnx", det_}, "bad zip entry ../../detector.onnx"},
      {"climbs out with backslashes", {"a\\..\\..\\detector.onnx", det_}, "bad zip entry a\\..\\..\\detector.onnx"},
      {"absolute name", {"/tmp/detector.onnx", det_}, "bad zip entry /tmp/detector.onnx"},
      {"empty component", {"a//detector.onnx", det_}, "bad zip entry a//detector.onnx"},
      {"dot component", {"./detector.onnx", det_}, "bad zip entry ./detector.onnx"},
      {"symbolic link", {"links/detector.onnx", "/etc/passwd", true}, "bad zip entry links/detector.onnx"},
      {"larger than the entry limit", {"big/recognition.onnx", rec_}, "face pack entry too large: big/recognition.onnx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir app;
    // The hostile entry comes first in the archive, and the expected error names it.
    auto config = config_for_archive(zip_of({c.entry, {"detector.onnx", det_}, {"recognition.onnx", rec_}}));
    // The limit is below rec_'s 2500 bytes, so the "big/" entry is over it.
    config.pack_limits.max_entry_bytes = 2000;
    EXPECT_EQ(ensure_face_pack(config, app.path()).message(), c.want);
    // Nothing lands at the app root, under models, or at the installed path.
    EXPECT_FALSE(fs::exists(app / "detector.onnx"));
    EXPECT_FALSE(fs::exists(app / "models" / "detector.onnx"));
    EXPECT_FALSE(fs::exists(installed_model_path(app.path(), "detector")));
  }
}

TEST_F(FacePack, TotalUnpackedSizeIsCapped) {
  auto config = config_for_archive(zip_of({{"detector.onnx", det_}, {"recognition.onnx", rec_}}));
  // The two members unpack to 1500 + 2500 = 4000 bytes, over the 3000 cap.
  config.pack_limits.max_total_bytes = 3000;
  EXPECT_EQ(ensure_face_pack(config, dir_.path()).message(), "face pack too large when unpacked");
}

TEST_F(FacePack, MemberThatDoesNotMatchItsDigestIsNotInstalled) {
  auto config = config_for_archive(
      zip_of({{"detector.onnx", testing::model_bytes(1500, 99)}, {"recognition.onnx", rec_}}));
  const fs::path unpack = dir_ / "models" / ".download" / kPackFolderName;
  // A detector with other contents fails its digest. The error names the unpack folder, and the
  // member is not installed.
  EXPECT_EQ(ensure_face_pack(config, dir_.path()).message(), "face pack missing det under " + unpack.string());
  EXPECT_FALSE(fs::exists(installed("detector")));
}

TEST_F(FacePack, EarlierFolderWithOnlyTheRecognitionModelFailsTheMigration) {
  auto config = config_for_archive(zip_of({{"detector.onnx", det_}, {"recognition.onnx", rec_}}));
  const fs::path earlier = dir_ / "models" / kPackFolderName;
  fs::create_directories(earlier);
  ASSERT_TRUE(base::write_private_file_atomically(earlier / "recognition.onnx", rec_));
  // An earlier folder with an incomplete set fails without falling back to a download.
  EXPECT_EQ(ensure_face_pack(config, dir_.path()).message(), "face pack missing det under " + earlier.string());
  EXPECT_EQ(mirror_.total_requests(), 0);
}

TEST_F(FacePack, EarlierUnpackedFolderIsMovedInWithoutNetwork) {
  auto config = config_for_archive(zip_of({{"detector.onnx", det_}, {"recognition.onnx", rec_}}));
  const fs::path earlier = dir_ / "models" / kPackFolderName;
  fs::create_directories(earlier);
  ASSERT_TRUE(base::write_private_file_atomically(earlier / "detector.onnx", det_));
  ASSERT_TRUE(base::write_private_file_atomically(earlier / "recognition.onnx", rec_));
  ASSERT_TRUE(ensure_face_pack(config, dir_.path()));
  EXPECT_EQ(*base::read_file_bytes(installed("recognition")), rec_);
  // The earlier folder is moved into place, so it no longer exists afterwards.
  EXPECT_FALSE(fs::exists(earlier));
  EXPECT_EQ(mirror_.total_requests(), 0);
}

}  // namespace
}  // namespace lumvane::models
