// Routes each front-end call to its command body: exact name match, argument
// reading in table order with the fixed failure texts, and run mode.
#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/result.h"
#include "shell/shell_host.h"

namespace lumvane::app {

struct AppState;

// Json is a free-form member read in place (never copied); it may be absent,
// and a bytes payload leaves it absent too.
enum class Kind { State, App, I64, U64, OptU32, Text, Bool, I64List, TextList, Record, Json };

// Reads a record argument; throws JsonReadError with the mismatch's text.
using RecordReader = std::any (*)(const nlohmann::json&);

struct Param {
  const char* key;
  Kind kind;
  RecordReader reader = nullptr;
};

// Task bodies run on the runtime's task pool; TaskBlocking bodies, whose work
// blocks on files or the network, run on its blocking pool, so a burst of
// them cannot hold every task thread while a sign-in flow waits. InOrder
// bodies run one at a time, in call order, off the event loop.
enum class RunMode { EventLoop, Task, TaskBlocking, InOrder };

// The checked arguments of one call, looked up by their table key.
class CommandArgs {
 public:
  // One of: int64_t, uint64_t, optional<uint32_t>, string, bool,
  // vector<int64_t>, vector<string>, or a record's own type.
  using Value = std::any;

  CommandArgs(AppState* state, shell::AppHandle app, const shell::Payload& payload)
      : state_(state), app_(app), payload_(&payload) {}

  // REQUIRES: the row declares a State parameter (the dispatcher checked it).
  AppState& state() const { return *state_; }
  const shell::AppHandle& app() const { return app_; }

  std::int64_t i64(std::string_view key) const { return as<std::int64_t>(key); }
  std::uint64_t u64(std::string_view key) const { return as<std::uint64_t>(key); }
  std::optional<std::uint32_t> opt_u32(std::string_view key) const {
    return as<std::optional<std::uint32_t>>(key);
  }
  const std::string& text(std::string_view key) const { return as<std::string>(key); }
  bool boolean(std::string_view key) const { return as<bool>(key); }
  const std::vector<std::int64_t>& i64_list(std::string_view key) const {
    return as<std::vector<std::int64_t>>(key);
  }
  const std::vector<std::string>& text_list(std::string_view key) const {
    return as<std::vector<std::string>>(key);
  }
  template <class T>
  const T& record(std::string_view key) const {
    return as<T>(key);
  }
  // A Json member; null when absent.
  const nlohmann::json& json_value(std::string_view key) const;
  // The call's whole payload (for a body that also takes raw bytes).
  const shell::Payload& payload() const { return *payload_; }

  void set(const char* key, Value v) { values_.emplace_back(key, std::move(v)); }

 private:
  const Value& get(std::string_view key) const;
  template <class T>
  const T& as(std::string_view key) const {
    return std::any_cast<const T&>(get(key));
  }

  AppState* state_;
  shell::AppHandle app_;
  const shell::Payload* payload_;
  std::vector<std::pair<const char*, Value>> values_;
};

// What a body answers: a JSON value, raw bytes, an error text or an error object.
class CommandReply {
 public:
  CommandReply(std::nullptr_t) {}  // NOLINT: null answer
  CommandReply(nlohmann::ordered_json v) : kind_(Kind::Value), value_(std::move(v)) {}  // NOLINT
  CommandReply(const nlohmann::json& v) : kind_(Kind::Value), value_(v) {}  // NOLINT
  CommandReply(Error e) : kind_(Kind::ErrorText), value_(std::move(e.message)) {}  // NOLINT
  CommandReply(const Status& s);  // NOLINT: ok answers null
  CommandReply(Result<nlohmann::ordered_json> r);  // NOLINT

  static CommandReply bytes(std::string raw);
  // JSON text the body wrote itself. REQUIRES: one valid JSON value.
  static CommandReply json_text(std::string text);
  static CommandReply error_object(nlohmann::ordered_json object);

  void send(const shell::Responder& responder) const;

 private:
  enum class Kind { Value, Bytes, JsonText, ErrorText, ErrorObject };
  Kind kind_ = Kind::Value;
  nlohmann::ordered_json value_;
  std::string bytes_;
};

using Body = CommandReply (*)(const CommandArgs&);

struct CommandRow {
  std::string_view name;
  std::vector<Param> params;
  RunMode mode;
  Body body;
};

using shell::Payload;

// Exact-match index over a command table. Names are 7 to 47 bytes; lookups
// bucket by length and never allocate. The rows must outlive the index.
class CommandIndex {
 public:
  explicit CommandIndex(const std::vector<CommandRow>& rows);
  const CommandRow* find(std::string_view name) const;

 private:
  static constexpr std::size_t kMinNameBytes = 7;
  static constexpr std::size_t kMaxNameBytes = 47;
  std::vector<const CommandRow*> by_length_[kMaxNameBytes + 1];
};

// The product's command table (command_table.cpp).
const std::vector<CommandRow>& command_table();

// Answers the call through `responder` and returns true when `name` is a
// command; returns false, without answering, when it is not.
bool dispatch_command(const CommandIndex& index, std::string_view name, Payload payload,
                      const shell::Responder& responder, AppState* state,
                      const shell::AppHandle& app);

// dispatch_command over command_table().
bool dispatch_command(std::string_view name, Payload payload, const shell::Responder& responder,
                      AppState* state, const shell::AppHandle& app);


}  // namespace lumvane::app
