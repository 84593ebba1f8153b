// The front-end's protected store of its session tokens: one record
// {accessToken, refreshToken, expiresAt} kept in the user's keyring through
// the Secret Service (libsecret), readable only by this operating-system user.
// Where no Secret Service can be reached (CI, a bare session) the record lives
// in memory for this run only, and one debug-log line says so. Tokens never
// reach a log, a file or the page's own storage.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace lumvane::shell {

class SessionTokenStore {
 public:
  enum class Backend { Undecided, SecretService, Memory };

  // `identifier` tells this application's record from others' in the keyring.
  // With `try_secret_service` false the store is memory-only from the start.
  explicit SessionTokenStore(std::string identifier, bool try_secret_service = true);

  // The stored record, or null when there is none. May block on the keyring:
  // call from a task, not the main loop. Thread-safe, but calls from several
  // threads at once may reach the keyring in any order: a caller that needs
  // call order runs them one at a time.
  Result<nlohmann::ordered_json> read();
  // Replaces the record. REQUIRES: a record checked by validate_record.
  Status write(const nlohmann::ordered_json& record);
  Status clear();

  Backend backend() const;

  // The record as the page sends it: accessToken, refreshToken and expiresAt,
  // all texts; anything else fails with a text naming the field.
  static Result<nlohmann::ordered_json> validate_record(const nlohmann::json& value);

 private:
  // Decides the backend on first use: a lookup that the Secret Service
  // answers (with or without an item) keeps it, an error means memory.
  Backend decide_backend();

  const std::string identifier_;
  mutable std::mutex mu_;
  // Guarded by mu_, which is never held across a Secret Service call.
  Backend backend_;
  std::optional<std::string> memory_record_;
};

}  // namespace lumvane::shell
