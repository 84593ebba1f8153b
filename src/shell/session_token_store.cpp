/*
 * Keeps one session record either in the user's keyring, through libsecret's synchronous password
 * calls, or in a member string, and picks between the two on first use. decide_backend runs a
 * single lookup outside the mutex and records the result; read, write and clear each call it first
 * and then go to the chosen place. Records are stored as their JSON text. On reading they are
 * parsed again and passed through validate_record, so anything malformed reads as no record.
 */
#include "shell/session_token_store.h"

#include <libsecret/secret.h>

#include <memory>

#include "base/debug_log.h"

namespace lumvane::shell {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

const SecretSchema* token_schema() {
  // Static so the schema outlives every libsecret call that takes its address; the attribute list
  // ends with a null name, and its one attribute, "application", carries the store's identifier.
  static const SecretSchema schema = {
      "com.lumvane.ai.SessionTokens",
      SECRET_SCHEMA_NONE,
      {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct SecretFree {
  void operator()(gchar* s) const { secret_password_free(s); }
};
using SecretPtr = std::unique_ptr<gchar, SecretFree>;

// A null error still yields a text, so callers may pass whatever the call left behind.
Error secret_service_error(const GError* error) {
  return Error{std::string("Secret Service: ") + (error ? error->message : "unknown error")};
}

// A lookup: the secret (or null when the keyring has none), or the error.
std::pair<SecretPtr, ErrorPtr> lookup(const std::string& identifier) {
  GError* error = nullptr;
  // The null collection argument leaves the search open to every collection, and the attribute
  // list is closed by nullptr; both results go straight into owning pointers so that neither
  // leaks.
  gchar* secret = secret_password_lookup_sync(token_schema(), nullptr, &error, "application",
                                              identifier.c_str(), nullptr);
  return {SecretPtr(secret), ErrorPtr(error)};
}

}  // namespace

SessionTokenStore::SessionTokenStore(std::string identifier, bool try_secret_service)
    : identifier_(std::move(identifier)),
      backend_(try_secret_service ? Backend::Undecided : Backend::Memory) {}

SessionTokenStore::Backend SessionTokenStore::backend() const {
  std::lock_guard lock(mu_);
  return backend_;
}

// The lock guards only the store's own fields: Secret Service calls may wait
// on D-Bus (or on the user unlocking the keyring) and run outside it.
SessionTokenStore::Backend SessionTokenStore::decide_backend() {
  {
    std::lock_guard lock(mu_);
    // Once decided, the backend never changes, so later calls skip the keyring probe.
    if (backend_ != Backend::Undecided) return backend_;
  }
  // Runs unlocked, so two threads may both probe; only the first to take the lock again decides.
  auto [secret, error] = lookup(identifier_);
  bool chose_memory = false;
  Backend decided;
  {
    std::lock_guard lock(mu_);
    if (backend_ == Backend::Undecided) {
      // Rechecked under the lock: if another thread decided in the meantime, its choice stands and
      // this thread's probe result is dropped.
      backend_ = error ? Backend::Memory : Backend::SecretService;
      chose_memory = backend_ == Backend::Memory;
    }
    decided = backend_;
  }
  // Only the thread that chose memory logs, so the line appears once; error is non-null here
  // because memory was chosen from this thread's own failed lookup.
  if (chose_memory) {
    base::push_debug_log(
        "[auth] no Secret Service reachable: session tokens are kept in memory for this run only (" +
        std::string(error->message) + ")");
  }
  return decided;
}

Result<ordered_json> SessionTokenStore::read() {
  std::optional<std::string> text;
  if (decide_backend() == Backend::SecretService) {
    // A fresh lookup, even right after the probe, reads the item as it is now.
    auto [secret, error] = lookup(identifier_);
    if (error) return secret_service_error(error.get());
    // A null secret with no error means there is no item, so text stays empty and the call returns
    // null.
    if (secret) text = secret.get();
  } else {
    std::lock_guard lock(mu_);
    text = memory_record_;
  }
  if (!text) return ordered_json(nullptr);
  // With allow_exceptions false, unparsable text becomes a discarded value instead of a throw.
  ordered_json parsed = ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false);
  // An item that is not our record reads as none; the next sign-in replaces it.
  auto record = validate_record(json(parsed.is_discarded() ? json() : json(parsed)));
  // A validation error is swallowed here: read still succeeds, with null.
  return record ? *record : ordered_json(nullptr);
}

Status SessionTokenStore::write(const ordered_json& record) {
  // Serialised once, for either backend; this text is what read parses later.
  const std::string text = record.dump();
  if (decide_backend() == Backend::Memory) {
    std::lock_guard lock(mu_);
    memory_record_ = text;
    return Status::ok();
  }
  GError* raw = nullptr;
  // Stores into the default collection under a fixed label; libsecret replaces an item with the
  // same schema and attributes, so each identifier keeps a single record.
  gboolean stored = secret_password_store_sync(token_schema(), SECRET_COLLECTION_DEFAULT,
                                               "Lumvane AI session", text.c_str(), nullptr, &raw,
                                               "application", identifier_.c_str(), nullptr);
  ErrorPtr error(raw);
  if (!stored) return secret_service_error(error.get());
  return Status::ok();
}

Status SessionTokenStore::clear() {
  const Backend backend = decide_backend();
  {
    std::lock_guard lock(mu_);
    // The memory copy is cleared whatever the backend.
    memory_record_.reset();
  }
  if (backend == Backend::Memory) return Status::ok();
  GError* raw = nullptr;
  // Only a GError makes this fail; the call's boolean result is not checked.
  secret_password_clear_sync(token_schema(), nullptr, &raw, "application", identifier_.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return secret_service_error(error.get());
  return Status::ok();
}

Result<ordered_json> SessionTokenStore::validate_record(const json& value) {
  if (!value.is_object()) return Error{"session record must be an object"};
  ordered_json record = ordered_json::object();
  // Fields are copied in this fixed order into an ordered_json, so the stored text always lists
  // them this way and any extra members are dropped.
  for (const char* field : {"accessToken", "refreshToken", "expiresAt"}) {
    auto it = value.find(field);
    if (it == value.end() || !it->is_string())
      return Error{std::string("session record field `") + field + "` must be a string"};
    record[field] = it->get<std::string>();
  }
  return record;
}

}  // namespace lumvane::shell
