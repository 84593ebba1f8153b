/*
 * Tests parse_model_manifest, which turns JSON text with base_url, files and face_pack arrays into
 * a ModelManifest. A known label fixes each file's alias key and staging name, while the remote
 * name, digest and sizes come from the text. Digests are stored in lower case. Any entry that
 * cannot be checked rejects the whole manifest with a message naming that entry.
 */
#include "cull/models/model_manifest.h"

#include <gtest/gtest.h>

namespace lumvane::models {
namespace {

// Sixty-four upper-case hex characters, the length of a SHA-256 digest, used to show the parser
// lowers the case.
const std::string kDigest(64, 'A');

// The face pack defaults to an empty array so tests about files need not build one.
std::string manifest_with(const std::string& files, const std::string& pack = "[]") {
  return R"({"base_url":"https://m.example/models/","files":)" + files + R"(,"face_pack":)" + pack + "}";
}

// The remote name s.onnx does not change the staging name: the label scene/scene alone gives alias
// scene and staging scene.onnx. Face pack members are accepted here with min_size and no size.
TEST(ParseModelManifest, ReadsFilesWithTheProgramsFixedFieldsAndLowerCaseDigests) {
  auto m = parse_model_manifest(manifest_with(
      R"([{"label":"scene/scene","remote":"s.onnx","sha256":")" + kDigest + R"(","min_size":10,"size":12}])",
      R"([{"role":"detector","name":"det.onnx","sha256":")" + kDigest + R"(","min_size":5}])"));
  ASSERT_TRUE(m) << m.message();
  EXPECT_EQ(m->base_url, "https://m.example/models/");
  const ModelFileSpec* scene = m->find("scene/scene");
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->alias_key, "scene");
  EXPECT_EQ(scene->staging_name, "scene.onnx");
  EXPECT_EQ(scene->remote_name, "s.onnx");
  EXPECT_EQ(scene->expected_sha256, std::string(64, 'a'));
  EXPECT_EQ(scene->min_size, 10u);
  EXPECT_EQ(scene->size, 12u);
  EXPECT_EQ(m->find("gaze/gaze"), nullptr);
  ASSERT_EQ(m->face_pack.size(), 1u);
  EXPECT_EQ(m->face_pack[0].sha256, std::string(64, 'a'));
}

// Each case carries exactly one defect, and the test checks the message for it. A digest of the
// wrong length counts as missing, and a remote name holding a folder part is refused.
TEST(ParseModelManifest, RefusesEntriesItCannotTrust) {
  auto file = [](const std::string& label, const std::string& remote, const std::string& sha) {
    return R"([{"label":")" + label + R"(","remote":")" + remote + R"(","sha256":")" + sha + R"(","min_size":1,"size":1}])";
  };
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"no digest", manifest_with(file("scene/scene", "s.onnx", "")), "model manifest: no valid SHA-256 for scene/scene"},
      {"short digest", manifest_with(file("scene/scene", "s.onnx", "abc")),
       "model manifest: no valid SHA-256 for scene/scene"},
      {"unknown label", manifest_with(file("other/thing", "s.onnx", kDigest)), "model manifest: unknown label other/thing"},
      {"remote name with a folder", manifest_with(file("scene/scene", "../s.onnx", kDigest)),
       "model manifest: bad remote name for scene/scene"},
      {"unknown pack role",
       manifest_with("[]", R"([{"role":"eyes","name":"e.onnx","sha256":")" + kDigest + R"(","min_size":1}])"),
       "model manifest: unknown face pack role eyes"},
      {"pack member without digest",
       manifest_with("[]", R"([{"role":"detector","name":"d.onnx","sha256":"","min_size":1}])"),
       "model manifest: no valid SHA-256 for face pack member d.onnx"},
      {"no size",
       manifest_with(R"([{"label":"scene/scene","remote":"s.onnx","sha256":")" + kDigest + R"(","min_size":1}])"),
       "model manifest: no size for scene/scene"},
      {"size below the minimum",
       manifest_with(R"([{"label":"scene/scene","remote":"s.onnx","sha256":")" + kDigest +
                     R"(","min_size":10,"size":9}])"),
       "model manifest: size below the minimum for scene/scene"},
  };
  // Files need size at or above min_size; for example min_size 10 with size 9 is refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_model_manifest(c.text).message(), c.want);
  }
  // Text that is not JSON, or lacks base_url and face_pack, fails; only failure is checked, not
  // the message.
  EXPECT_FALSE(parse_model_manifest("{").is_ok());
  EXPECT_FALSE(parse_model_manifest(R"({"files":[]})").is_ok());
}

}  // namespace
}  // namespace lumvane::models
