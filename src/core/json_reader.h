// Strict readers for JSON values in command payloads and request records.
// Each throws JsonReadError whose text describes the mismatch.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumvane::core {

struct JsonReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "string \"7\"", "floating point `7.0`", "integer `5`", "null", "map", ...
std::string describe_json_value(const nlohmann::json& v);

[[noreturn]] void throw_invalid_type(const nlohmann::json& v, std::string_view expected);

// Integers must be written as integers: 7.0 and 7e0 are refused.
std::int64_t read_i64(const nlohmann::json& v);
std::uint64_t read_u64(const nlohmann::json& v);
std::uint32_t read_u32(const nlohmann::json& v);
std::int32_t read_i32(const nlohmann::json& v);
// Any JSON number.
double read_f64(const nlohmann::json& v);
std::string read_string(const nlohmann::json& v);
bool read_bool(const nlohmann::json& v);

// Record members. `record` must be an object (the caller checks with
// require_object). A missing required member throws "missing field `key`".
void require_object(const nlohmann::json& v, std::string_view record_name);
const nlohmann::json& required_member(const nlohmann::json& record, const char* key);
// Absent or null: nullptr.
const nlohmann::json* optional_member(const nlohmann::json& record, const char* key);

std::string read_string_member(const nlohmann::json& record, const char* key);
std::optional<std::string> read_optional_string_member(const nlohmann::json& record,
                                                       const char* key);
std::int64_t read_i64_member(const nlohmann::json& record, const char* key);
bool read_bool_member(const nlohmann::json& record, const char* key);

}  // namespace lumvane::core
