// The key-value store plug-in on a real folder.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "base/file_io.h"
#include "shell/kv_store_plugin.h"
#include "support/temp_dir.h"

namespace lumvane::shell {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Records a failed command without stopping the test, and returns null so later checks fail on
// their own.
ordered_json run_ok(KeyValueStores& stores, const std::string& command, const json& args) {
  auto result = stores.run(command, args);
  EXPECT_TRUE(result) << command << ": " << (result ? "" : result.message());
  return result ? *result : ordered_json();
}

// value() throws when the file cannot be read, which fails the test.
json file_json(const std::filesystem::path& file) { return json::parse(base::read_file_bytes(file).value()); }

TEST(KeyValueStore, SavesEachChangeToTheFileAndReadsItBackInANewRun) {
  testing::TempDir dir;
  {
    KeyValueStores stores(dir.path());
    const json load = {{"path", "settings.json"}, {"options", {{"autoSave", true}}}};
    // load answers with a resource id; loading the same path again hands back that same id.
    ordered_json rid = run_ok(stores, "load", load);
    EXPECT_EQ(run_ok(stores, "load", load), rid) << "a second load shares the store";
    // get answers [value, found]; a missing key gives [null, false].
    EXPECT_EQ(run_ok(stores, "get", {{"rid", rid}, {"key", "appSettings"}}), ordered_json::array({nullptr, false}));

    run_ok(stores, "set", {{"rid", rid}, {"key", "appSettings"}, {"value", {{"debugMode", true}}}});
    // With autoSave on, each set reaches the file at once.
    EXPECT_EQ(file_json(dir / "settings.json"), json::parse(R"({"appSettings":{"debugMode":true}})"));
    run_ok(stores, "set", {{"rid", rid}, {"key", "other"}, {"value", 2}});
    EXPECT_EQ(run_ok(stores, "keys", {{"rid", rid}}), ordered_json::parse(R"(["appSettings","other"])"));
    EXPECT_EQ(run_ok(stores, "delete", {{"rid", rid}, {"key", "other"}}), ordered_json(true));
    EXPECT_EQ(run_ok(stores, "has", {{"rid", rid}, {"key", "other"}}), ordered_json(false));
    EXPECT_EQ(run_ok(stores, "length", {{"rid", rid}}), ordered_json(1));
    EXPECT_TRUE(stores.close(rid.get<std::int64_t>()));
    // After close the id is unknown and the error names it.
    EXPECT_EQ(stores.run("get", {{"rid", rid}, {"key", "appSettings"}}).message(),
              "store not found: resource id " + rid.dump());
  }
  // A fresh KeyValueStores on the same folder stands for a new run that must read what the earlier
  // one wrote.
  KeyValueStores next_run(dir.path());
  ordered_json rid = run_ok(next_run, "load", {{"path", "settings.json"}});
  EXPECT_EQ(run_ok(next_run, "get", {{"rid", rid}, {"key", "appSettings"}}),
            ordered_json::parse(R"([{"debugMode":true},true])"));
}

// Files are written outside the store's lock; of racing writes the newest
// must be the one left on disk.
TEST(KeyValueStore, ConcurrentChangesLeaveTheNewestStateOnDisk) {
  testing::TempDir dir;
  KeyValueStores stores(dir.path());
  ordered_json rid = run_ok(stores, "load", {{"path", "settings.json"}});
  {
    // The jthreads join when this block ends, so all 180 sets (6 threads, 30 each, one key per
    // thread) are done before the check.
    std::vector<std::jthread> writers;
    for (int t = 0; t < 6; ++t) {
      writers.emplace_back([&, t] {
        for (int i = 0; i < 30; ++i)
          (void)stores.run("set", {{"rid", rid}, {"key", "k" + std::to_string(t)}, {"value", i}});
      });
    }
  }
  json entries = json::object();
  const ordered_json pairs = run_ok(stores, "entries", {{"rid", rid}});
  // entries gives [key, value] pairs; loading them into a plain json object lets the comparison
  // ignore order.
  for (const ordered_json& pair : pairs) entries[pair[0].get<std::string>()] = pair[1];
  EXPECT_EQ(entries.size(), 6u);
  EXPECT_EQ(file_json(dir / "settings.json"), entries);
}

TEST(KeyValueStore, WithoutAutoSaveWritesOnlyOnSave) {
  testing::TempDir dir;
  KeyValueStores stores(dir.path());
  ordered_json rid = run_ok(stores, "load", {{"path", "draft.json"}, {"options", {{"autoSave", false}}}});
  run_ok(stores, "set", {{"rid", rid}, {"key", "k"}, {"value", "v"}});
  // With autoSave off, set changes only memory until save.
  EXPECT_FALSE(std::filesystem::exists(dir / "draft.json"));
  run_ok(stores, "save", {{"rid", rid}});
  EXPECT_EQ(file_json(dir / "draft.json"), json::parse(R"({"k":"v"})"));
}

TEST(KeyValueStore, RefusesPathsOutsideTheDataFolder) {
  testing::TempDir dir;
  KeyValueStores stores(dir / "data");
  // Climbing out, absolute paths, the empty string, "." and a bare ".json" all get the same
  // refusal.
  for (std::string path : {"../settings.json", "/etc/passwd", "", "a/../../b.json", ".", ".json"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(stores.run("load", {{"path", path}}).message(), "Invalid store path: " + path);
  }
  EXPECT_EQ(stores.run("load", {{"path", 3}}).message(),
            "invalid args `path` for command `load`: expected a string");
  // An unknown command naming an unknown id reports the missing store.
  EXPECT_EQ(stores.run("frobnicate", {{"rid", 1}}).message(), "store not found: resource id 1");
}

// The data folder also holds the catalogue, the signing secret and logs: a
// store may neither set them aside nor write over them.
TEST(KeyValueStore, RefusesEveryNameButItsOwnJsonFilesAndTouchesNothing) {
  testing::TempDir dir;
  const std::string catalogue = "SQLite format 3 pretend";
  std::ofstream(dir / "lumvane.db") << catalogue;
  std::ofstream(dir / "auth_jwt_secret") << "secret";
  std::ofstream(dir / "agent-bridge.json") << "{\"port\":1}";
  std::filesystem::create_directories(dir / "logs");
  // agent-bridge.json is a JSON name that would otherwise pass, so it is handed in as reserved.
  KeyValueStores stores(dir.path(), {"agent-bridge.json"});
  for (std::string path : std::vector<std::string>{"lumvane.db", "lumvane.db-wal", "auth_jwt_secret", "logs", "logs/x.json",
                           "agent-bridge.json", "settings.json.bad", "previews/a.json", ".hidden.json",
                           std::string("a\0.json", 7)}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(stores.run("load", {{"path", path}}).message(), "Invalid store path: " + path);
    // get_store checks the path the same way as load.
    EXPECT_EQ(stores.run("get_store", {{"path", path}}).message(), "Invalid store path: " + path);
  }
  EXPECT_EQ(base::read_file_bytes(dir / "lumvane.db").value(), catalogue);
  EXPECT_EQ(base::read_file_bytes(dir / "auth_jwt_secret").value(), "secret");
  EXPECT_EQ(base::read_file_bytes(dir / "agent-bridge.json").value(), "{\"port\":1}");
  // No .bad copy is made for a refused name, and the logs folder is left in place.
  EXPECT_FALSE(std::filesystem::exists(dir / "lumvane.db.bad"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "logs"));
}

TEST(KeyValueStore, SetsAnUnreadableFileAsideInsteadOfOverwritingIt) {
  testing::TempDir dir;
  std::ofstream(dir / "settings.json") << "{\"appSettings\": {\"debugMode\": tr";
  KeyValueStores stores(dir.path());
  ordered_json rid = run_ok(stores, "load", {{"path", "settings.json"}});
  // The truncated file loads as an empty store rather than failing.
  EXPECT_EQ(run_ok(stores, "length", {{"rid", rid}}), ordered_json(0));
  // The unreadable bytes are kept unchanged under the .bad name.
  EXPECT_EQ(base::read_file_bytes(dir / "settings.json.bad").value(), "{\"appSettings\": {\"debugMode\": tr");
  run_ok(stores, "set", {{"rid", rid}, {"key", "appSettings"}, {"value", json::object()}});
  // The next set writes a fresh, valid file in its place.
  EXPECT_EQ(file_json(dir / "settings.json"), json::parse(R"({"appSettings":{}})"));
}

}  // namespace
}  // namespace lumvane::shell
