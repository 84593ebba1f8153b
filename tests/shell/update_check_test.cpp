// The update check against a loopback manifest server: which manifests
// offer an update, and which are refused before anything in them is used.
#include "shell/updater_plugin.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/update_fixtures.h"

namespace lumvane::shell {
namespace {

using nlohmann::ordered_json;

// dir_ is declared before both keys, so it is built before their initializers call dir_.path();
// the server starts in the constructor body, after every member exists.
class UpdateCheck : public ::testing::Test {
 protected:
  UpdateCheck() : key_(dir_.path(), "release"), other_(dir_.path(), "other") {
    server_.start();
    env_.set("LUMVANE_UPDATE_ENDPOINT", server_.manifest_url());
  }

  // Publishes a manifest for `version`, its signature by `signer`, and a package.
  void publish(const std::string& version, const testing::MinisignKey& signer) {
    // The package is always signed with key_, with a trusted comment naming the version and
    // platform; only the manifest's signer varies.
    const std::string package_signature =
        key_.sign_text(dir_ / "package.zip", "zip bytes", "lumvaneai " + version + " linux-x86_64");
    // The size 9 is the length of "zip bytes", the package body the server serves.
    const std::string manifest = testing::manifest_text(version, server_.package_url(), 9, package_signature);
    server_.publish(manifest, signer.sign_text(dir_ / "latest.json", manifest, "timestamp"), "zip bytes");
  }

  Updater updater() {
    // The configured address is a placeholder; the endpoint variable set in the constructor is
    // what the check fetches, as the error texts below show.
    UpdaterConfig config{{"https://updates.invalid/lumvane-app/latest.json"}, key_.setting(), "passive"};
    // Each call builds a new Updater at version 0.2.5, so handle numbering starts over every time.
    return Updater(config, parse_semantic_version("0.2.5"), dir_ / "lumvaneai");
  }

