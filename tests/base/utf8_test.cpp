/*
 * Checks to_utf8_lossy, which keeps valid UTF-8 and replaces each maximal invalid subsequence with
 * one replacement sequence r.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace lumvane::base {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubsequenceOnce) {
  struct Case {
    const char* name;
    std::string in, want;
  };
  const std::string r = "\xEF\xBF\xBD";
  // A cut-off sequence is replaced once. An overlong or surrogate encoding fails at its second
  // byte, so each of its bytes is replaced on its own.
  const Case cases[] = {
      {"valid kept", "caf\xC3\xA9 \xF0\x9F\x93\xB7", "caf\xC3\xA9 \xF0\x9F\x93\xB7"},
      {"stray byte", "a\xFFz", "a" + r + "z"},
      {"cut sequence", "a\xE2\x82", "a" + r},
      {"cut then ascii", "\xE2\x82z", r + "z"},
      {"overlong", "\xC0\xAF", r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_utf8_lossy(c.in), c.want);
  }
}

}  // namespace
}  // namespace lumvane::base
