// The argument-record reader: plain records from objects and arrays,
// wrapping records, nested records, and the reader's exact texts.
#include "agent/tool_args.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/mcp_json.h"
#include "base/json_reader.h"

namespace lumvane::agent {
namespace {

using nlohmann::json;

// Throws std::runtime_error instead of returning an empty value, so a malformed fixture stops the
// test rather than being compared as if it were a reader result.
json parse(const std::string& text) {
  auto v = parse_mcp_json(text);
  if (!v) throw std::runtime_error("bad JSON in test: " + text);
  return *v;
}

// Runs one reader lambda and turns either outcome into a single string: the lambda's summary on
// success, or the JsonReadError's what() text on failure. This lets every table row compare one
// string with one expected text.
template <class Read>
std::string read_or_error(Read read) {
  try {
    return read();
  } catch (const base::JsonReadError& e) {
    return e.what();
  }
}

// Absent optionals print as "none", present numbers as digits and present strings in double
// quotes, so limit 10 prints "10" and status x prints "\"x\"".
std::string opt_text(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "none"; }
std::string opt_text(const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : "none"; }

// albumId required, confirmed defaulted to false.
std::string confirmed_album(const std::string& text) {
  return read_or_error([&] {
    std::int64_t album = 0;
    bool confirmed = false;
    // The record name passed here appears in length and type errors, such as "expected struct
    // ConfirmedAlbum with 2 elements". The order of the field list is the array order, so [7,true]
    // reads albumId 7 and confirmed true.
    read_plain_record(parse(text), "ConfirmedAlbum",
                      {required_arg("albumId", album), defaulted_arg("confirmed", confirmed)});
    return "album=" + std::to_string(album) + " confirmed=" + (confirmed ? "true" : "false");
  });
}

// Four fields, the last three defaulted to none.
std::string list_photos_args(const std::string& text) {
  return read_or_error([&] {
    std::int64_t album = 0;
    // limit, offset and status start as nullopt. The table expects both an absent key and an
    // explicit null to print "none".
    std::optional<std::int64_t> limit, offset;
    std::optional<std::string> status;
    // With four fields the unknown-field text takes the "expected one of `a`, `b`, ..." form. Two
    // fields give "`a` or `b`", and one field gives the bare name.
    read_plain_record(parse(text), "ListPhotosArgs",
                      {required_arg("albumId", album), defaulted_arg("limit", limit),
                       defaulted_arg("offset", offset), defaulted_arg("status", status)});
    return "album=" + std::to_string(album) + " limit=" + opt_text(limit) + " offset=" + opt_text(offset) +
           " status=" + opt_text(status);
  });
}

std::string one_field(const std::string& text) {
  return read_or_error([&] {
    std::int64_t album = 0;
    // A single field gives the singular wording: "with 1 element" in length errors and "expected
    // `albumId`" for unknown keys.
    read_plain_record(parse(text), "AlbumIdArgs", {required_arg("albumId", album)});
    return "album=" + std::to_string(album);
  });
}

// An optional field keeps its position in an array; a u8 and lists.
std::string flag_args(const std::string& text) {
  return read_or_error([&] {
    std::int64_t photo = 0;
    // A u8 holds 0 to 255, so 256 and -1 fail with "expected u8". std::to_string has no uint8_t
    // overload; the value is promoted to int and prints as a number, not a character.
    std::uint8_t rating = 0;
    std::optional<std::string> flag;
    std::vector<std::int64_t> ids;
    bool confirmed = false;
    // In array form the fields are positional. Because the required ids follows flag, flag's slot
    // must be filled, and null counts as absent there. The length error still counts all five
    // fields: [1,2] gives "with 5 elements".
    read_plain_record(parse(text), "Args",
                      {required_arg("photoId", photo), required_arg("rating", rating), optional_arg("flag", flag),
                       required_arg("ids", ids), defaulted_arg("confirmed", confirmed)});
    return "photo=" + std::to_string(photo) + " rating=" + std::to_string(rating) + " flag=" + opt_text(flag) +
           " ids=" + std::to_string(ids.size()) + " confirmed=" + (confirmed ? "true" : "false");
  });
}

std::string wrapped(const std::string& text) {
  return read_or_error([&] {
    bool confirmed = false;
    std::int64_t photo = 0;
    std::optional<std::uint8_t> rating;
    std::optional<std::vector<std::string>> keywords;
    // The first list holds the wrapper's own fields and the second the inner record's, all read
    // from one flat object. The cases expect several things: arrays are refused as "sequence";
    // inner errors are reported before any unknown key; an unknown key is named without the
    // expected list.
    read_wrapping_record(parse(text), "Args", {defaulted_arg("confirmed", confirmed)},
                         {required_arg("photoId", photo), optional_arg("rating", rating),
                          optional_arg("keywords", keywords)});
    // rating and keywords print "none" when absent; the cases expect null to count as absent for
    // both.
    return "photo=" + std::to_string(photo) + " rating=" + (rating ? std::to_string(*rating) : "none") +
           " keywords=" + (keywords ? std::to_string(keywords->size()) : "none") +
           " confirmed=" + (confirmed ? "true" : "false");
  });
}

std::string point(const std::string& text) {
  return read_or_error([&] {
    double x = 0, y = 0;
    // Unlike the plain reader, the cases expect this one to skip unknown keys, to refuse null as
    // "expected struct Point" rather than treat it as an empty object, and still to type-check
    // every field.
    read_nested_record(parse(text), "Point", {required_arg("x", x), required_arg("y", y)});
    // std::to_string on a double uses six decimals, so x 1 prints "1.000000".
    return "x=" + std::to_string(x) + " y=" + std::to_string(y);
  });
}

// One table row: a label for SCOPED_TRACE, the wrapper that runs the reader, the JSON input text,
// and the exact summary or error text expected.
struct Case {
  const char* name;
  std::string (*read)(const std::string&);
  std::string input;
  std::string want;
};

TEST(ToolArgs, RecordsReadByTheSharedRulesAndTexts) {
  // Key order matters in several rows. nlohmann::json keeps object keys sorted, so in
  // {"aaa":1,"albumId":true} the unknown key is met before the bad value, while "zzz" comes after
  // it. In the wrapping rows, "album" is reported ahead of "zeta".
  const Case cases[] = {
      // Objects.
      {"null is an empty object", confirmed_album, "null", "missing field `albumId`"},
      {"empty object", confirmed_album, "{}", "missing field `albumId`"},
      {"flag defaults to false", confirmed_album, R"({"albumId":1})", "album=1 confirmed=false"},
      {"null flag refused", confirmed_album, R"({"albumId":1,"confirmed":null})",
       "invalid type: null, expected a boolean"},
      {"boolean id", confirmed_album, R"({"albumId":true})", "invalid type: boolean `true`, expected i64"},
      {"numeric string id", confirmed_album, R"({"albumId":"1"})", R"(invalid type: string "1", expected i64)"},
      {"fraction id", confirmed_album, R"({"albumId":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {"whole float id", confirmed_album, R"({"albumId":7.0})", "invalid type: floating point `7.0`, expected i64"},
      {"largest i64", confirmed_album, R"({"albumId":9223372036854775807})",
       "album=9223372036854775807 confirmed=false"},
      {"past i64", confirmed_album, R"({"albumId":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"unknown key, two keys", confirmed_album, R"({"albumId":7,"extra":1})",
       "unknown field `extra`, expected `albumId` or `confirmed`"},
      {"unknown key before a bad value", confirmed_album, R"({"aaa":1,"albumId":true})",
       "unknown field `aaa`, expected `albumId` or `confirmed`"},
      {"bad value before an unknown key", confirmed_album, R"({"albumId":true,"zzz":1})",
       "invalid type: boolean `true`, expected i64"},
      {"repeated key keeps the last", confirmed_album, R"({"albumId":true,"albumId":3})", "album=3 confirmed=false"},
      {"unknown key, one key", one_field, R"({"x":1})", "unknown field `x`, expected `albumId`"},
      {"unknown key, four keys", list_photos_args, R"({"albumId":1,"x":1})",
       "unknown field `x`, expected one of `albumId`, `limit`, `offset`, `status`"},
      {"null for a field defaulted to none", list_photos_args, R"({"albumId":1,"limit":null})",
       "album=1 limit=none offset=none status=none"},
      {"u8 past its range", flag_args, R"({"photoId":1,"rating":256,"ids":[]})",
       "invalid value: integer `256`, expected u8"},
      {"u8 below zero", flag_args, R"({"photoId":1,"rating":-1,"ids":[]})", "invalid value: integer `-1`, expected u8"},
      {"list that is no array", flag_args, R"({"photoId":1,"rating":1,"ids":5})",
       "invalid type: integer `5`, expected a sequence"},
      {"list element of the wrong type", flag_args, R"({"photoId":1,"rating":1,"ids":[1,"2"]})",
       R"(invalid type: string "2", expected i64)"},
      {"optional absent from an object", flag_args, R"({"photoId":1,"rating":255,"ids":[4]})",
       "photo=1 rating=255 flag=none ids=1 confirmed=false"},
      // Arrays.
      {"array of both", confirmed_album, "[7,true]", "album=7 confirmed=true"},
      {"defaulted left off", confirmed_album, "[7]", "album=7 confirmed=false"},
      {"array too short", confirmed_album, "[]", "invalid length 0, expected struct ConfirmedAlbum with 2 elements"},
      {"array too long", confirmed_album, "[7,true,1]", "invalid length 3, expected fewer elements in array"},
      {"one field: element", one_field, "[]", "invalid length 0, expected struct AlbumIdArgs with 1 element"},
      {"type error before the length", confirmed_album, "[true,true,1]", "invalid type: boolean `true`, expected i64"},
      {"defaulted fields left off the end", list_photos_args, "[5,10]", "album=5 limit=10 offset=none status=none"},
      {"optional keeps its position", flag_args, "[1,2]", "invalid length 2, expected struct Args with 5 elements"},
      {"null in an optional's position", flag_args, "[1,2,null,[]]", "photo=1 rating=2 flag=none ids=0 confirmed=false"},
      // Other values.
      {"string", confirmed_album, R"("x")", R"(invalid type: string "x", expected struct ConfirmedAlbum)"},
      {"number", confirmed_album, "5", "invalid type: integer `5`, expected struct ConfirmedAlbum"},
      {"boolean", confirmed_album, "true", "invalid type: boolean `true`, expected struct ConfirmedAlbum"},
      // Wrapping records.
      {"wrapping: array", wrapped, "[1]", "invalid type: sequence, expected struct Args"},
      {"wrapping: null", wrapped, "null", "missing field `photoId`"},
      {"wrapping: unknown key alone", wrapped, R"({"album":5,"photoId":1})", "unknown field `album`"},
      {"wrapping: the inner failure first", wrapped, R"({"album":5})", "missing field `photoId`"},
      {"wrapping: first unknown by key", wrapped, R"({"zeta":2,"photoId":1,"album":5})", "unknown field `album`"},
      {"wrapping: inner type error first", wrapped, R"({"album":5,"photoId":1,"rating":300})",
       "invalid value: integer `300`, expected u8"},
      {"wrapping: flag type", wrapped, R"({"confirmed":"true","photoId":1})",
       R"(invalid type: string "true", expected a boolean)"},
      {"wrapping: nulls are absent", wrapped, R"({"photoId":1,"rating":null,"keywords":null,"confirmed":true})",
       "photo=1 rating=none keywords=none confirmed=true"},
      {"wrapping: values", wrapped, R"({"photoId":1,"rating":9,"keywords":["a","b"]})",
       "photo=1 rating=9 keywords=2 confirmed=false"},
      // Nested records skip what a tool's own record refuses.
      {"nested: unknown keys skipped", point, R"({"x":1,"y":2.5,"extra":true})", "x=1.000000 y=2.500000"},
      {"nested: still typed", point, R"({"x":"1","y":2})", R"(invalid type: string "1", expected f64)"},
      {"nested: missing", point, R"({"x":1})", "missing field `y`"},
      {"nested: null is no record", point, "null", "invalid type: null, expected struct Point"},
  };
  for (const Case& c : cases) {
    // Tags any failure with the row's name, so a failing row in the loop can still be identified.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.read(c.input), c.want);
  }
}

TEST(ToolArgs, AToolGetsTheReadersTextAsInvalidInput) {
  std::int64_t album = 0;
  // An empty array is read positionally and fails on length. read_args reports that failure
  // through ToolStatus instead of throwing.
  ToolStatus s = read_args(json::array(), "AlbumIdArgs", {required_arg("albumId", album)});
  ASSERT_FALSE(s);
  // The error code is "invalid_input", and the message below is the reader's text unchanged.
  EXPECT_STREQ(s.error().code(), "invalid_input");
  EXPECT_EQ(s.error().message(), "invalid length 0, expected struct AlbumIdArgs with 1 element");
  // The binding writes through the reference it was given, so after a successful read the local
  // album holds 3.
  EXPECT_TRUE(read_args(json::object({{"albumId", 3}}), "AlbumIdArgs", {required_arg("albumId", album)}));
  EXPECT_EQ(album, 3);
}

}  // namespace
}  // namespace lumvane::agent
