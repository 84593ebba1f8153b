/*
 * Reads a tool call's JSON arguments into typed record fields through ArgField readers and reports
 * the first problem as a JsonReadError text. read_record takes objects by key and arrays by
 * position. read_wrapping_record splits confirmation flags from an inner record. as_tool_status
 * turns a thrown reader text into an invalid_input status for read_args and read_wrapped_args.
 * Fields written before a failure keep their new values.
 */
#include "agent/tool_args.h"

#include <span>

#include "base/json_reader.h"

namespace lumvane::agent {

using base::JsonReadError;
using nlohmann::json;

namespace {

// Refuse serves a tool's own arguments; Skip serves records nested inside them.
enum class UnknownKeys { Refuse, Skip };

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_keys(std::span<const ArgField> fields) {
  auto quoted = [](const char* key) { return std::string("`") + key + "`"; };
  switch (fields.size()) {
    case 0: return "there are no fields";
    case 1: return quoted(fields[0].key);
    case 2: return quoted(fields[0].key) + " or " + quoted(fields[1].key);
    default: break;
  }
  std::string out = "one of ";
  for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? ", " : "") + quoted(fields[i].key);
  return out;
}

std::string unknown_field_text(const std::string& key, std::span<const ArgField> fields) {
  const std::string expected = expected_keys(fields);
  // With no fields the text reads "unknown field `x`, there are no fields", without the word
  // "expected".
  if (fields.empty()) return "unknown field `" + key + "`, " + expected;
  return "unknown field `" + key + "`, expected " + expected;
}

// The key must match byte for byte; if two fields share a key, the one declared first is always
// the one read.
const ArgField* find_field(std::span<const ArgField> fields, const std::string& key) {
  for (const ArgField& f : fields)
    if (key == f.key) return &f;
  return nullptr;
}

// The first required field not seen, in declared order.
void check_missing(std::span<const ArgField> fields, const std::vector<bool>& seen) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Optional and Defaulted fields may stay unseen; they keep whatever value the record held
    // before the read.
    if (!seen[i] && fields[i].presence == FieldPresence::Required)
      throw JsonReadError(std::string("missing field `") + fields[i].key + "`");
  }
}

void read_from_array(const json& v, std::string_view name, std::span<const ArgField> fields) {
  const std::size_t n = fields.size();
  for (std::size_t i = 0; i < n; ++i) {
    // For Required fields {albumId, confirmed} and the array [5], albumId reads 5, then confirmed
    // finds no element and the text is "invalid length 1, expected struct ... with 2 elements".
    if (i < v.size()) {
      fields[i].read(v[i]);
    } else if (fields[i].presence != FieldPresence::Defaulted) {
      throw JsonReadError("invalid length " + std::to_string(v.size()) + ", expected struct " + std::string(name) +
                          " with " + std::to_string(n) + (n == 1 ? " element" : " elements"));
    }
  }
  // Too many elements is checked only after every declared field has read its element, so a wrong
  // element type is reported first.
  if (v.size() > n)
    throw JsonReadError("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
}

void read_record(const json& v, std::string_view name, std::span<const ArgField> fields, UnknownKeys unknown) {
  if (v.is_array()) {
    read_from_array(v, name, fields);
    return;
  }
  base::require_object(v, name);
  std::vector<bool> seen(fields.size(), false);
  // nlohmann::json keeps members in ascending key order.
  for (auto it = v.begin(); it != v.end(); ++it) {
    // Members arrive in key order, so with an integer field albumId, {"zeta":1,"albumId":"x"}
    // fails on albumId's type before zeta is called unknown.
    const ArgField* field = find_field(fields, it.key());
    if (!field) {
      if (unknown == UnknownKeys::Refuse) throw JsonReadError(unknown_field_text(it.key(), fields));
      continue;
    }
    field->read(it.value());
    seen[static_cast<std::size_t>(field - fields.data())] = true;
  }
  check_missing(fields, seen);
}

const json& object_or_empty(const json& arguments) {
  static const json empty = json::object();
  // Null arguments read as an empty object, so a record with no required fields accepts a call
  // without arguments; the static keeps the returned reference valid.
  return arguments.is_null() ? empty : arguments;
}

template <class Read>
ToolStatus as_tool_status(Read read) {
  try {
    read();
  } catch (const JsonReadError& e) {
    // Only reader errors become invalid_input; any other exception passes through to the caller.
    return AgentToolError::invalid_input(e.what());
  }
  return {};
}

}  // namespace

