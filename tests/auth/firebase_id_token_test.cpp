/*
 * Tests Firebase ID token verification against a key set served by a loopback stub. The fixture
 * serves one JWK with kid "k1" from a key shared by all tests, counts key-set fetches, and lets
 * tests swap the served keys, status or raw body. claims() builds a valid claim set relative to
 * now; token() signs it RS256 with a chosen kid. verify() always passes the fixture's own
 * SigningKeyCache, so the fetch count shows when the cache is used and when it is refilled.
 */
#include "auth/firebase_id_token.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "base/base64.h"
#include "support/loopback_server.h"
#include "support/test_keys.h"

namespace lumvane::auth {
namespace {

using nlohmann::json;

constexpr const char* kProject = "lumvane-test";

// The sign-in service's key set on a loopback stub, counting its fetches.
class FirebaseKeysTest : public ::testing::Test {
 protected:
  FirebaseKeysTest() {
    serve_keys(json::array({key_.jwk("k1")}));
    stub_.server().Get("/keys", [this](const httplib::Request&, httplib::Response& res) {
      // Counted before the lock; the counter is atomic and is read from the test thread.
      ++fetches_;
      std::lock_guard lock(mu_);
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    stub_.start();
  }
  void serve_keys(const json& keys) {
    std::lock_guard lock(mu_);
    body_ = json{{"keys", keys}}.dump();
  }
  void serve_raw(int status, std::string body) {
    std::lock_guard lock(mu_);
    status_ = status;
    body_ = std::move(body);
  }
  // A negative exp_offset_s gives an already expired token; iat is always 10 s before now.
  static json claims(std::int64_t exp_offset_s = 3600) {
    const std::int64_t now = base::unix_seconds(base::utc_now());
    return {{"iss", std::string(kFirebaseIssuerPrefix) + kProject},
            {"aud", kProject},
            {"sub", "User-ABC"},
            {"iat", now - 10},
            {"exp", now + exp_offset_s},
            {"email", "Ann@Example.com"},
            {"email_verified", true},
            {"name", "Ann Lee"},
            {"firebase", {{"sign_in_provider", "google.com"}}}};
  }
  std::string token(const json& c, const std::string& kid = "k1") const {
    return key_.sign({{"alg", "RS256"}, {"kid", kid}, {"typ", "JWT"}}, c);
  }
  Result<VerifiedIdToken> verify(const std::string& t) {
    return verify_firebase_id_token(kProject, t, stub_.url("/keys"), cache_);
  }

  // Key generation is slow; the tests share one key.
  static const testing::RsaTestKey& shared_key() {
    // A function-local static, built on first use and then shared by every test in the process.
    static const testing::RsaTestKey key;
    return key;
  }

  const testing::RsaTestKey& key_ = shared_key();
  testing::LoopbackServer stub_;
  SigningKeyCache cache_;
  std::atomic<int> fetches_{0};
  std::mutex mu_;
  int status_ = 200;
  std::string body_;
};

TEST_F(FirebaseKeysTest, GoodTokenGivesItsClaims) {
  // Whitespace around the token is ignored.
  auto v = verify("  " + token(claims()) + "\n");
  ASSERT_TRUE(v) << v.message();
  EXPECT_EQ(v->sub, "User-ABC");
  EXPECT_EQ(v->email, "Ann@Example.com");
  EXPECT_EQ(v->sign_in_provider, "google.com");
  EXPECT_EQ(v->name, "Ann Lee");
  EXPECT_TRUE(v->email_verified);

  json bare = claims();
  // With the optional claims gone, email becomes sub plus "@noreply.firebase.local", the provider
  // becomes "unknown", there is no name, and the address is unverified.
  for (const char* k : {"email", "name", "email_verified", "firebase"}) bare.erase(k);
  auto b = verify(token(bare));
  ASSERT_TRUE(b) << b.message();
  EXPECT_EQ(b->email, "User-ABC@noreply.firebase.local");
  EXPECT_EQ(b->sign_in_provider, "unknown");
  EXPECT_EQ(b->name, std::nullopt);
  EXPECT_FALSE(b->email_verified);
}

TEST_F(FirebaseKeysTest, RefusalsNameTheFailedCheck) {
  testing::RsaTestKey other;
  const std::int64_t now = base::unix_seconds(base::utc_now());
  auto with = [](json c, const char* key, json value) {
    c[key] = std::move(value);
    return c;
  };
  auto without = [](json c, const char* key) {
    c.erase(key);
    return c;
  };
  const std::string failed = "Firebase token verification failed: ";
  struct Case {
    const char* name;
    std::string token, want;  // want empty: accepted
  };
  // Expiry 30 s ago passes but 90 s ago fails, so the leeway lies between the two. An aud array
  // passes if it contains the project.
  const Case cases[] = {
      {"expired 30 s ago", token(claims(-30)), ""},
      {"expired 90 s ago", token(claims(-90)), failed + "ExpiredSignature"},
      {"audience in an array", token(with(claims(), "aud", {"other", kProject})), ""},
      {"other audience", token(with(claims(), "aud", "other-project")), failed + "InvalidAudience"},
      {"other issuer", token(with(claims(), "iss", "https://securetoken.google.com/other")),
       failed + "InvalidIssuer"},
      {"no exp", token(without(claims(), "exp")), failed + "MissingRequiredClaim: exp"},
      {"no sub", token(without(claims(), "sub")), failed + "Json: missing field `sub`"},
      {"empty sub", token(with(claims(), "sub", "")), failed + "InvalidSubject: empty sub"},
      {"issued in the future", token(with(claims(), "iat", now + 600)),
       failed + "ImmatureSignature: iat lies in the future"},
      {"signed by another key", other.sign({{"alg", "RS256"}, {"kid", "k1"}}, claims()),
       failed + "InvalidSignature"},
      {"blank", " \t ", "Firebase ID token is required"},
      {"two parts", "abc.def", "Invalid Firebase token header: InvalidToken"},
      {"no kid", key_.sign({{"alg", "RS256"}}, claims()), "Firebase token missing kid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = verify(c.token);
    if (c.want.empty()) {
      EXPECT_TRUE(v) << v.message();
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.message(), c.want);
    }
  }
  // A blank project id is refused before the token is read.
  EXPECT_EQ(verify_firebase_id_token("  ", token(claims()), stub_.url("/keys"), cache_).message(),
            "LUMVANE_FIREBASE_PROJECT_ID is not configured");
}

TEST_F(FirebaseKeysTest, Hs256HeaderIsRefusedBeforeAnyFetch) {
  std::string hs = base::base64url_encode(R"({"alg":"HS256","typ":"JWT"})") + "." +
                   base::base64url_encode(claims().dump()) + ".c2ln";
  // The alg in the header alone refuses the token, before any key fetch.
  EXPECT_EQ(verify(hs).message(), "Unexpected Firebase token alg: HS256");
  EXPECT_EQ(fetches_, 0);
}

TEST_F(FirebaseKeysTest, KeySetIsFetchedOnceAndAgainForAnUnknownKeyId) {
  ASSERT_TRUE(verify(token(claims())));
  // The second verify uses the cached key set.
  ASSERT_TRUE(verify(token(claims())));
  EXPECT_EQ(fetches_, 1);

  // An unknown kid forces one refetch before failing.
  EXPECT_EQ(verify(token(claims(), "k9")).message(), "Firebase JWKS has no key for kid=k9");
  EXPECT_EQ(fetches_, 2);

  // A rotation: the new key is picked up at its first use.
  testing::RsaTestKey rotated;
  // After rotation, k2 costs one fetch, and k1 then still verifies from the refreshed cache.
  serve_keys(json::array({key_.jwk("k1"), rotated.jwk("k2")}));
  auto v = verify(rotated.sign({{"alg", "RS256"}, {"kid", "k2"}}, claims()));
  EXPECT_TRUE(v) << v.message();
  EXPECT_EQ(fetches_, 3);
  EXPECT_TRUE(verify(token(claims())));
  EXPECT_EQ(fetches_, 3);
}

TEST_F(FirebaseKeysTest, KeySetFailuresKeepTheirPrefixes) {
  serve_raw(500, "oops");
  EXPECT_EQ(verify(token(claims())).message(),
            "Firebase JWKS fetch failed: HTTP status 500 for url (" + stub_.url("/keys") + ")");
  // Two JSON values in one body are refused as a parse failure.
  serve_raw(200, R"({"keys":[]} {"keys":[]})");
  EXPECT_TRUE(verify(token(claims())).message().starts_with("Firebase JWKS JSON failed: "));
  serve_raw(200, R"({"keys":[{"kid":"k1","n":"!!","e":"AQAB"}]})");
  EXPECT_EQ(verify(token(claims())).message(),
            "Firebase JWKS key invalid: modulus or exponent is not base64url");
  // The key is judged before the token's signature is read.
  serve_raw(200, R"({"keys":[{"kid":"k1","n":"","e":""}]})");
  std::string bad_signature = token(claims());
  // The signature is replaced with text that is not base64url.
  bad_signature = bad_signature.substr(0, bad_signature.rfind('.') + 1) + "!!";
  EXPECT_TRUE(verify(bad_signature).message().starts_with("Firebase JWKS key invalid: "))
      << verify(bad_signature).message();
  // A fresh cache forces a fetch, here to a loopback port where no stub listens.
  SigningKeyCache empty;
  auto unreachable = verify_firebase_id_token(kProject, token(claims()), "http://127.0.0.1:1/keys", empty);
  EXPECT_TRUE(unreachable.message().starts_with("Firebase JWKS fetch failed: ")) << unreachable.message();
}

}  // namespace
}  // namespace lumvane::auth
