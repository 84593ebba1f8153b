/*
 * Reads typed values out of nlohmann JSON trees and throws JsonReadError on a wrong kind or range,
 * with texts such as "invalid type: ..., expected ...". RecordFields reads a record either as an
 * object keyed by field name or as an array whose positions follow the declared keys.
 * parse_json_noting_duplicates parses while keeping a stack of open containers. It records each
 * repeated object key together with its object's JsonPath chain, which DuplicateKey renders or
 * compares.
 */
#include "base/json_reader.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace lumvane::base {

using nlohmann::json;

std::string describe_json_value(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // dump quotes and escapes the string in the message.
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
[[noreturn]] void throw_invalid_value(const json& v, std::string_view expected) {
  throw JsonReadError("invalid value: " + describe_json_value(v) + ", expected " + std::string(expected));
}

template <class T>
T read_ranged(const json& v, std::string_view name) {
  // nlohmann parses non-negative integers as unsigned and negative ones as signed, so both
  // branches check against T's range. E.g. 300 as u8 and -1 as u32 are each an "invalid value".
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
      if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max())
        throw_invalid_value(v, name);
    }
    return static_cast<T>(i);
  }
  // A float such as 1.0 and any non-number end up here as an invalid type, not an invalid value.
  throw_invalid_type(v, name);
}
}  // namespace

std::int64_t read_i64(const json& v) { return read_ranged<std::int64_t>(v, "i64"); }
std::uint64_t read_u64(const json& v) { return read_ranged<std::uint64_t>(v, "u64"); }
std::uint32_t read_u32(const json& v) { return read_ranged<std::uint32_t>(v, "u32"); }
std::int32_t read_i32(const json& v) { return read_ranged<std::int32_t>(v, "i32"); }
std::uint8_t read_u8(const json& v) { return read_ranged<std::uint8_t>(v, "u8"); }

double read_f64(const json& v) {
  // Any numeric kind, integer or float, is accepted and converted to double.
  if (!v.is_number()) throw_invalid_type(v, "f64");
  return v.get<double>();
}

std::string read_string(const json& v) {
  if (!v.is_string()) throw_invalid_type(v, "a string");
  return v.get<std::string>();
}

std::vector<std::string> read_string_list(const json& v) {
  if (!v.is_array()) throw_invalid_type(v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) out.push_back(read_string(e));
  return out;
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
  if (it == record.end()) throw JsonReadError(std::string("missing field `") + key + "`");
  return *it;
}

const json* optional_member(const json& record, const char* key) {
  auto it = record.find(key);
  // An explicit null counts as absent, the same as a missing key.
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

RecordFields::RecordFields(const json& v, std::string_view record_name,
                           std::initializer_list<const char*> field_keys)
    : v_(v), keys_(field_keys) {
  // An object is read by key later; an array must have exactly as many elements as there are
  // declared keys.
  if (v.is_object()) return;
  if (!v.is_array()) throw_invalid_type(v, "struct " + std::string(record_name));
  const std::size_t n = keys_.size();
  // E.g. 2 elements for 3 keys gives "invalid length 2, expected struct X with 3 elements".
  if (v.size() < n) {
    throw JsonReadError("invalid length " + std::to_string(v.size()) + ", expected struct " +
                        std::string(record_name) + " with " + std::to_string(n) +
                        (n == 1 ? " element" : " elements"));
  }
  if (v.size() > n) {
    throw JsonReadError("invalid length " + std::to_string(v.size()) +
                        ", expected fewer elements in array");
  }
}

// Array positions follow the order of field_keys. A key missing from that list is a programming
// error, hence logic_error rather than JsonReadError.
const json* RecordFields::array_field(const char* key) const {
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (std::string_view(keys_[i]) == key) return &v_[i];
  throw std::logic_error(std::string("record field not declared: ") + key);
}

const json& RecordFields::required(const char* key) const {
  if (v_.is_array()) return *array_field(key);
  return required_member(v_, key);
}

const json* RecordFields::optional(const char* key) const {
  if (!v_.is_array()) return optional_member(v_, key);
  const json* field = array_field(key);
  // In array form, a null at the key's position counts as absent, matching optional_member.
  return field->is_null() ? nullptr : field;
}

std::optional<std::string> RecordFields::optional_text(const char* key) const {
  const json* v = optional(key);
  if (!v) return std::nullopt;
  return read_string(*v);
}

std::string json_pointer_token(std::string_view key) {
  std::string out;
  for (char c : key) {
    // Each character is escaped on its own, so "a/b~c" becomes "a~1b~0c" and nothing is escaped
    // twice.
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out.push_back(c);
  }
  return out;
}

std::string DuplicateKey::object_pointer() const {
  std::vector<const std::string*> tokens;
  // The chain runs from the object up to the root and is joined root-first. The root object has no
  // path, so it gives "". E.g. a repeat inside {"a":[{...}]} gives "/a/0".
  for (const JsonPath* p = object.get(); p; p = p->parent.get()) tokens.push_back(&p->token);
  std::string ptr;
  for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) ptr += "/" + json_pointer_token(**it);
  return ptr;
}

