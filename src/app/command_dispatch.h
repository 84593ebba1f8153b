// Routes each front-end call to its command body: exact name match, argument
// reading in the body's parameter order with the fixed failure texts, the
// signed-in check, and run mode. Rows are written with row<> (command_row.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/session.h"
#include "base/json_reader.h"
#include "base/result.h"
#include "shell/shell_host.h"

namespace lumvane::app {

struct AppState;

// How one body parameter is filled. State, App, Payload and User come from
// the call itself; the others are read from the payload member of their key.
// Json is a free-form member read in place (never copied); it may be absent,
// and a bytes payload leaves it absent too.
enum class Kind { State, App, Payload, User, I64, U64, OptU32, Text, Bool, I64List, TextList, Record, Json };

struct Param {
  const char* key;
  Kind kind;
};

// Task bodies run on the runtime's task pool; TaskBlocking bodies, whose work
// blocks on files or the network, run on its blocking pool, so a burst of
// them cannot hold every task thread while a sign-in flow waits. InOrder
// bodies run one at a time, in call order, off the event loop.
enum class RunMode { EventLoop, Task, TaskBlocking, InOrder };

// The user a call runs for. A body that takes one runs only when someone is
// signed in: the dispatcher checks (auth::require_auth) after every payload
// argument is read and answers the check's own text otherwise.
struct SignedInUser : auth::AuthUser {};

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

using shell::Payload;

// One call as the row's reader sees it.
struct CallContext {
  std::string_view command;
  const Payload& payload;
  AppState* state;  // null when the host manages none
  const shell::AppHandle& app;
};

struct CommandRow;
// Reads the row's arguments and runs its body; made by row<> for the body.
using CommandInvoke = CommandReply (*)(const CommandRow& row, const CallContext& call);

struct CommandRow {
  std::string_view name;
  std::vector<Param> params;  // one per body parameter, in its order
  RunMode mode;
  CommandInvoke invoke;
};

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

// The argument readers row<> instantiates; each answers the fixed texts.
namespace command_args {

// "invalid args `<key>` for command `<command>`: <detail>".
Error invalid(const CallContext& call, const char* key, const std::string& detail);
// "state not managed for field `state` on command `<command>`" when the call has no state.
Status require_state(const CallContext& call);
// The signed-in user of the call's state, or require_auth's error text.
Result<SignedInUser> signed_in_user(const CallContext& call);
// The payload member to read for `p`: null when it is absent and may be
// (OptU32, Json); an error for a bytes payload, a missing key or a member
// written twice inside the argument.
Result<const nlohmann::json*> find_member(const CallContext& call, const Param& p);

}  // namespace command_args

}  // namespace lumvane::app
