/*
 * Tests argon2id password hashing and verification, using libargon2 directly to build a hash with
 * other parameters that must still verify.
 */
#include "auth/passwords.h"

#include <argon2.h>
#include <gtest/gtest.h>

namespace lumvane::auth {
namespace {

TEST(Passwords, HashesAreSaltedPhcStringsThatVerify) {
  auto a = hash_password(" pässw ");
  auto b = hash_password(" pässw ");
  ASSERT_TRUE(a.is_ok() && b.is_ok());
  // Equal passwords give different strings because each hash has its own salt.
  EXPECT_NE(*a, *b);
  const std::string prefix = "$argon2id$v=19$m=19456,t=2,p=1$";
  EXPECT_EQ(a->rfind(prefix, 0), 0u);
  // 16 salt bytes give 22 unpadded base64 characters and 32 output bytes give 43, joined by one
  // dollar sign.
  EXPECT_EQ(a->size(), prefix.size() + 22 + 1 + 43);  // unpadded salt and output
  EXPECT_TRUE(*verify_password(" pässw ", *a));
  EXPECT_TRUE(*verify_password(" pässw ", *b));
  EXPECT_FALSE(*verify_password("pässw", *a));  // the spaces are part of the password
}

TEST(Passwords, OtherParametersStillVerifyAndGarbageIsRefused) {
  const char salt[] = "0123456789abcdef";
  char encoded[256];
  // These parameters (t=1, m=1024, p=1) differ from the defaults; verification reads them from the
  // encoded string.
  ASSERT_EQ(argon2id_hash_encoded(1, 1024, 1, "secret1", 7, salt, 16, 32, encoded, sizeof encoded),
            ARGON2_OK);
  EXPECT_TRUE(*verify_password("secret1", encoded));
  EXPECT_FALSE(*verify_password("secret2", encoded));

  for (const char* bad : {"", "plain", "$argon2id$v=19$m=19456,t=2$abc$def", "$bcrypt$x$y$z",
                          "$argon2id$v=19$m=19456,t=2,p=1$!!!$AAAA"}) {
    SCOPED_TRACE(bad);
    auto r = verify_password("x", bad);
    // A malformed string is an error, not a false result.
    ASSERT_FALSE(r.is_ok());
    EXPECT_EQ(r.message().rfind("Invalid password hash: ", 0), 0u);
  }
}

}  // namespace
}  // namespace lumvane::auth
