/*
 * Tests refresh token generation and its digest, checking the digest against the b3sum
 * command-line tool, which must be on PATH.
 */
#include "auth/refresh_token.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "support/temp_dir.h"

namespace lumvane::auth {
namespace {

TEST(RefreshToken, FreshTokensAreDistinctHex) {
  auto a = new_refresh_token(), b = new_refresh_token();
  // 64 lowercase hex characters per token.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(RefreshToken, DigestIsBlake3OfTheTokenText) {
  const std::string token = new_refresh_token();
  testing::TempDir dir;
  std::ofstream(dir / "token", std::ios::binary) << token;
  std::string cmd = "b3sum --no-names " + (dir / "token").string();
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::array<char, 128> buf{};
  std::string out;
  while (fgets(buf.data(), buf.size(), pipe)) out += buf.data();
  ASSERT_EQ(pclose(pipe), 0);
  // With names suppressed, b3sum prints only the hex digest and a newline.
  EXPECT_EQ(refresh_token_digest(token) + "\n", out);
}

}  // namespace
}  // namespace lumvane::auth