  testing::TempDir dir_;
  testing::MinisignKey key_;
  testing::MinisignKey other_;
  testing::UpdateServer server_;
  testing::ScopedEnv env_;
};

TEST_F(UpdateCheck, OffersOnlyANewerVersion) {
  // An equal or older version gives a successful answer of null, meaning no update.
  for (const char* version : {"0.2.5", "0.2.4", "0.1.9"}) {
    SCOPED_TRACE(version);
    publish(version, key_);
    auto answer = updater().check();
    ASSERT_TRUE(answer) << answer.message();
    EXPECT_TRUE(answer->is_null());
  }
  for (const char* version : {"0.2.6", "0.3.0", "1.0.0"}) {
    SCOPED_TRACE(version);
    publish(version, key_);
    Updater plugin = updater();
    auto answer = plugin.check();
    ASSERT_TRUE(answer) << answer.message();
    EXPECT_EQ(*answer, (ordered_json{{"rid", 1},
                                     {"currentVersion", "0.2.5"},
                                     {"version", version},
                                     {"date", "2025-11-02T10:00:00Z"},
                                     {"body", "## Faster culls\n- One\n- Two"}}));
    // A second check on the same Updater gets rid 2.
    EXPECT_EQ((*plugin.check())["rid"], 2) << "each check offers a new handle";
  }
}

TEST_F(UpdateCheck, RefusesAManifestThatIsUnsignedAlteredOrSignedByAnotherKey) {
  publish("0.2.6", key_);
  const std::string package_signature =
      key_.sign_text(dir_ / "package.zip", "zip bytes", "lumvaneai 0.2.6 linux-x86_64");
  const std::string manifest = testing::manifest_text("0.2.6", server_.package_url(), 9, package_signature);
  const std::string signature = key_.sign_text(dir_ / "latest.json", manifest, "timestamp");

  struct Case {
    const char* name;
    std::string manifest;
    std::string signature;
  };
  // "altered after signing" pairs a 9.0.0 manifest with the signature made over the 0.2.6 text.
  const std::vector<Case> cases = {
      {"unsigned", manifest, ""},
      {"altered after signing", testing::manifest_text("9.0.0", server_.package_url(), 9, package_signature),
       signature},
      {"signed by another key", manifest, other_.sign_text(dir_ / "latest.json", manifest, "timestamp")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.publish(c.manifest, c.signature, "zip bytes");
    auto answer = updater().check();
    ASSERT_FALSE(answer);
    // Only the word "signature" is required, so each case's exact wording is left to the verifier.
    EXPECT_NE(answer.message().find("signature"), std::string::npos) << answer.message();
  }
}

TEST_F(UpdateCheck, RefusesPlainHttpToAnotherHostAndAManifestOverOneMebibyte) {
  // Plain http to a host that is not this machine is refused before any request is made.
  env_.set("LUMVANE_UPDATE_ENDPOINT", "http://updates.example.com/latest.json");
  auto remote = updater().check();
  EXPECT_EQ(remote.message(), "address not allowed (https, or http to this machine only): "
                              "http://updates.example.com/latest.json");

  env_.set("LUMVANE_UPDATE_ENDPOINT", server_.manifest_url());
  // The notes alone are kMaxUpdateManifestBytes long, so the manifest wrapped around them goes
  // over the limit.
  const std::string notes(kMaxUpdateManifestBytes, 'n');
  const std::string big = testing::manifest_text("0.2.6", server_.package_url(), 9, "sig", notes);
  server_.publish(big, key_.sign_text(dir_ / "latest.json", big, "timestamp"), "zip bytes");
  auto large = updater().check();
  EXPECT_EQ(large.message(), "the update manifest at " + server_.manifest_url() + " is larger than 1024 KiB");
}

TEST_F(UpdateCheck, AnUnreachableServerGivesTheClientsSendingText) {
  env_.set("LUMVANE_UPDATE_ENDPOINT", "http://127.0.0.1:1/latest.json");
  auto answer = updater().check();
  ASSERT_FALSE(answer);
  // Only the prefix is pinned; the rest of the message comes from the HTTP client.
  EXPECT_EQ(answer.message().rfind("error sending request for url (http://127.0.0.1:1/latest.json)", 0), 0u)
      << answer.message();
}

TEST(UpdateManifestText, RefusesWhatItCannotInstallFrom) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // sig has the four-line shape of a signature file; every case fails before any signature is
  // checked.
  const std::string sig = "untrusted comment: c\nRUQ=\ntrusted comment: t\nAA==\n";
  auto with_package = [&](nlohmann::json package) {
    return nlohmann::json{{"version", "0.2.6"}, {"package", std::move(package)}}.dump();
  };
  // Each case fails on one field: a pre-release suffix, a path-like version, no package, a file
  // address, a zero size, or text that is not JSON.
  const std::vector<Case> cases = {
      {"version not semantic", R"({"version":"0.2.6-beta","package":{}})",
       "update manifest: not a semantic version: 0.2.6-beta"},
      {"version as a path", R"({"version":"../0.2.6","package":{}})",
       "update manifest: not a semantic version: ../0.2.6"},
      {"no package", R"({"version":"0.2.6"})", "update manifest: missing field `package`"},
      {"package from a local file", with_package({{"url", "file:///tmp/p.zip"}, {"size", 3}, {"signature", sig}}),
       "update manifest: package address not allowed (https, or http to this machine only): file:///tmp/p.zip"},
      {"empty package", with_package({{"url", "https://u.example/p.zip"}, {"size", 0}, {"signature", sig}}),
       "update manifest: the package size is 0"},
      {"not JSON", "{", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto manifest = parse_update_manifest(c.text);
    ASSERT_FALSE(manifest);
    // An empty want checks only that parsing fails, leaving the JSON error text unpinned.
    if (!c.want.empty()) {
      EXPECT_EQ(manifest.message(), c.want);
    }
  }
}

}  // namespace
}  // namespace lumvane::shell