// Compares tokens from the last backwards against the chain from the object upward. The chain must
// end exactly where the tokens end, so an empty span matches only the root object.
bool DuplicateKey::object_is_at(std::span<const std::string> tokens) const {
  const JsonPath* p = object.get();
  for (auto it = tokens.rbegin(); it != tokens.rend(); ++it, p = p->parent.get()) {
    if (!p || p->token != *it) return false;
  }
  return p == nullptr;
}

json parse_json_noting_duplicates(
    std::string_view text, std::vector<DuplicateKey>& duplicates,
    const std::function<void(const std::string& key, const json& value)>& on_root_member) {
  // One frame per open container: its path, the keys seen so far (objects)
  // or the index of the current element (arrays). Each object keeps one key
  // set, dropped when it closes, so the check stays linear.
  struct Frame {
    bool is_object = false;
    std::shared_ptr<const JsonPath> path;
    std::unordered_set<std::string> keys;
    std::string key;
    std::size_t index = 0;
  };
  std::vector<Frame> open;
  // Advances the open array's index after each finished element, so the next child's path names
  // the right position.
  auto element_done = [&] {
    if (!open.empty() && !open.back().is_object) ++open.back().index;
  };
  auto open_container = [&](bool is_object) {
    // Refuses once kMaxJsonDepth containers are already open, before pushing another.
    if (open.size() >= kMaxJsonDepth)
      throw JsonTooDeepError("JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    Frame frame;
    frame.is_object = is_object;
    if (!open.empty()) {
      const Frame& outer = open.back();
      // The child's token is the key just read in an outer object, or the current index in an
      // outer array.
      frame.path = std::make_shared<const JsonPath>(
          JsonPath{outer.path, outer.is_object ? outer.key : std::to_string(outer.index)});
    }
    open.push_back(std::move(frame));
  };
  json::parser_callback_t track = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: open_container(true); break;
      case json::parse_event_t::array_start: open_container(false); break;
      case json::parse_event_t::key: {
        Frame& f = open.back();
        f.key = parsed.get<std::string>();
        // insert fails on a repeat, so each second or later occurrence is recorded, and parsing
        // goes on.
        if (!f.keys.insert(f.key).second) duplicates.push_back({f.path, f.key});
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        // Closing drops the frame with its key set, then counts the closed container as one
        // element of an outer array.
        open.pop_back();
        element_done();
        break;
      case json::parse_event_t::value:
        // Fires only while the root object is the sole open container, with the key read most
        // recently.
        if (on_root_member && open.size() == 1 && open.back().is_object)
          on_root_member(open.back().key, parsed);
        element_done();
        break;
    }
    // Returning true keeps every value in the tree; the callback only observes.
    return true;
  };
  return json::parse(text.begin(), text.end(), track);
}

}  // namespace lumvane::base
