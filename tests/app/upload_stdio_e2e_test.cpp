// The real lumvaneai through the stdio host: an album's photos prepared for
// a gallery upload and read back by the uploader, and photo files picked
// from a folder prepared with and without compression.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/stdio_session.h"
#include "support/temp_dir.h"

namespace lumvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

json jpg_settings() {
  return {{"imageType", "jpg"}, {"dimensionMode", "full"}, {"edgeMode", "long"},
          {"sizeValue", 0},     {"sizeUnit", "pixels"},    {"quality", 80}};
}

std::vector<json> payloads_of(const std::vector<json>& events, const std::string& name) {
  std::vector<json> out;
  for (const json& e : events) {
    if (e.value("event", "") == name) out.push_back(e["payload"]);
  }
  return out;
}

// The file read back through the uploader's commands, in chunks of `chunk`.
std::string read_back(testing::StdioSession& session, const std::string& path, std::uint64_t chunk) {
  const json size = session.call("stat_local_file", {{"path", path}});
  EXPECT_TRUE(size.contains("resolve")) << size.dump();
  const std::uint64_t total = size.value("resolve", 0);
  std::string bytes;
  for (std::uint64_t offset = 0; offset < total; offset += chunk) {
    const json part =
        session.call("read_local_file_chunk", {{"path", path}, {"offset", offset}, {"length", std::min(chunk, total - offset)}});
    EXPECT_TRUE(part.contains("resolveBytes")) << part.dump();
    bytes += base::base64_decode(part.value("resolveBytes", "")).value_or("");
  }
  return bytes;
}

class UploadStdioE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data / "tmp");
    fs::create_directories(data / "shoot");
    for (int i = 0; i < 3; ++i) {
      testing::write_file(data / "shoot" / ("img" + std::to_string(i) + ".jpg"), testing::make_jpeg(320 + 16 * i, 240));
    }
    ASSERT_TRUE(session.call("auth_register", {{"request", {{"email", "ann@example.com"}, {"password", "secret12"}}}})
                    .contains("resolve"));
  }
  void TearDown() override { EXPECT_EQ(session.finish(), 0); }

  testing::TempDir data;
  testing::StdioSession session{data.path(), {{"TMPDIR", (data / "tmp").string()}}};
};

TEST_F(UploadStdioE2E, AnAlbumIsPreparedReadBackChunkByChunkAndRemoved) {
  const json created = session.create_album("Upload", data / "shoot");
  ASSERT_TRUE(created.contains("resolve")) << created.dump();
  const std::int64_t album_id = created["resolve"]["albumId"];
  ASSERT_FALSE(session.read_until([](const json& j) { return j.value("event", "") == "import-complete"; }).is_null());
  const json listed = session.call("list_photos", {{"request", {{"albumId", album_id}, {"limit", 100}}}})["resolve"];
  std::vector<std::string> paths;
  for (const json& photo : listed) paths.push_back(photo["filePath"]);
  ASSERT_EQ(paths.size(), 3u);

  session.events.clear();
  const json answer = session.call(
      "prepare_lumvane_upload",
      {{"request", {{"albumId", album_id}, {"photoPaths", paths}, {"settings", jpg_settings()}}}});
  ASSERT_TRUE(answer.contains("resolve")) << answer.dump();
  const json& result = answer["resolve"];
  const std::string dir = result["outputDir"];
  EXPECT_TRUE(fs::path(dir).filename().string().starts_with("lumvane-upload-"));
  EXPECT_EQ(fs::path(dir).parent_path().parent_path(), data / "tmp");
  EXPECT_EQ(result["failed"], 0);
  std::set<std::string> announced;
  for (const json& p : payloads_of(session.events, "lumvane-prepared-file")) announced.insert(p["path"]);
  EXPECT_EQ(announced, std::set<std::string>(result["paths"].begin(), result["paths"].end()));
  ASSERT_EQ(announced.size(), 3u);

  for (const std::string path : result["paths"]) {
    EXPECT_EQ(read_back(session, path, 4096), testing::read_file(path)) << path;
  }
  // Files the uploads were not given are answered as missing, whatever they are.
  const std::string catalogue = (data / "data" / LUMVANE_IDENTIFIER / "lumvane.db").string();
  const std::string ssh_key = (data / "home" / ".ssh" / "id_ed25519").string();
  fs::create_directories(fs::path(ssh_key).parent_path());
  testing::write_file(ssh_key, "PRIVATE KEY");
  ASSERT_TRUE(fs::exists(catalogue));
  for (const std::string& secret : {catalogue, ssh_key}) {
    EXPECT_EQ(session.call("stat_local_file", {{"path", secret}})["reject"],
              "stat_local_file: file not found: " + secret);
    EXPECT_EQ(session.call("read_local_file_chunk", {{"path", secret}, {"offset", 0}, {"length", 4}})["reject"],
              "read_local_file_chunk: file not found: " + secret);
  }
  for (const json& offset : {json(-1), json::parse("1.5")}) {
    const json refused =
        session.call("read_local_file_chunk", {{"path", result["paths"][0]}, {"offset", offset}, {"length", 1}});
    EXPECT_TRUE(refused["reject"].get<std::string>().starts_with("invalid args `offset` for command `read_local_file_chunk`"))
        << refused.dump();
  }

  EXPECT_TRUE(session.call("remove_prepared_upload", {{"request", {{"outputDir", dir}}}})["resolve"].is_null());
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(session.call("remove_prepared_upload", {{"request", {{"outputDir", (data / "shoot").string()}}}})["reject"],
            "Refusing to remove a folder outside the temp directory.");
  EXPECT_TRUE(fs::exists(data / "shoot" / "img0.jpg"));
}

