/*
 * Tests how OAuth identities become local users. It covers the mapping from Firebase sign-in
 * provider to stored provider name, upsert_oauth_user finding, linking or creating users, and the
 * full Firebase login command through to a signed-in session. Each test gets a fresh app state in
 * its own temp directory; count() runs a scalar SQL query and upsert() forwards to
 * upsert_oauth_user.
 */
#include "auth/firebase_login.h"

#include <gtest/gtest.h>

#include "auth/local_accounts.h"
#include "support/app_state.h"
#include "support/loopback_server.h"
#include "support/test_keys.h"

namespace lumvane::auth {
namespace {

using db::Connection;
using nlohmann::json;

class FirebaseLoginTest : public ::testing::Test {
 protected:
  std::int64_t count(const std::string& sql) {
    return *with_conn(state_->db, [&](Connection& c) { return c.query_int64(sql); });
  }
  db::DbResult<UserRecord> upsert(const char* provider, const char* subject, const char* email,
                                  bool verified, std::optional<std::string> name = std::nullopt) {
    return upsert_oauth_user(state_->db, provider, subject, email, verified, name);
  }

  testing::TempDir dir_;
  std::unique_ptr<app::AppState> state_ = testing::make_app_state(dir_);
};

TEST(FirebaseLogin, ProvidersMapByPrefix) {
  // Only google.com and apple.com get their own names; every other provider shown maps to
  // "firebase".
  EXPECT_EQ(provider_of("google.com"), "google");
  EXPECT_EQ(provider_of("apple.com"), "apple");
  EXPECT_EQ(provider_of("password"), "firebase");
  EXPECT_EQ(provider_of("unknown"), "firebase");
}

TEST_F(FirebaseLoginTest, UpsertFindsLinksOrCreates) {
  // A new user's display name is the subject, and no password hash is set.
  auto created = upsert("firebase", "sub-1", "sub-1@noreply.firebase.local", false);
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_EQ(created->display_name, "sub-1");
  EXPECT_EQ(created->password_hash, std::nullopt);

  // An "apple" sign-in of a subject known through "firebase" joins that user.
  auto apple = upsert("apple", "sub-1", "other@example.com", true, "Ann");
  ASSERT_TRUE(apple);
  EXPECT_EQ(apple->id, created->id);
  // The first user in a fresh database has id 1, so both identities point to it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM oauth_identities WHERE user_id = 1"), 2);

  // The same identity again writes nothing.
  const auto identities = count("SELECT COUNT(*) FROM oauth_identities");
  ASSERT_TRUE(upsert("apple", "sub-1", "x@example.com", true));
  EXPECT_EQ(count("SELECT COUNT(*) FROM oauth_identities"), identities);
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 1);

  // A given name is trimmed before it becomes the display name.
  auto named = upsert("google", "sub-2", "bo@example.com", false, "  Bo Lee ");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->display_name, "Bo Lee");
}

TEST_F(FirebaseLoginTest, OnlyAVerifiedAddressJoinsAnExistingAccount) {
  auto ann = auth_register(state_->sign_in, {"ann@example.com", "secret", std::nullopt, std::nullopt});
  ASSERT_TRUE(ann);
  // An unverified address that matches a password account is refused, and no identity is linked.
  auto refused = upsert("google", "g-1", "ann@example.com", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), kUnverifiedEmailTaken);
  EXPECT_EQ(count("SELECT COUNT(*) FROM oauth_identities"), 0);

  // With the address verified, the identity joins that account and its password still works.
  auto joined = upsert("google", "g-1", "ann@example.com", true);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->id, ann->user.id);
  EXPECT_TRUE(joined->password_hash.has_value());
  EXPECT_TRUE(auth_login(state_->sign_in, {"ann@example.com", "secret"}));
}

TEST_F(FirebaseLoginTest, CommandVerifiesThenSignsIn) {
  // Without a project id, the command fails on configuration before the token is looked at.
  EXPECT_EQ(auth_firebase_login(state_->sign_in, "whatever").message(),
            "Firebase is not configured. Set LUMVANE_FIREBASE_PROJECT_ID (or VITE_FIREBASE_PROJECT_ID).");

  testing::RsaTestKey key;
  testing::LoopbackServer stub;
  stub.server().Get("/keys", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(json{{"keys", json::array({key.jwk("k1")})}}.dump(), "application/json");
  });
  stub.start();
  auto config = testing::test_auth_config();
  config.firebase_project_id = "proj";
  config.firebase_jwks_url = stub.url("/keys");
  testing::TempDir dir;
  auto state = testing::make_app_state(dir, config);

  const std::int64_t now = base::unix_seconds(base::utc_now());
  // No email claim, so the user's address is synthesised from the subject.
  std::string token = key.sign({{"alg", "RS256"}, {"kid", "k1"}},
                               {{"iss", "https://securetoken.google.com/proj"},
                                {"aud", "proj"},
                                {"sub", "AbC123"},
                                {"iat", now},
                                {"exp", now + 3600},
                                {"firebase", {{"sign_in_provider", "apple.com"}}}});
  SigningKeyCache cache;
  auto r = auth_firebase_login(state->sign_in, token, cache);
  ASSERT_TRUE(r) << r.message();
  // The synthesised address and display name are lowercased.
  EXPECT_EQ(to_json(r->user).dump(),
            R"({"id":1,"email":"abc123@noreply.firebase.local","displayName":"abc123","studioName":null})");
  EXPECT_TRUE(require_auth(state->sign_in));
  auto provider = with_conn(state->db, [](Connection& c) {
    return c.query_row("SELECT provider || ':' || subject FROM oauth_identities", {},
                       [](const db::Row& row) { return row.text(0); });
  });
  // The provider comes from sign_in_provider "apple.com", and the subject keeps its case.
  EXPECT_EQ(*provider, "apple:AbC123");
}

}  // namespace
}  // namespace lumvane::auth
