/*
 * Checks that base64_decode accepts only whole four-character groups with padding at the very end.
 * It returns nullopt for anything else, including stray or leading padding, whitespace, newlines
 * and characters outside the alphabet it accepts.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace lumvane::base {
namespace {

TEST(Base64, DecodesPaddedTextAndRefusesPaddingOrCharactersOutOfPlace) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  // Empty text decodes to empty bytes, not to nullopt. "AAEC" decodes to a NUL byte first, so the
  // expected string is built with an explicit length.
  const Case cases[] = {
      {"", std::string()},
      {"aGVsbG8=", std::string("hello")},
      {"aGk=", std::string("hi")},
      {"AAEC", std::string("\x00\x01\x02", 3)},
      {"aG=sbG8=", std::nullopt},  // padding inside
      {"====", std::nullopt},
      {"a===", std::nullopt},
      {"=aGk", std::nullopt},
      {"aGk", std::nullopt},  // not a multiple of four
      {"aG k", std::nullopt},
      {"aG\nk", std::nullopt},
      {"aGk-", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64_decode(c.text), c.bytes);
  }
}

}  // namespace
}  // namespace lumvane::base
