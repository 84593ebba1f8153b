/*
 * Tests the display forms of EXIF values. ASCII tags become quoted, escaped strings split at NULs.
 * Date-times become ISO-like only when the full nineteen-character pattern parses. Exposure and
 * raw shutter times get their own fixed formats.
 */
#include "library/exif_display_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lumvane::library {
namespace {

using namespace std::string_literals;

TEST(ExifDisplayText, TextValuesAreQuotedWithEscapes) {
  struct Case {
    const char* name;
    std::string raw;
    std::string want;
  };
  // A final NUL ends the value, and each NUL before it separates strings, so a padding NUL yields
  // an extra empty string. Quotes and backslashes get a backslash, and bytes below 0x20 or from
  // 0x7f up become \xNN.
  const Case cases[] = {
      {"plain make", "Canon\0"s, R"("Canon")"},
      {"no terminating NUL", "Canon"s, R"("Canon")"},
      {"quote and backslash", "Say \"hi\" \\ bye\0"s, R"("Say \"hi\" \\ bye")"},
      {"control and high bytes", "A\x01\x1f\x7f\xc3\xa9Z\0"s, R"("A\x01\x1f\x7f\xc3\xa9Z")"},
      {"two strings", "Canon\0EOS\0"s, R"("Canon", "EOS")"},
      {"padding NUL makes an empty string", "Canon\0\0"s, R"("Canon", "")"},
      {"empty value", ""s, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quoted_exif_text(c.raw), c.want);
  }
}

TEST(ExifDisplayText, DateTimesBecomeIsoLikeOnlyWhenTheyParse) {
  struct Case {
    const char* name;
    std::string raw;
    std::string want;
  };
  // Only the first 19 bytes are read. A value that fails the pattern is shown as quoted text
  // instead.
  const Case cases[] = {
      {"date-time original", "2024:03:05 07:08:09\0"s, "2024-03-05 07:08:09"},
      {"bytes after the 19th ignored", "2024:03:05 07:08:09.123\0"s, "2024-03-05 07:08:09"},
      {"blank", "    :  :     :  :  \0"s, R"("    :  :     :  :  ")"},
      {"too short", "2024:03:05 07:08\0"s, R"("2024:03:05 07:08")"},
      {"dashes", "2024-03-05 07:08:09\0"s, R"("2024-03-05 07:08:09")"},
      {"letter in the year", "20X4:03:05 07:08:09\0"s, R"("20X4:03:05 07:08:09")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exif_date_time_text(c.raw), c.want);
  }
}

TEST(ExifDisplayText, ExposureTimesTakeTheirStoredForms) {
  struct Case {
    std::uint32_t num;
    std::uint32_t den;
    std::optional<std::string> want;
  };
  // A numerator of 1 keeps the fraction, as in 1/250. Values of one second or more print as
  // shortest decimals: 25/10 gives 2.5 and 10/3 gives its full double. A value under one with
  // another numerator becomes 1 over den/num, so 10/13 gives 1/1.3. A zero numerator keeps n/d,
  // and 5/0 gives no text.
  const Case cases[] = {
      {1, 250, "1/250 s"},
      {25, 10, "2.5 s"},
      {10, 3, "3.3333333333333335 s"},
      {1, 3, "1/3 s"},
      {10, 13, "1/1.3 s"},
      {30, 1, "30 s"},
      {2, 2, "1 s"},
      {4294967295u, 1, "4294967295 s"},
      {1, 4294967295u, "1/4294967295 s"},
      {0, 1, "0/1 s"},
      {0, 0, "0/0 s"},
      {5, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
    EXPECT_EQ(exposure_time_text(c.num, c.den), c.want);
  }
}

TEST(ExifDisplayText, RawShutterTimesTakeTheirStoredForms) {
  struct Case {
    float seconds;
    const char* want;
  };
  // Below one second, a time whose reciprocal is whole prints as 1/N, so 0.5 gives 1/2. Other
  // times below one print with four decimals, and times from one second up print with three.
  const Case cases[] = {
      {1.0f / 250, "1/250"}, {0.8f, "0.8000"}, {2.0f, "2.000"}, {30.0f, "30.000"},
      {1.0f, "1.000"},       {0.5f, "1/2"},    {0.7f, "0.7000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(raw_shutter_text(c.seconds), c.want);
  }
}

}  // namespace
}  // namespace lumvane::library
