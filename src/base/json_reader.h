// Strict readers for JSON values in command payloads and request records.
// Each throws JsonReadError whose text describes the mismatch.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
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
// 0 to 255: "invalid value: integer `256`, expected u8".
std::uint8_t read_u8(const nlohmann::json& v);
// Any JSON number.
double read_f64(const nlohmann::json& v);
std::string read_string(const nlohmann::json& v);
bool read_bool(const nlohmann::json& v);
// An array of strings.
std::vector<std::string> read_string_list(const nlohmann::json& v);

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

// Containers nested deeper than this are refused at parse time: every later
// step over a value (copy, dump, compare) recurses once per level.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Thrown by parse_json_noting_duplicates for a text nested too deeply.
struct JsonTooDeepError : JsonReadError {
  using JsonReadError::JsonReadError;
};

// Where an object sits in a parsed document: the member key or array index
// (in decimal) that leads to it, and the path of its container (null at the
// top). Objects inside one container share its path, so noting a repeated
// key costs the key alone, however deep it sits.
struct JsonPath {
  std::shared_ptr<const JsonPath> parent;
  std::string token;
};

// A key that appeared twice in one object: that object's path (null for the
// root) and the key.
struct DuplicateKey {
  std::shared_ptr<const JsonPath> object;
  std::string key;

  // The object's JSON pointer ("" for the root).
  std::string object_pointer() const;
  // True when the object is found by exactly these tokens from the root.
  bool object_is_at(std::span<const std::string> tokens) const;
};

// Parses strictly (nothing but white space after the value); throws
// nlohmann's parse_error, or JsonTooDeepError ("JSON nests deeper than 128
// levels") past kMaxJsonDepth. Keys given twice keep the last value, as
// nlohmann does, and each repetition is appended to `duplicates`; the work is
// linear in the text's size. `on_root_member`, when set, sees each scalar
// member of a root object as it is read, so a caller can learn, say, a call
// id from a text that fails later on.
nlohmann::json parse_json_noting_duplicates(
    std::string_view text, std::vector<DuplicateKey>& duplicates,
    const std::function<void(const std::string& key, const nlohmann::json& value)>& on_root_member = {});

// The JSON-pointer token for an object key ("~" and "/" escaped).
std::string json_pointer_token(std::string_view key);

}  // namespace lumvane::base