void read_arg_value(const json& v, std::int64_t& out) { out = base::read_i64(v); }
void read_arg_value(const json& v, std::uint8_t& out) { out = base::read_u8(v); }
void read_arg_value(const json& v, double& out) { out = base::read_f64(v); }
void read_arg_value(const json& v, bool& out) { out = base::read_bool(v); }
void read_arg_value(const json& v, std::string& out) { out = base::read_string(v); }
// Takes any JSON value whole, null included, without checking it.
void read_arg_value(const json& v, json& out) { out = v; }

void read_arg_value(const json& v, std::vector<std::int64_t>& out) {
  if (!v.is_array()) base::throw_invalid_type(v, "a sequence");
  // Clearing first makes the array replace earlier contents; an element of the wrong type leaves
  // the elements before it in out.
  out.clear();
  for (const json& e : v) out.push_back(base::read_i64(e));
}

void read_arg_value(const json& v, std::vector<std::string>& out) {
  if (!v.is_array()) base::throw_invalid_type(v, "a sequence");
  out.clear();
  for (const json& e : v) out.push_back(base::read_string(e));
}

void read_plain_record(const json& arguments, std::string_view name, ArgFields fields) {
  read_record(object_or_empty(arguments), name, fields, UnknownKeys::Refuse);
}

void read_nested_record(const json& value, std::string_view name, ArgFields fields) {
  read_record(value, name, fields, UnknownKeys::Skip);
}

void read_wrapping_record(const json& arguments, std::string_view name, ArgFields flags, ArgFields inner) {
  const json& v = object_or_empty(arguments);
  base::require_object(v, name);
  const std::span<const ArgField> flag_fields(flags.begin(), flags.size());
  const std::span<const ArgField> inner_fields(inner.begin(), inner.size());

  std::vector<bool> flag_seen(flag_fields.size(), false);
  // Keys and values are pointers into v, which is not changed while they are used; the members
  // stay in key order.
  std::vector<std::pair<const std::string*, const json*>> others;
  for (auto it = v.begin(); it != v.end(); ++it) {
    // A key that is both a flag and an inner field goes to the flag only.
    if (const ArgField* flag = find_field(flag_fields, it.key())) {
      flag->read(it.value());
      flag_seen[static_cast<std::size_t>(flag - flag_fields.data())] = true;
    } else {
      others.emplace_back(&it.key(), &it.value());
    }
  }
  // A missing flag is reported before any inner field is read.
  check_missing(flag_fields, flag_seen);

  // The inner record reads what it knows; what it leaves is refused only
  // once it has been read without failure.
  std::vector<bool> inner_seen(inner_fields.size(), false);
  const std::string* left_over = nullptr;
  for (const auto& [key, value] : others) {
    const ArgField* field = find_field(inner_fields, *key);
    if (!field) {
      if (!left_over) left_over = key;
      continue;
    }
    field->read(*value);
    inner_seen[static_cast<std::size_t>(field - inner_fields.data())] = true;
  }
  check_missing(inner_fields, inner_seen);
  // The errors come in this order: flag reads, missing flag, inner reads, missing inner field,
  // then the unknown key. For example, {"confirmed":true,"extra":1} with a required inner albumId
  // gives "missing field `albumId`".
  if (left_over) throw JsonReadError("unknown field `" + *left_over + "`");
}

ToolStatus read_args(const json& arguments, std::string_view name, ArgFields fields) {
  return as_tool_status([&] { read_plain_record(arguments, name, fields); });
}

ToolStatus read_wrapped_args(const json& arguments, std::string_view name, ArgFields flags, ArgFields inner) {
  return as_tool_status([&] { read_wrapping_record(arguments, name, flags, inner); });
}

}  // namespace lumvane::agent
