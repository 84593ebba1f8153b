/*
 * Checks float32_json_text and float64_json_text. Each writes the shortest digits that round-trip
 * in the value's own precision and keeps a trailing .0 on whole numbers. Each switches to exponent
 * form outside a fixed range, and writes null for NaN and infinities, which JSON cannot express.
 */
#include "base/json_numbers.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumvane::base {
namespace {

TEST(JsonNumbers, Float32IsWrittenInItsShortestExactForm) {
  struct Case {
    float value;
    const char* want;
  };
  // For float, plain notation runs from 0.000001 up to 1e12. 1e13 and 1e-7 already take an
  // exponent, written with no plus sign and no leading zeros.
  const Case cases[] = {
      {12.0f, "12.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {1.5f, "1.5"},
      {-2.25f, "-2.25"},
      {0.1f, "0.1"},  // not 0.10000000149011612: float's own shortest digits
      {1.0f / 3.0f, "0.33333334"},
      {1234567.0f, "1234567.0"},
      {16777216.0f, "16777216.0"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e13"},
      {3.4028235e38f, "3.4028235e38"},
      {0.000001f, "0.000001"},
      {0.0000001f, "1e-7"},
      {1.5e-9f, "1.5e-9"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(float32_json_text(c.value), c.want);
  }
}

TEST(JsonNumbers, DoubleIsWrittenInItsShortestExactForm) {
  struct Case {
    double value;
    const char* want;
  };
  // Double's plain range reaches higher, to 1e15, but stops sooner below, at 0.00001. Widening a
  // float to double exposes its binary error, because the shortest digits are now chosen for
  // double precision.
  const Case cases[] = {
      {0.0, "0.0"},
      {1.0, "1.0"},
      {-0.5, "-0.5"},
      {0.1, "0.1"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {static_cast<double>(0.07f), "0.07000000029802322"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e300, "1.5e300"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(float64_json_text(c.value), c.want);
  }
}

}  // namespace
}  // namespace lumvane::base