TEST_F(UploadStdioE2E, AScannedFolderIsPreparedWithAndWithoutCompression) {
  testing::write_file(data / "shoot" / "notes.txt", "n");
  const json scanned = session.call("scan_direct_upload_folder_cmd", {{"request", {{"folderPath", (data / "shoot").string()}}}});
  ASSERT_TRUE(scanned.contains("resolve")) << scanned.dump();
  std::vector<std::string> paths;
  for (const json& info : scanned["resolve"]) paths.push_back(info["path"]);
  std::sort(paths.begin(), paths.end());
  ASSERT_EQ(paths.size(), 3u);

  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "as they are");
    session.events.clear();
    const json answer = session.call(
        "prepare_direct_upload_cmd",
        {{"request", {{"paths", paths}, {"compression", {{"enabled", compress}, {"quality", 40}}}}}});
    ASSERT_TRUE(answer.contains("resolve")) << answer.dump();
    const json& result = answer["resolve"];
    ASSERT_EQ(result["files"].size(), 3u);
    EXPECT_EQ(payloads_of(session.events, "lumvane-direct-prepared-file").size(), 3u);
    const std::string first = result["files"][0]["outputPath"];
    const std::string original = testing::read_file(paths[0]);
    if (compress) {
      EXPECT_LT(testing::read_file(first).size(), original.size());
    } else {
      EXPECT_EQ(testing::read_file(first), original);
    }
    EXPECT_EQ(read_back(session, first, 1 << 24), testing::read_file(first));
    EXPECT_TRUE(session.call("remove_direct_upload_cmd", {{"request", {{"outputDir", result["outputDir"]}}}})["resolve"]
                    .is_null());
  }
  const json estimate = session.call("estimate_direct_upload_cmd",
                                     {{"request", {{"paths", paths}, {"compression", {{"enabled", false}, {"quality", 40}}}}}});
  std::uint64_t total = 0;
  for (const std::string& p : paths) total += fs::file_size(p);
  EXPECT_EQ(estimate["resolve"], total);

  // Picking files needs a signed-in user; removing a folder does not.
  ASSERT_TRUE(session.call("auth_logout", json::object()).contains("resolve"));
  const json request = {{"paths", paths}, {"compression", {{"enabled", false}, {"quality", 40}}}};
  for (const auto& [command, payload] :
       {std::pair<std::string, json>{"scan_direct_upload_folder_cmd", {{"folderPath", (data / "shoot").string()}}},
        {"inspect_direct_upload_files_cmd", {{"paths", paths}}},
        {"estimate_direct_upload_cmd", request},
        {"prepare_direct_upload_cmd", request}}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(session.call(command, {{"request", payload}})["reject"], "Not authenticated");
  }
}

}  // namespace
}  // namespace lumvane
