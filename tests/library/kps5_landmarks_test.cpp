/*
 * Checks parse_kps5_landmarks, which reads a JSON object whose kps5 key holds exactly five points
 * and returns them as Kps5Landmarks, or nullopt for any other shape. A table pairs input texts
 * with expected results, and a second test checks that coordinates are kept as 32-bit floats.
 */
#include "library/kps5_landmarks.h"

#include <gtest/gtest.h>

namespace lumvane::library {
namespace {

TEST(Kps5Landmarks, ReadsFivePointsAndRefusesEveryOtherShape) {
  const Kps5Landmarks five = {{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}};
  struct Case {
    const char* text;
    std::optional<Kps5Landmarks> want;
  };
  // Integer and fractional numbers are accepted, as are other keys in the object and extra entries
  // after a point's two numbers. These all give nullopt: four or six points, a missing or string
  // coordinate, 1e39 (beyond float range), a null point, a non-array kps5, a bare array, truncated
  // JSON and empty text.
  const Case cases[] = {
      {R"({"kps5": [[1,2],[3,4],[5,6],[7,8],[9,10]]})", five},
      {R"({"score": 0.9, "kps5": [[1.0,2],[3,4.0],[5,6],[7,8],[9,10]]})", five},
      {R"({"kps5": [[1,2,0.9],[3,4],[5,6],[7,8],[9,10,"x"]]})", five},
      {R"({"kps5": [[1,2],[3,4],[5,6],[7,8]]})", std::nullopt},
      {R"({"kps5": [[1,2],[3,4],[5,6],[7,8],[9,10],[11,12]]})", std::nullopt},
      {R"({"kps5": [[1],[3,4],[5,6],[7,8],[9,10]]})", std::nullopt},
      {R"({"kps5": [[1,"2"],[3,4],[5,6],[7,8],[9,10]]})", std::nullopt},
      {R"({"kps5": [[1e39,2],[3,4],[5,6],[7,8],[9,10]]})", std::nullopt},
      {R"({"kps5": [[1,2],[3,4],[5,6],[7,8],null]})", std::nullopt},
      {R"({"kps5": {"a": [1,2]}})", std::nullopt},
      {R"({"other": []})", std::nullopt},
      {R"([[1,2],[3,4],[5,6],[7,8],[9,10]])", std::nullopt},
      {R"({"kps5": [[1,2],[3,4],)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_kps5_landmarks(c.text), c.want);
  }
}

TEST(Kps5Landmarks, KeepsFractionsAsThirtyTwoBitFloats) {
  const auto got = parse_kps5_landmarks(R"({"kps5": [[0.1,-2.5],[3,4],[5,6],[7,8],[9,10]]})");
  ASSERT_TRUE(got);
  // Compared against float literals. 0.1 has no exact binary form, so equality holds only if the
  // parser rounds to 32 bits rather than keeping a double.
  EXPECT_EQ((*got)[0].x, 0.1f);
  EXPECT_EQ((*got)[0].y, -2.5f);
}

}  // namespace
}  // namespace lumvane::library
