/*
 * Reads typed values out of nlohmann::json and throws JsonReadError when a value does not fit,
 * with texts such as "invalid type: string \"7\", expected u32". The integer readers share one
 * template that checks how the JSON number is stored and the target's range. Floats are refused as
 * integers even when they are whole. The member helpers first look up the key and then pass the
 * value to the matching scalar reader, so a missing key and a wrong type produce different
 * messages.
 */
#include "core/json_reader.h"

#include <limits>

namespace lumvane::core {

using nlohmann::json;

std::string describe_json_value(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    // dump() prints the JSON text of the double, so 7.0 is described as floating point `7.0`.
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // dump() keeps the quotes and escapes, which gives string "7" rather than a bare 7.
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    default: return "unknown value";
  }
}

void throw_invalid_type(const json& v, std::string_view expected) {
  throw JsonReadError("invalid type: " + describe_json_value(v) + ", expected " + std::string(expected));
}

namespace {
// "invalid value" means the type was right but the number falls outside the range. Type mismatches
// go through throw_invalid_type instead.
[[noreturn]] void throw_invalid_value(const json& v, std::string_view expected) {
  throw JsonReadError("invalid value: " + describe_json_value(v) + ", expected " + std::string(expected));
}

// A JSON integer may be stored as signed or unsigned, so both kinds are checked against T's
// limits. Example: read_i32 of 3000000000 (unsigned) exceeds INT32_MAX and gives "invalid value:
// integer `3000000000`, expected i32". read_u32 of -1 (signed) fails the `i < 0` test.
template <class T>
T read_ranged(const json& v, std::string_view name) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) throw_invalid_value(v, name);
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (i < 0) throw_invalid_value(v, name);
      if (static_cast<std::uint64_t>(i) > std::numeric_limits<T>::max()) throw_invalid_value(v, name);
    } else {
      // For T = int64 these bounds are the int64 limits themselves, so this test never fires.
      if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max())
        throw_invalid_value(v, name);
    }
    return static_cast<T>(i);
  }
  // Floats, strings, null and containers all end up here. throw_invalid_type does not return, so
  // no return value is needed.
  throw_invalid_type(v, name);
}
}  // namespace

std::int64_t read_i64(const json& v) { return read_ranged<std::int64_t>(v, "i64"); }
std::uint64_t read_u64(const json& v) { return read_ranged<std::uint64_t>(v, "u64"); }
std::uint32_t read_u32(const json& v) { return read_ranged<std::uint32_t>(v, "u32"); }
std::int32_t read_i32(const json& v) { return read_ranged<std::int32_t>(v, "i32"); }

double read_f64(const json& v) {
  // Accepts both integer and float storage. An integer above 2^53 converts to the nearest double.
  if (!v.is_number()) throw_invalid_type(v, "f64");
  return v.get<double>();
}

std::string read_string(const json& v) {
  if (!v.is_string()) throw_invalid_type(v, "a string");
  return v.get<std::string>();
}

bool read_bool(const json& v) {
  if (!v.is_boolean()) throw_invalid_type(v, "a boolean");
  return v.get<bool>();
}

void require_object(const json& v, std::string_view record_name) {
  if (!v.is_object()) throw_invalid_type(v, "struct " + std::string(record_name));
}

const json& required_member(const json& record, const char* key) {
  auto it = record.find(key);
  // A member that is present but null is returned as is, so it fails later in the scalar reader
  // with "invalid type: null, expected ..." rather than "missing field".
  if (it == record.end()) throw JsonReadError(std::string("missing field `") + key + "`");
  return *it;
}

const json* optional_member(const json& record, const char* key) {
  auto it = record.find(key);
  // Explicit null counts the same as an absent key, so optional members accept either.
  if (it == record.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string read_string_member(const json& record, const char* key) {
  return read_string(required_member(record, key));
}

std::optional<std::string> read_optional_string_member(const json& record, const char* key) {
  const json* v = optional_member(record, key);
  if (!v) return std::nullopt;
  return read_string(*v);
}

std::int64_t read_i64_member(const json& record, const char* key) {
  return read_i64(required_member(record, key));
}

bool read_bool_member(const json& record, const char* key) {
  return read_bool(required_member(record, key));
}

}  // namespace lumvane::core
