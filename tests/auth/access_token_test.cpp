#include "auth/access_token.h"

#include <gtest/gtest.h>

#include "base/base64.h"

namespace lumvane::auth {
namespace {

using namespace std::chrono;

const base::UtcInstant kNow = base::UtcInstant(seconds(1'800'000'000) + milliseconds(250));

std::string part(const std::string& token, int index) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = token.find('.', start) + 1;
  auto end = token.find('.', start);
  return *base::base64url_decode(token.substr(start, end - start));
}

TEST(AccessToken, HeaderAndClaimsAreWrittenInOrder) {
  auto t = encode_access_token("s3cret", 42, "a@b.c", 7, kNow);
  ASSERT_TRUE(t.is_ok());
  EXPECT_EQ(*base::base64url_decode(t->token.substr(0, t->token.find('.'))), R"({"typ":"JWT","alg":"HS256"})");
  std::string payload = part(t->token, 1);
  EXPECT_EQ(payload, R"({"sub":"42","email":"a@b.c","exp":1800604800,"iat":1800000000})");
  EXPECT_EQ(t->expires_at, kNow + seconds(7 * 86400));
  auto decoded = decode_access_token("s3cret", t->token, kNow);
  ASSERT_TRUE(decoded.is_ok()) << decoded.message();
  EXPECT_EQ(decoded->sub, "42");
  EXPECT_EQ(decoded->exp - decoded->iat, 7 * 86400);
}

TEST(AccessToken, VerificationFailuresCarryThePrefix) {
  auto good = encode_access_token("s3cret", 1, "", 1, kNow)->token;
  const auto after_expiry = kNow + seconds(86400);
  struct Case {
    const char* name;
    std::string secret, token;
    base::UtcInstant now;
    std::string want;  // empty: valid
  };
  std::string tampered = good;
  tampered[tampered.find('.') + 3] ^= 1;
  const Case cases[] = {
      {"30 s past expiry is inside the leeway", "s3cret", good, after_expiry + seconds(30), ""},
      {"60 s past expiry still accepted", "s3cret", good, after_expiry + seconds(60), ""},
      {"61 s past expiry", "s3cret", good, after_expiry + seconds(61), "ExpiredSignature"},
      {"other secret", "other", good, kNow, "InvalidSignature"},
      {"tampered payload", "s3cret", tampered, kNow, "InvalidSignature"},
      {"two parts", "s3cret", good.substr(0, good.rfind('.')), kNow, "InvalidToken"},
      {"HS512 header", "s3cret",
       sign_hs256("s3cret", R"({"typ":"JWT","alg":"HS512"})", R"({"sub":"1","email":"","exp":1,"iat":1})"),
       kNow, "InvalidAlgorithm"},
      {"claims without iat", "s3cret",
       sign_hs256("s3cret", R"({"typ":"JWT","alg":"HS256"})", R"({"sub":"1","email":"","exp":1900000000})"),
       kNow, "Json: missing field `iat`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_access_token(c.secret, c.token, c.now);
    if (c.want.empty()) {
      EXPECT_TRUE(r.is_ok()) << r.message();
    } else {
      ASSERT_FALSE(r.is_ok());
      EXPECT_EQ(r.message(), "Invalid or expired access token: " + c.want);
    }
  }
}

TEST(TimeText, Rfc3339UsesTheShortestExactFraction) {
  const base::UtcInstant base = base::UtcInstant(seconds(1'800'000'000));
  EXPECT_EQ(base::format_rfc3339(base), "2027-01-15T08:00:00+00:00");
  EXPECT_EQ(base::format_rfc3339(base + milliseconds(250)), "2027-01-15T08:00:00.250+00:00");
  EXPECT_EQ(base::format_rfc3339(base + microseconds(1)), "2027-01-15T08:00:00.000001+00:00");
  EXPECT_EQ(base::format_rfc3339(base + nanoseconds(7)), "2027-01-15T08:00:00.000000007+00:00");
}

}  // namespace
}  // namespace lumvane::auth

namespace lumvane::app {
namespace {

TEST(Base64Url, OnlyTheCanonicalSpellingDecodes) {
  EXPECT_EQ(base::base64url_decode("QQ"), std::optional<std::string>("A"));
  EXPECT_FALSE(base::base64url_decode("QR"));  // same byte, non-zero unused bits
  EXPECT_FALSE(base::base64url_decode("QQ=="));
  EXPECT_FALSE(base::base64url_decode("Q"));
  EXPECT_EQ(base::base64url_decode("_-8"), std::optional<std::string>(std::string("\xff\xef", 2)));
}

}  // namespace
}  // namespace lumvane::app
