/*
 * Checks to_lower_unicode, which lowercases beyond ASCII. One character may grow into two code
 * points, a sigma takes its final form at a word end, and characters outside the BMP are handled.
 * Invalid bytes pass through unchanged. count_code_points counts code points, not bytes.
 */
#include "base/unicode_case.h"

#include <gtest/gtest.h>

namespace lumvane::base {
namespace {

TEST(UnicodeCase, LowerCasesFullUnicode) {
  struct Case {
    const char* name;
    std::string in, want;
  };
  const Case cases[] = {
      {"ascii", "Ann@Example.COM", "ann@example.com"},
      {"latin and cyrillic", "ÄÖÜ@ПРИМЕР.РФ", "äöü@пример.рф"},
      {"dotted capital I expands", "\xC4\xB0stanbul", "i\xCC\x87stanbul"},
      {"sigma at word end", "ΟΔΟΣ ΣΑ", "οδο\xCF\x82 \xCF\x83α"},
      {"lone sigma", "Σ", "\xCF\x83"},
      {"outside the BMP", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
      {"invalid bytes kept", "A\xFF" "B", "a\xFF" "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_lower_unicode(c.in), c.want);
  }
  // Two ASCII letters plus one two-byte, one three-byte and one four-byte sequence make five code
  // points.
  EXPECT_EQ(count_code_points("ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 5u);
}

}  // namespace
}  // namespace lumvane::base
