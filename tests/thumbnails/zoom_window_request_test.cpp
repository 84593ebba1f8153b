/*
 * Tests read_request_zoom_window_request. It reads either a JSON object with named fields, where
 * unknown keys are ignored, or an array of exactly eight values in field order. Bad input throws
 * base::JsonReadError with the texts listed in the cases.
 */
#include "thumbnails/zoom_window_request.h"

#include <cmath>

#include <gtest/gtest.h>

#include "base/json_reader.h"

namespace lumvane::thumbnails {
namespace {

using nlohmann::json;

RequestZoomWindowRequest read(const json& v) {
  return read_request_zoom_window_request(v);
}

// Every field is set, plus one unknown key that the reader must ignore.
json full_request() {
  return {{"albumId", 4}, {"filePath", "/p/a.jpg"}, {"x", 0}, {"y", 0.25}, {"width", 0.5}, {"height", 0.5},
          {"maxEdge", 1600}, {"highQuality", true}, {"unknown", "ignored"}};
}

TEST(RequestZoomWindowRequest, ReadsAnObjectOrAnArrayOfEightFields) {
  RequestZoomWindowRequest r = read(full_request());
  EXPECT_EQ(r.album_id, 4);
  EXPECT_EQ(r.file_path, "/p/a.jpg");
  EXPECT_EQ(r.x, 0.0f);  // the integer 0 is accepted
  EXPECT_EQ(r.y, 0.25f);
  EXPECT_EQ(r.max_edge, 1600u);
  EXPECT_EQ(r.high_quality, true);

  // A missing highQuality and a null highQuality both give nullopt.
  json no_hq = full_request();
  no_hq.erase("highQuality");
  EXPECT_EQ(read(no_hq).high_quality, std::nullopt);
  no_hq["highQuality"] = nullptr;
  EXPECT_EQ(read(no_hq).high_quality, std::nullopt);

  // Array order is albumId, filePath, x, y, width, height, maxEdge, highQuality. A null in the
  // last slot gives nullopt, but the slot is still required.
  RequestZoomWindowRequest a = read(json::array({9, "/p/b.dng", 0.1, 0.2, 0.3, 0.4, 32, nullptr}));
  EXPECT_EQ(a.album_id, 9);
  EXPECT_EQ(a.file_path, "/p/b.dng");
  EXPECT_EQ(a.height, 0.4f);
  EXPECT_EQ(a.high_quality, std::nullopt);

  // Beyond the 32-bit float range: an infinity, refused later by the rectangle check.
  json huge = full_request();
  // 1e39 is above the largest float, about 3.4e38.
  huge["x"] = 1e39;
  EXPECT_TRUE(std::isinf(read(huge).x));
}

TEST(RequestZoomWindowRequest, RefusesBadArgumentsWithTheReadersTexts) {
  json no_max = full_request();
  no_max.erase("maxEdge");
  json no_album_no_max = no_max;
  no_album_no_max.erase("albumId");
  json fraction_album = full_request();
  fraction_album["albumId"] = 12.5;
  json negative_edge = full_request();
  negative_edge["maxEdge"] = -1;
  json edge_too_big = full_request();
  edge_too_big["maxEdge"] = 4294967296LL;
  struct Case {
    const char* name;
    json payload;
    std::string want;
  };
  // When both are missing, albumId is reported, not maxEdge. maxEdge must fit 32 unsigned bits, so
  // 4294967296 (2^32) is refused. Seven and nine array elements fail with different texts.
  const Case cases[] = {
      {"missing maxEdge", no_max, "missing field `maxEdge`"},
      {"albumId is checked first", no_album_no_max, "missing field `albumId`"},
      {"fractional albumId", fraction_album, "invalid type: floating point `12.5`, expected i64"},
      {"negative maxEdge", negative_edge, "invalid value: integer `-1`, expected u32"},
      {"maxEdge past 32 bits", edge_too_big, "invalid value: integer `4294967296`, expected u32"},
      {"seven fields", json::array({9, "/p/b.dng", 0.1, 0.2, 0.3, 0.4, 32}),
       "invalid length 7, expected struct RequestZoomWindowRequest with 8 elements"},
      {"nine fields", json::array({9, "/p/b.dng", 0.1, 0.2, 0.3, 0.4, 32, true, 1}),
       "invalid length 9, expected fewer elements in array"},
      {"a string", "request", "invalid type: string \"request\", expected struct RequestZoomWindowRequest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case must throw; returning normally is recorded as a failure.
    try {
      read(c.payload);
      ADD_FAILURE() << "accepted";
    } catch (const base::JsonReadError& e) {
      EXPECT_EQ(std::string(e.what()), c.want);
    }
  }
}

}  // namespace
}  // namespace lumvane::thumbnails
