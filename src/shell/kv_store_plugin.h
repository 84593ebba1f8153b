// The shell's JSON key-value store plug-in ("store"): named JSON files in the
// application data folder, opened by the page as resources and changed a key
// at a time. With automatic saving a change is on disk before its call is
// answered; every save writes a temporary file and renames it into place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace lumvane::shell {

class KeyValueStores {
 public:
  // `dir` is the folder every store file lives in (the application data
  // folder). A store name is a plain file name ending in ".json"; the
  // program's own files among those are `reserved_names`, refused too.
  explicit KeyValueStores(std::filesystem::path dir, std::vector<std::string> reserved_names = {});

  // Runs one command of the module with its JSON arguments: load, get_store,
  // get, set, has, delete, clear, reset, keys, values, entries, length,
  // reload, save. Unknown commands fail with "Command <name> not found".
  // Thread-safe.
  Result<nlohmann::ordered_json> run(const std::string& command, const nlohmann::json& args);

  // Releases a resource id handed out by load (the resources module's close);
  // false when no store has it.
  bool close(std::int64_t rid);

 private:
  struct Store {
    std::filesystem::path file;
    std::string name;  // as the page gave it
    nlohmann::ordered_json entries = nlohmann::ordered_json::object();
    nlohmann::ordered_json defaults = nlohmann::ordered_json::object();
    bool auto_save = true;
  };

  // A store's text to write, and its change count: of two writes of one
  // file, only the newer reaches the disk.
  struct PendingSave {
    std::filesystem::path file;
    std::string text;
    std::int64_t version = 0;
  };

  Result<nlohmann::ordered_json> load(const nlohmann::json& args);
  // Everything but load and reload, under mu_; a change to write is left in `save`.
  Result<nlohmann::ordered_json> run_locked(const std::string& command, const nlohmann::json& args,
                                            std::optional<PendingSave>& save);
  Result<Store*> store_of(const std::string& command, const nlohmann::json& args);
  // REQUIRES: mu_ held.
  std::optional<PendingSave> snapshot(const Store& store);
  Status write(const PendingSave& save);

  const std::filesystem::path dir_;
  const std::vector<std::string> reserved_;
  // Guards the stores; never held while the disk is read or written.
  std::mutex mu_;
  // Guarded by mu_.
  std::map<std::int64_t, Store> stores_;
  std::int64_t next_rid_ = 1;
  std::int64_t changes_taken_ = 0;  // numbers every text taken for writing
  // Orders the writes of the files; guards written_versions_.
  std::mutex write_mu_;
  std::map<std::filesystem::path, std::int64_t> written_versions_;
};

}  // namespace lumvane::shell
