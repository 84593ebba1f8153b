/*
 * Tests the JSON reader built on nlohmann. parse_json_noting_duplicates parses exactly one
 * document and records each repeated object key as a DuplicateKey tied to its object. It refuses
 * nesting past kMaxJsonDepth with JsonTooDeepError and can pass members to a callback as they are
 * read. RecordFields reads a struct from an object by field name or from an array by position, and
 * throws JsonReadError with a fixed message format.
 */
#include "base/json_reader.h"

#include <gtest/gtest.h>

namespace lumvane::base {
namespace {

using nlohmann::json;

TEST(JsonReader, DuplicateKeysAreNotedWithTheirObjectsPointer) {
  std::vector<DuplicateKey> dups;
  json v = parse_json_noting_duplicates(
      R"({"a":1,"a":2,"list":[{"x":1},{"y":[1,2],"y":3,"z":{"k":1,"k":2}}],"s/t":{"q":1,"q":1}})", dups);
  EXPECT_EQ(v["a"], 2);  // the last one wins, as nlohmann keeps it
  // Four objects repeat a key: the root; /list/1, whose y repeats although the first y is an
  // array; its nested z; and the object under the key s/t.
  ASSERT_EQ(dups.size(), 4u);
  EXPECT_EQ(dups[0].object_pointer(), "");
  EXPECT_EQ(dups[0].key, "a");
  EXPECT_EQ(dups[1].object_pointer(), "/list/1");
  EXPECT_EQ(dups[1].key, "y");
  EXPECT_EQ(dups[2].object_pointer(), "/list/1/z");
  // JSON Pointer writes / inside a key as ~1, so the key s/t becomes the segment s~1t.
  EXPECT_EQ(dups[3].object_pointer(), "/s~1t");

  dups.clear();
  (void)parse_json_noting_duplicates(R"({"a":{"b":1},"c":{"b":2}})", dups);
  // Equal keys in sibling objects are not duplicates, because each object keeps its own set of
  // keys.
  EXPECT_TRUE(dups.empty());
  // Content after the first document makes the parse throw instead of stopping at the first value.
  EXPECT_THROW(parse_json_noting_duplicates(R"({"a":1} {"b":2})", dups), json::parse_error);
}

TEST(JsonReader, DuplicatesAreFoundByTheirObjectsPath) {
  std::vector<DuplicateKey> dups;
  (void)parse_json_noting_duplicates(R"({"payload":{"pair":{"a":1,"a":2},"list":[{"b":1,"b":2}]}})", dups);
  ASSERT_EQ(dups.size(), 2u);
  const std::vector<std::string> pair = {"payload", "pair"};
  // An array element's segment is its index written as a string.
  const std::vector<std::string> first = {"payload", "list", "0"};
  EXPECT_TRUE(dups[0].object_is_at(pair));
  // object_is_at needs the whole path from the root to match; a suffix or a path with extra
  // leading segments does not count.
  EXPECT_FALSE(dups[0].object_is_at(std::vector<std::string>{"pair"}));
  EXPECT_FALSE(dups[0].object_is_at(std::vector<std::string>{"x", "payload", "pair"}));
  EXPECT_TRUE(dups[1].object_is_at(first));
}

TEST(JsonReader, RefusesNestingBeyondTheLimitWithoutRecursing) {
  std::vector<DuplicateKey> dups;
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Exactly kMaxJsonDepth nested arrays parse. One level more throws, and 100000 levels must throw
  // the same error rather than exhaust the stack.
  EXPECT_NO_THROW(parse_json_noting_duplicates(nested(kMaxJsonDepth), dups));
  for (std::size_t depth : {kMaxJsonDepth + 1, std::size_t{100000}}) {
    SCOPED_TRACE(depth);
    try {
      (void)parse_json_noting_duplicates(nested(depth), dups);
      ADD_FAILURE() << "parsed";
    } catch (const JsonTooDeepError& e) {
      EXPECT_STREQ(e.what(), "JSON nests deeper than 128 levels");
    }
  }
  // Members read before the failure are still seen.
  std::string id;
  // The callback sees id before payload fails, so a caller can still learn which record was too
  // deep.
  EXPECT_THROW(parse_json_noting_duplicates(R"({"id":7,"payload":)" + nested(1000) + "}", dups,
                                            [&](const std::string& key, const json& v) {
                                              if (key == "id") id = v.dump();
                                            }),
               JsonTooDeepError);
  EXPECT_EQ(id, "7");
}

// Repeated keys deep inside objects with long keys: each repetition costs its
// key alone, not a copy of its object's whole path.
TEST(JsonReader, NotingRepeatedKeysKeepsNoCopyOfTheirPath) {
  std::string text;
  constexpr int kLevels = 100;
  const std::string long_key(4000, 'k');
  // Each of the 100 levels opens an object, repeats d 100 times, then adds a 4000-character key
  // that leads to the next level.
  for (int level = 0; level < kLevels; ++level) {
    text += "{";
    for (int i = 0; i < 100; ++i) text += "\"d\":0,";
    text += "\"" + long_key + "\":";
  }
  text += "0" + std::string(kLevels, '}');
  std::vector<DuplicateKey> dups;
  (void)parse_json_noting_duplicates(text, dups);
  // In each level, 100 copies of d give 99 duplicates, so 100 levels give 9900.
  ASSERT_EQ(dups.size(), 99u * kLevels);
  // Every repetition of one object shares that object's path.
  EXPECT_EQ(dups[0].object.get(), dups[98].object.get());
  // The deepest object's pointer has 99 segments, each a slash plus the 4000-character key: 99 ×
  // 4001 characters.
  EXPECT_EQ(dups.back().object_pointer().size(), (kLevels - 1) * (long_key.size() + 1));
}

TEST(JsonReader, RecordFieldsReadObjectsAndArraysInKeyOrder) {
  struct Case {
    const char* name;
    json v;
    std::string want;  // the email read, or the error text
  };
  // Arrays are read by position in the order of the field list. A short array names the struct and
  // the expected count, while a long one only says fewer elements were expected.
  const Case cases[] = {
      {"object", {{"email", "a@b"}, {"password", "p"}}, "a@b"},
      {"array", {"a@b", "p"}, "a@b"},
      {"short array", {"a@b"}, "invalid length 1, expected struct LoginRequest with 2 elements"},
      {"long array", {"a@b", "p", "x"}, "invalid length 3, expected fewer elements in array"},
      {"missing field", {{"email", "a@b"}}, "missing field `password`"},
      {"wrong type in array", {"a@b", 5}, "invalid type: integer `5`, expected a string"},
      {"string", "a@b", "invalid type: string \"a@b\", expected struct LoginRequest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      RecordFields f(c.v, "LoginRequest", {"email", "password"});
      // The catch covers both the constructor and the text calls, so each case holds wherever its
      // error is raised.
      std::string email = f.text("email");
      (void)f.text("password");
      EXPECT_EQ(email, c.want);
    } catch (const JsonReadError& e) {
      EXPECT_EQ(e.what(), c.want);
    }
  }
  const json one_element = json::array({"tok"});
  RecordFields one(one_element, "RefreshRequest", {"refreshToken"});
  EXPECT_EQ(one.text("refreshToken"), "tok");
  try {
    const json empty = json::array();
    RecordFields none(empty, "RefreshRequest", {"refreshToken"});
    ADD_FAILURE();
  } catch (const JsonReadError& e) {
    // With one field, the expected count is worded in the singular.
    EXPECT_STREQ(e.what(), "invalid length 0, expected struct RefreshRequest with 1 element");
  }
}

}  // namespace
}  // namespace lumvane::base
