// Strict readers for JSON values in command payloads and request records.
// Each throws JsonReadError whose text describes the mismatch.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumvane::base {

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

// A request record written as an object, or as an array of its field values
// in declaration order. Constructing checks the shape: anything else throws
// "invalid type: ..., expected struct {name}", and an array of another length
// throws "invalid length {n}, expected ...". Keeps a reference to `v`.
class RecordFields {
 public:
  RecordFields(const nlohmann::json& v, std::string_view record_name,
               std::initializer_list<const char*> field_keys);

  // Throws "missing field `key`" when an object lacks it.
  const nlohmann::json& required(const char* key) const;
  // Absent or null: nullptr.
  const nlohmann::json* optional(const char* key) const;

  std::string text(const char* key) const { return read_string(required(key)); }
  std::optional<std::string> optional_text(const char* key) const;

 private:
  const nlohmann::json* array_field(const char* key) const;

  const nlohmann::json& v_;
  std::vector<const char*> keys_;
};

// A key that appeared twice in one object: the JSON pointer of that object
// ("" for the root) and the key.
struct DuplicateKey {
  std::string object_pointer;
  std::string key;
};

// Parses strictly (nothing but white space after the value); throws
// nlohmann's parse_error. Keys given twice keep the last value, as nlohmann
// does, and each repetition is appended to `duplicates`.
nlohmann::json parse_json_noting_duplicates(std::string_view text,
                                            std::vector<DuplicateKey>& duplicates);

// The JSON-pointer token for an object key ("~" and "/" escaped).
std::string json_pointer_token(std::string_view key);

}  // namespace lumvane::base
