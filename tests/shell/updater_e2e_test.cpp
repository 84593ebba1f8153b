// The real lumvaneai, installed into a layout in a temporary folder and
// driven through the stdio host, updates itself from a loopback manifest
// signed with the build's development key, then restarts into the new version.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/update_fixtures.h"

namespace lumvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The version offered by the test; the test expects a check to offer it over the running build's
// version.
constexpr const char* kNewVersion = "99.0.0";
// The channel id passed as onEvent; install events come back as lines tagged with this channel.
constexpr int kChannel = 7;

class UpdaterE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the development key the manifests below could not be signed with the build's key, so
    // the test is skipped.
    if (std::string(LUMVANE_UPDATE_DEV_KEY).empty()) GTEST_SKIP() << "this build has a release update key";
    // The build's own program as the installed version; a link costs nothing.
    versions_ = dir_ / "prefix" / "lib" / "lumvane";
    const fs::path installed = versions_ / LUMVANE_VERSION / "lumvaneai";
    fs::create_directories(installed.parent_path());
    std::error_code ec;
    // A hard link is tried first, and a copy is made if linking fails, for example across file
    // systems.
    fs::create_hard_link(LUMVANE_BINARY, installed, ec);
    if (ec) fs::copy_file(LUMVANE_BINARY, installed);
    // `current` holds a relative version name, as in an installed layout.
    fs::create_directory_symlink(LUMVANE_VERSION, versions_ / "current");
    fs::create_directories(dir_ / "prefix" / "bin");
    // The bin link goes through `current`, so starting the program through it runs whichever
    // version `current` names at that moment.
    fs::create_symlink("../lib/lumvane/current/lumvaneai", dir_ / "prefix" / "bin" / "lumvaneai");
    server_.start();
  }

  std::unique_ptr<testing::ChildProcess> start() {
    // The program is started with its stdio host, data under the temporary folder and the loopback
    // manifest URL. LUMVANE_RESTART_PROBE comes back in the restarted program's "probe" field,
    // showing that the environment survives the restart.
    return std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{(dir_ / "prefix" / "bin" / "lumvaneai").string(), "--from-test"},
        std::map<std::string, std::optional<std::string>>{{"LUMVANE_SHELL", "stdio"},
                                                          {"XDG_DATA_HOME", (dir_ / "data").string()},
                                                          {"SENTRY_DSN", std::nullopt},
                                                          {"LUMVANE_UPDATE_ENDPOINT", server_.manifest_url()},
                                                          {"LUMVANE_RESTART_PROBE", "kept"}},
        dir_.path().string());
  }

  // Publishes a manifest for `version` (signed with the build's key) whose
  // package signature is `signer`'s.
  void publish(const std::string& version, const std::string& package, const testing::MinisignKey& signer) {
    // The package signature's trusted comment names `version` and linux-x86_64, while the manifest
    // itself is always signed by key_, so only the package signature changes between calls.
    const std::string signature = signer.sign_text(dir_ / "package.zip", package, "lumvaneai " + version + " linux-x86_64");
    const std::string manifest = testing::manifest_text(version, server_.package_url(), package.size(), signature);
    server_.publish(manifest, key_.sign_text(dir_ / "latest.json", manifest, "timestamp"), package);
  }

  // The answer to one call; channel lines on the way are kept, events skipped.
  json call(testing::ChildProcess& p, const std::string& cmd, const json& payload) {
    // Ids count up from 1, so the first call of a test is answered with id 1, as the first check
    // expects.
    const int id = next_id_++;
    p.write_line(json({{"id", id}, {"cmd", cmd}, {"payload", payload}}).dump());
    for (;;) {
      auto line = p.read_line(std::chrono::seconds(120));
      // No line within 120 seconds, or the end of output, returns null, which fails the caller's
      // checks instead of blocking.
      if (!line) return nullptr;
      json j = json::parse(*line);
      if (j.contains("channel")) channel_.push_back(j);
      // Lines without this call's id, such as events, are skipped; the loop ends on the matching
      // answer.
      if (j.value("id", -1) == id) return j;
    }
  }

  std::set<std::string> installed_names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(versions_)) names.insert(entry.path().filename().string());
    return names;
  }

  testing::TempDir dir_;
  testing::MinisignKey key_ = testing::MinisignKey::existing(fs::path(LUMVANE_UPDATE_DEV_KEY).replace_extension(".pub"),
                                                             LUMVANE_UPDATE_DEV_KEY);
  testing::TempDir other_dir_;
  testing::MinisignKey other_{other_dir_.path(), "other"};
  testing::UpdateServer server_;
  fs::path versions_;
  std::vector<json> channel_;
  int next_id_ = 1;
};

