#include "shell/kv_store_plugin.h"

#include <algorithm>

#include "base/debug_log.h"
#include "base/file_io.h"

namespace lumvane::shell {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// A store is a ".json" file directly in the data folder. The folder also
// holds the program's own files (the catalogue, the signing secret, logs), so
// any other name, and the program's own ".json" files, are refused: a page
// must not rename or overwrite them through a store.
Result<fs::path> store_file(const fs::path& dir, const std::vector<std::string>& reserved,
                            const std::string& name) {
  const bool plain_json_name = name.size() > 5 && name.ends_with(".json") &&
                               name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos &&
                               name.front() != '.';
  if (!plain_json_name || std::find(reserved.begin(), reserved.end(), name) != reserved.end())
    return Error{"Invalid store path: " + name};
  return dir / name;
}

// The file's entries; a missing file is an empty store. A file that is not a
// JSON object is set aside (".bad") rather than overwritten by the next save.
ordered_json read_entries(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return ordered_json::object();
  auto text = base::read_file_bytes(file);
  if (text) {
    ordered_json parsed = ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) return parsed;
  }
  fs::rename(file, fs::path(file) += ".bad", ec);
  base::push_debug_log("[store] unreadable store file set aside: " + file.string());
  return ordered_json::object();
}

Result<std::string> text_arg(const json& args, const char* key, const std::string& command) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string())
    return Error{"invalid args `" + std::string(key) + "` for command `" + command + "`: expected a string"};
  return it->get<std::string>();
}

}  // namespace

KeyValueStores::KeyValueStores(fs::path dir, std::vector<std::string> reserved_names)
    : dir_(std::move(dir)), reserved_(std::move(reserved_names)) {}

Status KeyValueStores::save(const Store& store) const {
  std::error_code ec;
  fs::create_directories(store.file.parent_path(), ec);
  if (ec) return Error{ec.message()};
  return base::write_private_file_atomically(store.file, store.entries.dump(2));
}

Status KeyValueStores::after_change(const Store& store) const {
  return store.auto_save ? save(store) : Status::ok();
}

Result<ordered_json> KeyValueStores::load(const json& args) {
  auto name = text_arg(args, "path", "load");
  if (!name) return name.error();
  auto file = store_file(dir_, reserved_, *name);
  if (!file) return file.error();
  for (const auto& [rid, store] : stores_)
    if (store.file == *file) return ordered_json(rid);

  Store store;
  store.file = *file;
  store.name = *name;
  if (auto options = args.find("options"); options != args.end() && options->is_object()) {
    if (auto a = options->find("autoSave"); a != options->end()) store.auto_save = !(a->is_boolean() && !a->get<bool>());
    if (auto d = options->find("defaults"); d != options->end() && d->is_object()) store.defaults = *d;
  }
  store.entries = read_entries(store.file);
  if (store.entries.empty() && !store.defaults.empty()) store.entries = store.defaults;
  const std::int64_t rid = next_rid_++;
  stores_.emplace(rid, std::move(store));
  return ordered_json(rid);
}

Result<KeyValueStores::Store*> KeyValueStores::store_of(const std::string& command, const json& args) {
  auto rid = args.find("rid");
  if (rid == args.end() || !rid->is_number_integer())
    return Error{"invalid args `rid` for command `" + command + "`: expected an integer"};
  auto it = stores_.find(rid->get<std::int64_t>());
  if (it == stores_.end()) return Error{"store not found: resource id " + rid->dump()};
  return &it->second;
}

bool KeyValueStores::close(std::int64_t rid) {
  std::lock_guard lock(mu_);
  return stores_.erase(rid) > 0;
}

Result<ordered_json> KeyValueStores::run(const std::string& command, const json& args) {
  std::lock_guard lock(mu_);
  if (command == "load") return load(args);
  if (command == "get_store") {
    auto name = text_arg(args, "path", command);
    if (!name) return name.error();
    auto file = store_file(dir_, reserved_, *name);
    if (!file) return file.error();
    for (const auto& [rid, store] : stores_)
      if (store.file == *file) return ordered_json(rid);
    return ordered_json(nullptr);
  }

  auto found = store_of(command, args);
  if (!found) return found.error();
  Store& store = **found;
  ordered_json& entries = store.entries;

  if (command == "get" || command == "has" || command == "set" || command == "delete") {
    auto key = text_arg(args, "key", command);
    if (!key) return key.error();
    auto it = entries.find(*key);
    const bool exists = it != entries.end();
    if (command == "get") return ordered_json::array({exists ? *it : ordered_json(nullptr), exists});
    if (command == "has") return ordered_json(exists);
    if (command == "set") {
      auto value = args.find("value");
      entries[*key] = value == args.end() ? ordered_json(nullptr) : ordered_json(*value);
    } else {
      if (!exists) return ordered_json(false);
      entries.erase(it);
    }
    if (Status saved = after_change(store); !saved) return saved.error();
    return command == "set" ? ordered_json(nullptr) : ordered_json(true);
  }
  if (command == "clear" || command == "reset") {
    entries = command == "reset" ? store.defaults : ordered_json::object();
    if (Status saved = after_change(store); !saved) return saved.error();
    return ordered_json(nullptr);
  }
  if (command == "keys" || command == "values" || command == "entries") {
    ordered_json out = ordered_json::array();
    for (const auto& [key, value] : entries.items()) {
      if (command == "keys") out.push_back(key);
      else if (command == "values") out.push_back(value);
      else out.push_back(ordered_json::array({key, value}));
    }
    return out;
  }
  if (command == "length") return ordered_json(entries.size());
  if (command == "reload") {
    entries = read_entries(store.file);
    return ordered_json(nullptr);
  }
  if (command == "save") {
    if (Status saved = save(store); !saved) return saved.error();
    return ordered_json(nullptr);
  }
  return Error{"Command " + command + " not found"};
}

}  // namespace lumvane::shell
