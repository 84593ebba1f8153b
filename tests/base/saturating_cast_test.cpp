/*
 * Checks saturating_cast from double to unsigned integers. Values in range truncate toward zero;
 * NaN, negatives and minus infinity give 0. Values at or past the target's maximum, including
 * infinity, give that maximum.
 */
#include "base/saturating_cast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace lumvane::base {
namespace {

TEST(SaturatingCast, TruncatesInRangeAndPinsEverythingElseToTheEnds) {
  constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    const char* name;
    double value;
    std::uint32_t want;
  } cases[] = {
      {"NaN", std::nan(""), 0},
      {"negative NaN", -std::nan(""), 0},
      {"minus infinity", -INFINITY, 0},
      {"negative", -3.7, 0},
      {"negative below one", -0.4, 0},
      {"zero", 0.0, 0},
      {"fraction truncates", 2.99, 2},
      {"ordinary", 336.0, 336},
      {"just below the top", 4294967294.9, 4294967294u},
      {"the top itself", 4294967295.0, kU32Max},
      {"two to the 32", 4294967296.0, kU32Max},
      {"far above", 1e30, kU32Max},
      {"infinity", INFINITY, kU32Max},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(saturating_cast<std::uint32_t>(c.value), c.want);
  }
}

TEST(SaturatingCast, BytesAndSixtyFourBitsSaturateAtTheirOwnLimits) {
  EXPECT_EQ(saturating_cast<std::uint8_t>(255.4), 255);
  EXPECT_EQ(saturating_cast<std::uint8_t>(256.0), 255);
  EXPECT_EQ(saturating_cast<std::uint8_t>(-1.0), 0);
  // This double is 2 to the 64, one past the maximum, a value a plain conversion could not
  // represent.
  EXPECT_EQ(saturating_cast<std::uint64_t>(1.8446744073709552e19), std::numeric_limits<std::uint64_t>::max());
  // 2 to the 53 is exactly representable as a double, so it converts unchanged.
  EXPECT_EQ(saturating_cast<std::uint64_t>(9007199254740992.0), 9007199254740992u);
}

}  // namespace
}  // namespace lumvane::base
