#include "app/command_dispatch.h"

#include <cstring>

#include "base/json_reader.h"

namespace lumvane::app {

using nlohmann::json;

const CommandArgs::Value& CommandArgs::get(std::string_view key) const {
  for (const auto& [k, v] : values_)
    if (key == k) return v;
  throw std::logic_error("command argument not declared: " + std::string(key));
}

const json& CommandArgs::json_value(std::string_view key) const {
  static const json kAbsent;
  const json* member = as<const json*>(key);
  return member ? *member : kAbsent;
}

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
    if (row.name.size() < kMinNameBytes || row.name.size() > kMaxNameBytes)
      throw std::logic_error("command name length out of range: " + std::string(row.name));
    by_length_[row.name.size()].push_back(&row);
  }
}

const CommandRow* CommandIndex::find(std::string_view name) const {
  if (name.size() < kMinNameBytes || name.size() > kMaxNameBytes) return nullptr;
  for (const CommandRow* row : by_length_[name.size()])
    if (std::memcmp(row->name.data(), name.data(), name.size()) == 0) return row;
  return nullptr;
}


namespace {

template <class T, class Read>
std::vector<T> read_list(const json& v, Read read) {
  if (!v.is_array()) base::throw_invalid_type(v, "a sequence");
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& e : v) out.push_back(read(e));
  return out;
}

CommandArgs::Value convert(const Param& p, const json& v) {
  switch (p.kind) {
    case Kind::I64: return base::read_i64(v);
    case Kind::U64: return base::read_u64(v);
    case Kind::OptU32:
      if (v.is_null()) return std::optional<std::uint32_t>();
      return std::optional<std::uint32_t>(base::read_u32(v));
    case Kind::Text: return base::read_string(v);
    case Kind::Bool: return base::read_bool(v);
    case Kind::I64List: return read_list<std::int64_t>(v, base::read_i64);
    case Kind::TextList: return read_list<std::string>(v, base::read_string);
    case Kind::Record: return p.reader(v);
    case Kind::Json: return &v;
    case Kind::State:
    case Kind::App: break;
  }
  throw std::logic_error("not a payload kind");
}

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

// Reads every parameter in table order; the first failure's text is returned.
Result<CommandArgs> read_args(const CommandRow& row, const Payload& payload, AppState* state,
                              const shell::AppHandle& app) {
  CommandArgs args(state, app, payload);
  const std::string command(row.name);
  for (const Param& p : row.params) {
    if (p.kind == Kind::App) continue;
    if (p.kind == Kind::State) {
      if (!state)
        return Error{"state not managed for field `state` on command `" + command + "`"};
      continue;
    }
    auto fail = [&](const std::string& detail) {
      return Error{"invalid args `" + std::string(p.key) + "` for command `" + command +
                   "`: " + detail};
    };
    if (p.kind == Kind::Json && (payload.is_bytes || !payload.value.is_object() ||
                                 !payload.value.contains(p.key))) {
      args.set(p.key, static_cast<const json*>(nullptr));
      continue;
    }
    if (payload.is_bytes)
      return fail("command " + command + " expected a value for key " + p.key +
                  " but the IPC call used a bytes payload");
    const json* member = nullptr;
    if (payload.value.is_object()) {
      auto it = payload.value.find(p.key);
      if (it != payload.value.end()) member = &*it;
    }
    if (!member) {
      if (p.kind == Kind::OptU32) {
        args.set(p.key, std::optional<std::uint32_t>());
        continue;
      }
      return fail("command " + command + " missing required key " + p.key);
    }
    if (auto dup = duplicate_inside(payload, p.key)) return fail("duplicate field `" + *dup + "`");
    try {
      args.set(p.key, convert(p, *member));
    } catch (const base::JsonReadError& e) {
      return fail(e.what());
    } catch (const nlohmann::json::exception& e) {
      return fail(e.what());
    }
  }
  return args;
}

void run_row(const CommandRow& row, const Payload& payload, const shell::Responder& responder,
             AppState* state, const shell::AppHandle& app) {
  // Whatever goes wrong in reading or running, the call gets one answer and
  // no exception reaches the host.
  try {
    auto args = read_args(row, payload, state, app);
    if (!args) {
      responder.reject_text(args.message());
      return;
    }
    row.body(*args).send(responder);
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
  if (row->mode == RunMode::EventLoop) {
    run_row(*row, payload, responder, state, app);
    return true;
  }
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
  static const CommandIndex index(command_table());
  return dispatch_command(index, name, std::move(payload), responder, state, app);
}

}  // namespace lumvane::app
