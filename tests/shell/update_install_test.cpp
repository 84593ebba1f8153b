// Installing an update into a real layout in a temporary folder, from a
// loopback server: the switch of `current`, and every refusal leaving the
// installation as it was.
#include "shell/update_install.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

#include "shell/updater_plugin.h"
#include "support/temp_dir.h"
#include "support/update_fixtures.h"

namespace lumvane::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The names in a folder, sorted.
std::set<std::string> names_in(const fs::path& dir) {
  // Only the last path component of each entry is kept, so the sets compare the same wherever the
  // temporary folder lies; a missing folder makes fs::directory_iterator throw.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// Each test starts from a fresh temporary folder holding versions 0.2.3, 0.2.4 and 0.2.5, two
// signing keys and a started loopback server. Only key_ is trusted, because public_key() decodes
// key_'s setting; other_ signs the packages that must be refused. messages_ collects, in order,
// every event object install() reports.
class UpdateInstall : public ::testing::Test {
 protected:
  // key_ and other_ write their key files into dir_, which works because members initialise in
  // declaration order and dir_ is declared first.
  UpdateInstall() : key_(dir_.path(), "release"), other_(dir_.path(), "other") {
    // The last argument names the version `current` points at, which is why expect_untouched looks
    // for the link to read "0.2.5".
    versions_ = testing::make_install_layout(dir_ / "prefix", {"0.2.3", "0.2.4", "0.2.5"}, "0.2.5");
    server_.start();
  }

  // The layout is handed to install_update as the versions folder plus its `current` link inside
  // it.
  InstallLayout layout() const { return {versions_, versions_ / "current"}; }

  // A good package for 0.2.6: the program, a library and a read-only data file in a folder.
  std::string good_package() {
    // The program entry is executable (0755) and Info.lua is read-only (0444), so the success test
    // can check that entry modes survive extraction; the "plugin/" item is a folder entry with a
    // directory mode.
    testing::write_zip(dir_ / "package.zip", {
                                                 {"lumvaneai", testing::stand_in_program("0.2.6"), S_IFREG | 0755},
                                                 {"libonnxruntime.so.1", std::string(300'000, 'L')},
                                                 {"plugin/", "", S_IFDIR | 0755},
                                                 {"plugin/Info.lua", "return {}", S_IFREG | 0444},
                                             });
    // Callers sign and serve exactly these bytes, so any later change to them breaks the
    // signature.
    return testing::read_file(dir_ / "package.zip");
  }

  // The manifest text names the server's package URL, the byte count of `package` and `signature`,
  // and is parsed as the product would parse it. install_update receives the parsed manifest
  // directly, so the served manifest is only "{}" with an empty signature, and `package` is what
  // the package URL returns.
  UpdateManifest manifest_for(const std::string& package, const std::string& signature,
                              const std::string& version = "0.2.6") {
    auto manifest = parse_update_manifest(
        testing::manifest_text(version, server_.package_url(), package.size(), signature));
    // A manifest that does not parse fails the test with the parser's own message.
    EXPECT_TRUE(manifest) << manifest.message();
    server_.publish("{}", "", package);
    return *manifest;
  }

  // The default trusted comment names version 0.2.6 and linux-x86_64; the refusal cases show
  // install_update comparing this comment against the expected version and platform.
  std::string signed_by(const testing::MinisignKey& signer, const std::string& package,
                        const std::string& comment = "lumvaneai 0.2.6 linux-x86_64") {
    return signer.sign_text(dir_ / "signed.zip", package, comment);
  }

  UpdatePublicKey public_key() const { return *decode_update_public_key(key_.setting()); }

  // Each event install_update reports is appended to messages_, so the success test can check
  // their order and sizes.
  Status install(const UpdateManifest& manifest) {
    return install_update(layout(), manifest, public_key(), [&](const ordered_json& m) { messages_.push_back(m); });
  }

  // The layout is as it was: `current` names 0.2.5, no new version, no temporary files.
  void expect_untouched() {
    // read_symlink returns the link's stored text, so the link must still hold the relative name
    // "0.2.5".
    EXPECT_EQ(fs::read_symlink(versions_ / "current"), "0.2.5");
    // The exact set also proves that no temporary or half-written folder is left beside the
    // versions.
    EXPECT_EQ(names_in(versions_), (std::set<std::string>{"0.2.3", "0.2.4", "0.2.5", "current"}));
  }

  testing::TempDir dir_;
  testing::MinisignKey key_;
  testing::MinisignKey other_;
  testing::UpdateServer server_;
  fs::path versions_;
  std::vector<ordered_json> messages_;
};

TEST_F(UpdateInstall, SwitchesCurrentToTheNewVersionKeepingThePreviousOne) {
  const std::string package = good_package();
  Status installed = install(manifest_for(package, signed_by(key_, package)));
  ASSERT_TRUE(installed) << installed.message();

  EXPECT_EQ(fs::read_symlink(versions_ / "current"), "0.2.6");
  // The two oldest versions are gone; only the version `current` named before the install stays
  // beside the new one.
  EXPECT_EQ(names_in(versions_), (std::set<std::string>{"0.2.5", "0.2.6", "current"}));
  // bin/lumvaneai resolves through `current`, so reading it returns the new program's bytes.
  EXPECT_EQ(testing::read_file(dir_ / "prefix/bin/lumvaneai"), testing::stand_in_program("0.2.6"));
  EXPECT_EQ(testing::read_file(versions_ / "0.2.6/plugin/Info.lua"), "return {}");
  // Masking with fs::perms::all drops the set-id and sticky bits, leaving only the nine permission
  // bits to compare with 0755.
  EXPECT_EQ(fs::status(versions_ / "0.2.6/lumvaneai").permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(fs::status(versions_ / "0.2.6/plugin/Info.lua").permissions() & fs::perms::all, fs::perms(0444));

  // There must be at least a Started event, one Progress event and a Finished event.
  ASSERT_GE(messages_.size(), 3u);
  EXPECT_EQ(messages_.front(), (ordered_json{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
  EXPECT_EQ(messages_.back(), (ordered_json{{"event", "Finished"}}));
  std::size_t received = 0;
  // Every event between the first and the last must be Progress. Their chunkLength values must add
  // up to the package's size, so no byte is counted twice or missed.
  for (std::size_t i = 1; i + 1 < messages_.size(); ++i) {
    ASSERT_EQ(messages_[i]["event"], "Progress");
    received += messages_[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(received, package.size());
}

TEST_F(UpdateInstall, ALegacySignatureInstallsToo) {
  const std::string package = good_package();
  // The trailing true asks sign_text for the legacy signature form, which install_update must
  // accept as well as the default form.
  Status installed = install(manifest_for(package, key_.sign_text(dir_ / "signed.zip", package,
                                                                  "lumvaneai 0.2.6 linux-x86_64", true)));
  ASSERT_TRUE(installed) << installed.message();
  EXPECT_EQ(fs::read_symlink(versions_ / "current"), "0.2.6");
}

TEST_F(UpdateInstall, RefusesAPackageWhoseSignatureDoesNotHoldAndLeavesTheInstallationAlone) {
  const std::string package = good_package();
  std::string altered = package;
  // Flipping the lowest bit of the middle byte changes the served package by one byte, while the
  // signature still covers the original bytes.
  altered[altered.size() / 2] ^= 0x01;
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    std::string want;
  };
  // An empty `want` means only the word "signature" is checked. The version case shows the
  // expected trusted comment spelled out in full.
  const std::vector<Case> cases = {
      {"signed by another key", package, signed_by(other_, package), ""},
      {"one byte changed", altered, signed_by(key_, package), "update signature does not match the signed file"},
      {"signed for another version", package, signed_by(key_, package, "lumvaneai 0.2.7 linux-x86_64"),
       "update signature's trusted comment reads \"lumvaneai 0.2.7 linux-x86_64\", expected "
       "\"lumvaneai 0.2.6 linux-x86_64\""},
      {"signed for another platform", package, signed_by(key_, package, "lumvaneai 0.2.6 windows-x86_64"), ""},
  };
  // The same fixture serves every case, and manifest_for republishes each time. Calling
  // expect_untouched after each refusal proves that case left nothing behind before the next one
  // runs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status result = install(manifest_for(c.served, c.signature));
    ASSERT_FALSE(result);
    EXPECT_NE(result.message().find("signature"), std::string::npos) << result.message();
    if (!c.want.empty()) {
      EXPECT_EQ(result.message(), c.want);
    }
    expect_untouched();
  }
}

TEST_F(UpdateInstall, RefusesAPackageOfAnotherSizeThanTheManifestSays) {
  const std::string package = good_package();
  UpdateManifest manifest = manifest_for(package, signed_by(key_, package));
  // A stated size one byte short: the download is refused once it exceeds that size, and the
  // message quotes the manifest's size.
  manifest.package_size = package.size() - 1;
  EXPECT_EQ(install(manifest).message(),
            "the update package is larger than its manifest says (" + std::to_string(package.size() - 1) + " bytes)");
  // A stated size one byte over: the stream ends early. For an N-byte package the message reads
  // "ended after N of N+1 bytes".
  manifest.package_size = package.size() + 1;
  EXPECT_EQ(install(manifest).message(), "the update package ended after " + std::to_string(package.size()) +
                                             " of " + std::to_string(package.size() + 1) + " bytes");
  expect_untouched();
}

TEST_F(UpdateInstall, APackageWithAnEntryOutsideItsFolderWritesNothing) {
  const std::string program = testing::stand_in_program("0.2.6");
  struct Case {
    const char* name;
    std::vector<testing::ZipItem> items;
    std::string want;
  };
  // Every package here is correctly signed by key_, so each refusal comes from the package's
  // contents, not from its signature.
  const std::vector<Case> cases = {
      {"parent folder", {{"lumvaneai", program, S_IFREG | 0755}, {"../x", "escaped"}},
       "update package entry \"../x\" is not a relative name inside the package"},
      {"absolute", {{"lumvaneai", program, S_IFREG | 0755}, {"/tmp/x", "escaped"}},
       "update package entry \"/tmp/x\" is not a relative name inside the package"},
      {"parent inside a path", {{"lumvaneai", program, S_IFREG | 0755}, {"plugin/../../x", "escaped"}},
       "update package entry \"plugin/../../x\" is not a relative name inside the package"},
      {"a link", {{"lumvaneai", program, S_IFREG | 0755}, {"lib", "/etc", S_IFLNK | 0777}},
       "update package entry \"lib\" is neither a file nor a folder"},
      {"no program", {{"bin/lumvaneai", program, S_IFREG | 0755}}, "the update package has no top-level lumvaneai"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites bad.zip, so the bytes read back belong to the current case only.
    testing::write_zip(dir_ / "bad.zip", c.items);
    const std::string package = testing::read_file(dir_ / "bad.zip");
    EXPECT_EQ(install(manifest_for(package, signed_by(key_, package))).message(), c.want);
    expect_untouched();
    // Neither the temporary folder nor prefix/lib gains an "x", so no escaping entry was written
    // before the refusal.
    EXPECT_FALSE(fs::exists(dir_ / "x"));
    EXPECT_FALSE(fs::exists(dir_ / "prefix/lib/x"));
  }
}

TEST_F(UpdateInstall, ReplacesAVersionFolderLeftBehindWhole) {
  // The folder is created before the install and holds a file the package does not contain.
  fs::create_directories(versions_ / "0.2.6");
  testing::write_file(versions_ / "0.2.6" / "stale", "left by an earlier attempt");
  const std::string package = good_package();
  ASSERT_TRUE(install(manifest_for(package, signed_by(key_, package))));
  EXPECT_EQ(fs::read_symlink(versions_ / "current"), "0.2.6");
  // The stale file is gone, so the existing folder was replaced whole, not merged with the
  // package's entries.
  EXPECT_FALSE(fs::exists(versions_ / "0.2.6" / "stale"));
  EXPECT_EQ(names_in(versions_), (std::set<std::string>{"0.2.5", "0.2.6", "current"}));
}

// A read-only disk: the layout is bind-mounted read-only in a child process
// with its own mount namespace (as root, or as a user with a namespace of its own).
TEST_F(UpdateInstall, AReadOnlyInstallationFailsWithTheSystemsErrorNumber) {
  const std::string package = good_package();
  const UpdateManifest manifest = manifest_for(package, signed_by(key_, package));
  // The pipe carries one text from the child to the parent: a skip reason, "installed", or the
  // install's error message.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    // `say` writes its text and leaves through _exit, so the forked copy runs no atexit handlers
    // or test-framework teardown. The (void)! discards write's result.
    auto say = [&](const std::string& text) {
      (void)!::write(report[1], text.data(), text.size());
      ::_exit(0);
    };
    // The real ids are read before any unshare, because after entering a new user namespace they
    // no longer read as the caller's own.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // A mount namespace alone needs privilege; without it, the child also creates a user namespace
    // in which it holds the needed rights.
    if (::unshare(CLONE_NEWNS) != 0) {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) say("skip: no mount namespace");
      // An unprivileged process must deny setgroups before it may write its gid_map.
      testing::write_file("/proc/self/setgroups", "deny");
      // Inside the new namespace, id 0 maps to the caller's real uid, for a range of one id; the
      // gid_map line that follows does the same for the group.
      testing::write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
      testing::write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    const std::string where = versions_.string();
    // Mounts are first made private so nothing propagates outside the child. The versions folder
    // is then bind-mounted onto itself and remounted read-only, because a bind mount only becomes
    // read-only through a separate remount.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(where.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, where.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      say("skip: no read-only bind mount");
    // Events are ignored here; only the install's result is reported back.
    Status result = install_update(layout(), manifest, public_key(), [](const ordered_json&) {});
    say(result ? "installed" : result.message());
  }
  ::close(report[1]);
  std::string text;
  char buffer[512];
  // The parent closed its write end above, so read returns 0 once the child exits and the loop
  // ends.
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that could not set up the mount reports a "skip:" prefix, and the test is skipped with
  // that reason instead of failing.
  if (text.rfind("skip:", 0) == 0) GTEST_SKIP() << text;
  EXPECT_EQ(text, "cannot write beside the installed versions: Read-only file system (os error 30)");
  // The install ran in the child's namespace, but the parent checks the same folders on disk.
  expect_untouched();
}

TEST(InstallLayoutOfAProgram, IsFoundOnlyForAVersionFolderBesideACurrentLink) {
  testing::TempDir dir;
  const fs::path versions = testing::make_install_layout(dir / "prefix", {"0.2.5"}, "0.2.5");
  // A program inside a version folder, beside a `current` link, yields that link as the layout's
  // current_link.
  auto layout = find_install_layout(versions / "0.2.5" / "lumvaneai");
  ASSERT_TRUE(layout) << layout.message();
  EXPECT_EQ(layout->current_link, versions / "current");

  fs::create_directories(dir / "build");
  // Only a 0.2.5 folder is created here, with no `current` link beside it.
  fs::create_directories(versions.parent_path() / "other" / "0.2.5");
  fs::create_directories(dir / "nolink" / "0.2.5");
  struct Case {
    const char* name;
    fs::path program;
    std::string want;
  };
  // An empty `want` checks only that the message starts with kCannotUpdateInPlaceText. The
  // missing-link case shows the system error text appended to that prefix.
  const std::vector<Case> cases = {
      {"a build folder", dir / "build" / "lumvaneai",
       "This copy of Lumvane AI cannot update itself in place. It does not run from the version folder of an "
       "installation (" + (dir / "build" / "lumvaneai").string() + ")."},
      {"another program name", versions / "0.2.5" / "lumvane", ""},
      {"no current link", dir / "nolink" / "0.2.5" / "lumvaneai",
       "This copy of Lumvane AI cannot update itself in place. Its link " + (dir / "nolink" / "current").string() +
           " is missing: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = find_install_layout(c.program);
    ASSERT_FALSE(refused);
    // rfind with a start position of 0 can only match at the beginning, so a result of 0 means the
    // message starts with the prefix.
    EXPECT_EQ(refused.message().rfind(kCannotUpdateInPlaceText, 0), 0u) << refused.message();
    if (!c.want.empty()) {
      EXPECT_EQ(refused.message(), c.want);
    }
  }
}

TEST_F(UpdateInstall, AnOfferedUpdateOfACopyOutsideALayoutIsRefusedInPlace) {
  const std::string package = good_package();
  const std::string manifest =
      testing::manifest_text("0.2.6", server_.package_url(), package.size(), signed_by(key_, package));
  // The manifest is signed by key_ with the trusted comment "timestamp", and the package is signed
  // for 0.2.6 as usual.
  server_.publish(manifest, key_.sign_text(dir_ / "latest.json", manifest, "timestamp"), package);
  UpdaterConfig config{{server_.manifest_url()}, key_.setting(), "passive"};
  // The running program lies in dir_/build, which is not a version folder, so checking can still
  // offer the update while installing is refused.
  Updater updater(config, parse_semantic_version("0.2.5"), dir_ / "build" / "lumvaneai");
  auto offer = updater.check();
  ASSERT_TRUE(offer) << offer.message();
  Status result = updater.download_and_install((*offer)["rid"].get<std::int64_t>(), [](const ordered_json&) {});
  EXPECT_EQ(result.message().rfind(kCannotUpdateInPlaceText, 0), 0u) << result.message();
  // A handle the Updater never offered is refused with a message naming that handle.
  EXPECT_EQ(updater.download_and_install(99, [](const ordered_json&) {}).message(),
            "no update is offered under handle 99");
  // The fixture's installation is untouched, because the Updater ran from outside it.
  expect_untouched();
}

}  // namespace
}  // namespace lumvane::shell
