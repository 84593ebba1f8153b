// Reading a tool's "arguments" into its argument record: fields by exact key,
// one set of rules for absence and types, and the reader's fixed texts
// ("unknown field `x`, expected `albumId` or `confirmed`", "missing field
// `albumId`", "invalid length 0, expected struct ConfirmedAlbum with 2
// elements", ...). Values are checked by type only; the tools check ranges.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/tool_error.h"

namespace lumvane::agent {

// Required: absence is an error. Optional: absent or null is none, but an
// array must still hold its position. Defaulted: absence (also at the end of
// an array) keeps the default the record was built with.
enum class FieldPresence { Required, Optional, Defaulted };

// One field of a record: its key, its presence rule and the step that reads
// a present value into the record (throws base::JsonReadError).
struct ArgField {
  const char* key;
  FieldPresence presence;
  std::function<void(const nlohmann::json&)> read;
};

// Typed readers behind the field builders. Integers take only JSON integers
// in range ("i64", "u8"); a boolean only true or false (null is refused);
// a text only a string; a list only an array, each element by its type;
// f64 any number; a JSON value anything; an optional null as none.
void read_arg_value(const nlohmann::json& v, std::int64_t& out);
void read_arg_value(const nlohmann::json& v, std::uint8_t& out);
void read_arg_value(const nlohmann::json& v, double& out);
void read_arg_value(const nlohmann::json& v, bool& out);
void read_arg_value(const nlohmann::json& v, std::string& out);
void read_arg_value(const nlohmann::json& v, nlohmann::json& out);
void read_arg_value(const nlohmann::json& v, std::vector<std::int64_t>& out);
void read_arg_value(const nlohmann::json& v, std::vector<std::string>& out);
template <class T>
void read_arg_value(const nlohmann::json& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return;
  }
  T value{};
  read_arg_value(v, value);
  out = std::move(value);
}

// The builders keep a reference to `out`, which must outlive the read.
template <class T>
ArgField required_arg(const char* key, T& out) {
  return {key, FieldPresence::Required, [&out](const nlohmann::json& v) { read_arg_value(v, out); }};
}
template <class T>
ArgField optional_arg(const char* key, std::optional<T>& out) {
  return {key, FieldPresence::Optional, [&out](const nlohmann::json& v) { read_arg_value(v, out); }};
}
// `out` holds the default before the read.
template <class T>
ArgField defaulted_arg(const char* key, T& out) {
  return {key, FieldPresence::Defaulted, [&out](const nlohmann::json& v) { read_arg_value(v, out); }};
}

using ArgFields = std::initializer_list<ArgField>;

// A tool's own record from its arguments: null reads as {}; an object by key
// (members in ascending key order, an unknown key refused with the record's
// keys, then the first missing required field in declared order); an array
// by position; anything else "invalid type: ..., expected struct {name}".
// Throws base::JsonReadError.
void read_plain_record(const nlohmann::json& arguments, std::string_view name, ArgFields fields);

// A record of another subsystem inside the arguments: as a plain record, but
// a key it does not know is skipped with its value, and null is refused as
// any other value that is neither object nor array.
void read_nested_record(const nlohmann::json& value, std::string_view name, ArgFields fields);

// The confirmation flags beside an inner record: only an object (or null).
// The flags are read by key; the other members go to the inner record; once
// it has been read whole, a member it did not take is refused with
// "unknown field `{key}`" alone (the first in key order).
void read_wrapping_record(const nlohmann::json& arguments, std::string_view name, ArgFields flags, ArgFields inner);

// The two readers as a tool calls them: the reader's text as "invalid_input".
ToolStatus read_args(const nlohmann::json& arguments, std::string_view name, ArgFields fields);
ToolStatus read_wrapped_args(const nlohmann::json& arguments, std::string_view name, ArgFields flags,
                             ArgFields inner);

}  // namespace lumvane::agent
