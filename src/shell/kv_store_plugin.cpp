/*
 * Keeps the page's stores in memory, keyed by resource id, and writes them as JSON files in one
 * folder. Most calls run in two phases. Under mu_ a store is read or changed, and a change to save
 * is snapshotted with a rising version. Then, outside mu_, write orders file writes under
 * write_mu_ and skips any snapshot older than the last one written for that file. load and reload
 * read the disk outside mu_ and look the store up again after retaking it.
 */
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
  // "settings.json" passes; ".json" (size 5), ".hidden.json", "a/b.json" and names containing a
  // backslash or NUL are refused. The explicit length of 3 puts the NUL into the character set.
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
  // A failed rename is not reported; either way the store starts empty.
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

std::optional<KeyValueStores::PendingSave> KeyValueStores::snapshot(const Store& store) {
  // This runs with mu_ held, so versions follow the order in which changes were made; the text
  // uses two-space indentation.
  return PendingSave{store.file, store.entries.dump(2), ++changes_taken_};
}

// Writes outside mu_, so a slow disk never holds up the page's reads. Writes
// of one store may race: the newest text wins, an older one is skipped.
Status KeyValueStores::write(const PendingSave& save) {
  std::lock_guard order(write_mu_);
  // A file never written reads as version 0, and every snapshot version is at least 1, so a file's
  // first save always proceeds.
  std::int64_t& written = written_versions_[save.file];
  // A snapshot that arrives after a newer one has been written is skipped as success, because the
  // newer text already contains its change.
  if (save.version <= written) return Status::ok();
  std::error_code ec;
  fs::create_directories(save.file.parent_path(), ec);
  if (ec) return Error{ec.message()};
  if (Status s = base::write_private_file_atomically(save.file, save.text); !s) return s;
  // The version is recorded only after a successful write, so after a failure an older pending
  // text can still be written.
  written = save.version;
  return Status::ok();
}

Result<ordered_json> KeyValueStores::load(const json& args) {
  auto name = text_arg(args, "path", "load");
  if (!name) return name.error();
  auto file = store_file(dir_, reserved_, *name);
  if (!file) return file.error();
  {
    // A file already open returns its existing id, and the options of this second load are
    // ignored.
    std::lock_guard lock(mu_);
    for (const auto& [rid, store] : stores_)
      if (store.file == *file) return ordered_json(rid);
  }

  Store store;
  store.file = *file;
  store.name = *name;
  if (auto options = args.find("options"); options != args.end() && options->is_object()) {
    // autoSave stays on unless it is exactly false; a non-boolean value counts as on.
    if (auto a = options->find("autoSave"); a != options->end()) store.auto_save = !(a->is_boolean() && !a->get<bool>());
    if (auto d = options->find("defaults"); d != options->end() && d->is_object()) store.defaults = *d;
  }
  store.entries = read_entries(store.file);  // outside the lock: it reads the disk
  // Defaults fill only an empty store: a missing file, an empty object, or a file set aside as
  // unreadable.
  if (store.entries.empty() && !store.defaults.empty()) store.entries = store.defaults;
  std::lock_guard lock(mu_);
  // Another load of the same file may have finished meanwhile: share it.
  for (const auto& [rid, other] : stores_)
    if (other.file == *file) return ordered_json(rid);
  // Ids only grow, so a closed id is never handed out again.
  const std::int64_t rid = next_rid_++;
  stores_.emplace(rid, std::move(store));
  return ordered_json(rid);
}

Result<KeyValueStores::Store*> KeyValueStores::store_of(const std::string& command, const json& args) {
  auto rid = args.find("rid");
  if (rid == args.end() || !rid->is_number_integer())
    return Error{"invalid args `rid` for command `" + command + "`: expected an integer"};
  // The caller must hold mu_; the returned pointer is valid only while mu_ is held, since close
  // can erase the store.
  auto it = stores_.find(rid->get<std::int64_t>());
  if (it == stores_.end()) return Error{"store not found: resource id " + rid->dump()};
  return &it->second;
}

bool KeyValueStores::close(std::int64_t rid) {
  std::lock_guard lock(mu_);
  return stores_.erase(rid) > 0;
}

Result<ordered_json> KeyValueStores::run(const std::string& command, const json& args) {
  if (command == "load") return load(args);
  if (command == "reload") {
    // The id is resolved twice, because the store may be closed during the unlocked read; in that
    // case the read entries are dropped and the error is returned.
    fs::path file;
    {
      std::lock_guard lock(mu_);
      auto found = store_of(command, args);
      if (!found) return found.error();
      file = (*found)->file;
    }
    ordered_json entries = read_entries(file);
    std::lock_guard lock(mu_);
    auto found = store_of(command, args);
    if (!found) return found.error();
    (*found)->entries = std::move(entries);
    return ordered_json(nullptr);
  }
  std::optional<PendingSave> save;
  Result<ordered_json> answer = run_locked(command, args, save);
  // The write runs after run_locked has released mu_, and the answer waits for it. A write error
  // replaces the answer, but the change in memory stays.
  if (answer && save) {
    if (Status saved = write(*save); !saved) return saved.error();
  }
  return answer;
}

Result<ordered_json> KeyValueStores::run_locked(const std::string& command, const json& args,
                                                std::optional<PendingSave>& save) {
  std::lock_guard lock(mu_);
  if (command == "get_store") {
    auto name = text_arg(args, "path", command);
    if (!name) return name.error();
    auto file = store_file(dir_, reserved_, *name);
    if (!file) return file.error();
    for (const auto& [rid, store] : stores_)
      if (store.file == *file) return ordered_json(rid);
    // get_store opens nothing; it answers null when no loaded store uses that file.
    return ordered_json(nullptr);
  }

  auto found = store_of(command, args);
  if (!found) return found.error();
  Store& store = **found;
  ordered_json& entries = store.entries;
  auto after_change = [&] {
    if (store.auto_save) save = snapshot(store);
  };

  if (command == "get" || command == "has" || command == "set" || command == "delete") {
    auto key = text_arg(args, "key", command);
    if (!key) return key.error();
    auto it = entries.find(*key);
    const bool exists = it != entries.end();
    // get answers [value, found], so a missing key [null, false] differs from a stored null [null,
    // true].
    if (command == "get") return ordered_json::array({exists ? *it : ordered_json(nullptr), exists});
    if (command == "has") return ordered_json(exists);
    if (command == "set") {
      auto value = args.find("value");
      // A missing value argument stores null instead of failing.
      entries[*key] = value == args.end() ? ordered_json(nullptr) : ordered_json(*value);
    } else {
      // Deleting a missing key answers false and saves nothing.
      if (!exists) return ordered_json(false);
      entries.erase(it);
    }
    after_change();
    return command == "set" ? ordered_json(nullptr) : ordered_json(true);
  }
  if (command == "clear" || command == "reset") {
    // reset copies the defaults given at load, which are {} when none were given.
    entries = command == "reset" ? store.defaults : ordered_json::object();
    after_change();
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
  // length counts top-level keys only.
  if (command == "length") return ordered_json(entries.size());
  if (command == "save") {
    // save snapshots even when auto_save is off or nothing has changed.
    save = snapshot(store);
    return ordered_json(nullptr);
  }
  // The rid is checked before the command name, so a bad rid is reported ahead of an unknown
  // command.
  return Error{"Command " + command + " not found"};
}

}  // namespace lumvane::shell
