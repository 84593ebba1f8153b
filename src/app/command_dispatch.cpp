/*
 * Implements the path from a front-end call to a command body. A CommandIndex built once from the
 * command table maps a name to its row. dispatch_command runs the row at once or hands it to the
 * runtime according to its run mode, and run_row invokes the row and sends its single CommandReply
 * through the responder. The command_args helpers are what row readers use to find each payload
 * member and to produce the fixed error texts.
 */
#include "app/command_dispatch.h"

#include <cstring>

#include "app/app_state.h"
#include "base/json_reader.h"

namespace lumvane::app {

using nlohmann::json;

// An ok status leaves the default Value kind with a null value, so success answers null.
CommandReply::CommandReply(const Status& s) {
  if (!s.is_ok()) {
    kind_ = Kind::ErrorText;
    value_ = s.message();
  }
}

CommandReply::CommandReply(Result<nlohmann::ordered_json> r) {
  if (r.is_ok()) {
    value_ = std::move(r).value();
  } else {
    kind_ = Kind::ErrorText;
    value_ = r.message();
  }
}

CommandReply CommandReply::bytes(std::string raw) {
  // Starts from a null reply and switches the kind; value_ stays null and only bytes_ is sent.
  CommandReply reply(nullptr);
  reply.kind_ = Kind::Bytes;
  reply.bytes_ = std::move(raw);
  return reply;
}

CommandReply CommandReply::json_text(std::string text) {
  CommandReply reply(nullptr);
  reply.kind_ = Kind::JsonText;
  reply.bytes_ = std::move(text);
  return reply;
}

CommandReply CommandReply::error_object(nlohmann::ordered_json object) {
  // The object is stored as the value and only the kind changes, so send() rejects with it instead
  // of resolving.
  CommandReply reply(std::move(object));
  reply.kind_ = Kind::ErrorObject;
  return reply;
}

void CommandReply::send(const shell::Responder& responder) const {
  switch (kind_) {
    case Kind::Value: responder.resolve(value_); break;
    case Kind::Bytes: responder.resolve_bytes(bytes_); break;
    case Kind::JsonText: responder.resolve_json_text(bytes_); break;
    case Kind::ErrorText:
    case Kind::ErrorObject: responder.reject(value_); break;
  }
}

CommandIndex::CommandIndex(const std::vector<CommandRow>& rows) {
  for (const auto& row : rows) {
    // A name outside 7 to 47 bytes would index past the bucket array, so a bad table throws while
    // the index is built.
    if (row.name.size() < kMinNameBytes || row.name.size() > kMaxNameBytes)
      throw std::logic_error("command name length out of range: " + std::string(row.name));
    by_length_[row.name.size()].push_back(&row);
  }
}

const CommandRow* CommandIndex::find(std::string_view name) const {
  // Lengths are checked first for the same reason. Inside a bucket every name has the same length,
  // so memcmp gives an exact match; a 12-byte name is compared only with other 12-byte names.
  if (name.size() < kMinNameBytes || name.size() > kMaxNameBytes) return nullptr;
  for (const CommandRow* row : by_length_[name.size()])
    if (std::memcmp(row->name.data(), name.data(), name.size()) == 0) return row;
  return nullptr;
}


namespace command_args {

Error invalid(const CallContext& call, const char* key, const std::string& detail) {
  return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(call.command) + "`: " + detail};
}

Status require_state(const CallContext& call) {
  if (!call.state)
    return Error{"state not managed for field `state` on command `" + std::string(call.command) + "`"};
  return Status::ok();
}

Result<SignedInUser> signed_in_user(const CallContext& call) {
  if (Status s = require_state(call); !s) return s.error();
  auto user = auth::require_auth(call.state->sign_in);
  if (!user) return user.error();
  return SignedInUser{std::move(user).value()};
}

namespace {

// The first member written twice in the argument `key` itself, as a record
// reader refuses it; deeper free-form values keep the last, as JSON readers do.
std::optional<std::string> duplicate_inside(const Payload& payload, const char* key) {
  if (payload.duplicate_keys.empty()) return std::nullopt;
  std::vector<std::string> arg = payload.value_path;
  arg.emplace_back(key);
  for (const base::DuplicateKey& d : payload.duplicate_keys) {
    if (d.object_is_at(arg)) return d.key;
  }
  return std::nullopt;
}

}  // namespace

Result<const json*> find_member(const CallContext& call, const Param& p) {
  const Payload& payload = call.payload;
  const std::string command(call.command);
  // A Json parameter reads as null, with no error, when its key is absent, the payload is bytes,
  // or the payload is not an object.
  if (p.kind == Kind::Json &&
      (payload.is_bytes || !payload.value.is_object() || !payload.value.contains(p.key))) {
    return static_cast<const json*>(nullptr);
  }
  if (payload.is_bytes)
    return invalid(call, p.key,
                   "command " + command + " expected a value for key " + p.key +
                       " but the IPC call used a bytes payload");
  const json* member = nullptr;
  if (payload.value.is_object()) {
    auto it = payload.value.find(p.key);
    if (it != payload.value.end()) member = &*it;
  }
  if (!member) {
    // Only OptU32 may be missing; every other kind needs its key.
    if (p.kind == Kind::OptU32) return static_cast<const json*>(nullptr);
    return invalid(call, p.key, "command " + command + " missing required key " + p.key);
  }
  // Duplicates are checked only once the member exists, and only inside the argument's own object.
  if (auto dup = duplicate_inside(payload, p.key)) return invalid(call, p.key, "duplicate field `" + *dup + "`");
  return member;
}

}  // namespace command_args

namespace {

void run_row(const CommandRow& row, const Payload& payload, const shell::Responder& responder,
             AppState* state, const shell::AppHandle& app) {
  // Whatever goes wrong in reading or running, the call gets one answer and
  // no exception reaches the host.
  try {
    row.invoke(row, CallContext{row.name, payload, state, app}).send(responder);
  } catch (const std::exception& e) {
    responder.reject_text(e.what());
  } catch (...) {
    responder.reject_text("command " + std::string(row.name) + " failed");
  }
}

}  // namespace

bool dispatch_command(const CommandIndex& index, std::string_view name, Payload payload,
                      const shell::Responder& responder, AppState* state,
                      const shell::AppHandle& app) {
  const CommandRow* row = index.find(name);
  if (!row) return false;
  // EventLoop rows run on the calling thread, before this function returns.
  if (row->mode == RunMode::EventLoop) {
    run_row(*row, payload, responder, state, app);
    return true;
  }
  // The payload is moved into the task, so the answer can come after this function has returned.
  auto task = [row, payload = std::move(payload), responder, state, app] {
    run_row(*row, payload, responder, state, app);
  };
  if (row->mode == RunMode::TaskBlocking) {
    app.runtime().spawn_blocking(std::move(task));
  } else if (row->mode == RunMode::InOrder) {
    app.runtime().spawn_in_order(std::move(task));
  } else {
    app.runtime().spawn(std::move(task));
  }
  return true;
}

bool dispatch_command(std::string_view name, Payload payload, const shell::Responder& responder,
                      AppState* state, const shell::AppHandle& app) {
  // Built once, on the first call, from command_table(); a table with a name of bad length throws
  // here.
  static const CommandIndex index(command_table());
  return dispatch_command(index, name, std::move(payload), responder, state, app);
}

}  // namespace lumvane::app
