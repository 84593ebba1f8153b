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
  ASSERT_EQ(dups.size(), 4u);
  EXPECT_EQ(dups[0].object_pointer, "");
  EXPECT_EQ(dups[0].key, "a");
  EXPECT_EQ(dups[1].object_pointer, "/list/1");
  EXPECT_EQ(dups[1].key, "y");
  EXPECT_EQ(dups[2].object_pointer, "/list/1/z");
  EXPECT_EQ(dups[3].object_pointer, "/s~1t");

  dups.clear();
  (void)parse_json_noting_duplicates(R"({"a":{"b":1},"c":{"b":2}})", dups);
  EXPECT_TRUE(dups.empty());
  EXPECT_THROW(parse_json_noting_duplicates(R"({"a":1} {"b":2})", dups), json::parse_error);
}

TEST(JsonReader, RecordFieldsReadObjectsAndArraysInKeyOrder) {
  struct Case {
    const char* name;
    json v;
    std::string want;  // the email read, or the error text
  };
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
    EXPECT_STREQ(e.what(), "invalid length 0, expected struct RefreshRequest with 1 element");
  }
}

}  // namespace
}  // namespace lumvane::base