TEST_F(UpdaterE2E, AnInstalledCopyChecksRefusesABadPackageInstallsAGoodOneAndRestartsIntoIt) {
  testing::write_zip(dir_ / "good.zip", {{"lumvaneai", testing::stand_in_program(kNewVersion), S_IFREG | 0755},
                                         {"lib/", "", S_IFDIR | 0755},
                                         {"lib/data.bin", std::string(200'000, 'd')}});
  const std::string package = testing::read_file(dir_ / "good.zip");
  auto p = start();

  // An offer for the version already running resolves to null: no update.
  publish(LUMVANE_VERSION, package, key_);
  EXPECT_EQ(call(*p, "plugin:updater|check", json::object()), (json{{"id", 1}, {"resolve", nullptr}}));

  // A newer version whose package is signed by a key the build does not trust is offered, but
  // installing it is rejected.
  publish(kNewVersion, package, other_);
  json offer = call(*p, "plugin:updater|check", json::object());
  ASSERT_TRUE(offer["resolve"].is_object()) << offer;
  EXPECT_EQ(offer["resolve"]["currentVersion"], LUMVANE_VERSION);
  EXPECT_EQ(offer["resolve"]["version"], kNewVersion);
  json refused = call(*p, "plugin:updater|download_and_install", {{"onEvent", kChannel}, {"rid", offer["resolve"]["rid"]}});
  ASSERT_TRUE(refused.contains("reject")) << refused;
  EXPECT_NE(refused["reject"].get<std::string>().find("signature"), std::string::npos) << refused;
  EXPECT_EQ(fs::read_symlink(versions_ / "current"), LUMVANE_VERSION);
  EXPECT_EQ(installed_names(), (std::set<std::string>{LUMVANE_VERSION, "current"}));

  publish(kNewVersion, package, key_);
  // Clearing here leaves only this install's events in channel_.
  channel_.clear();
  offer = call(*p, "plugin:updater|check", json::object());
  ASSERT_TRUE(offer["resolve"].is_object()) << offer;
  json installed = call(*p, "plugin:updater|download_and_install", {{"onEvent", kChannel}, {"rid", offer["resolve"]["rid"]}});
  EXPECT_EQ(installed["resolve"], nullptr) << installed;
  EXPECT_EQ(fs::read_symlink(versions_ / "current"), kNewVersion);
  EXPECT_EQ(installed_names(), (std::set<std::string>{LUMVANE_VERSION, kNewVersion, "current"}));
  ASSERT_GE(channel_.size(), 3u);
  EXPECT_EQ(channel_.front(),
            (json{{"channel", kChannel}, {"message", {{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}}}));
  EXPECT_EQ(channel_.back(), (json{{"channel", kChannel}, {"message", {{"event", "Finished"}}}}));

  EXPECT_EQ(call(*p, "plugin:process|restart", json::object())["resolve"], nullptr);
  // The old program shuts down and the new version runs in its place, as started.
  std::optional<std::string> line;
  // Lines are read until one contains "ran"; a null line means output ended or timed out, and the
  // assert reports the program's stderr.
  while ((line = p->read_line(std::chrono::seconds(120))) && line->find("\"ran\"") == std::string::npos) {
  }
  ASSERT_TRUE(line) << p->stderr_text();
  // The restarted program reports its version, the argument it was first started with and the
  // probe variable.
  EXPECT_EQ(json::parse(*line), (json{{"ran", kNewVersion}, {"args", "--from-test"}, {"probe", "kept"}}));
  EXPECT_EQ(p->wait(), 0);
}

}  // namespace
}  // namespace lumvane
