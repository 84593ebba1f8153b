/*
 * Tests local email/password accounts: registration normalises and checks input, login matches
 * addresses without regard to case, and JSON requests are read from objects or arrays. reg() wraps
 * auth_register with optional names, and users() counts rows so tests can show that refusals write
 * nothing.
 */
#include "auth/local_accounts.h"

#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "support/app_state.h"

namespace lumvane::auth {
namespace {

using db::Connection;
using nlohmann::json;

class LocalAccountsTest : public ::testing::Test {
 protected:
  Result<AuthResponse> reg(std::string email, std::string password,
                           std::optional<std::string> display = std::nullopt,
                           std::optional<std::string> studio = std::nullopt) {
    return auth_register(state_->sign_in, {std::move(email), std::move(password), std::move(display), std::move(studio)});
  }
  std::int64_t users() {
    return *with_conn(state_->db, [](Connection& c) { return c.query_int64("SELECT COUNT(*) FROM users"); });
  }

  testing::TempDir dir_;
  std::unique_ptr<app::AppState> state_ = testing::make_app_state(dir_);
};

TEST_F(LocalAccountsTest, RegistrationNormalisesTheAddressAndFillsTheNames) {
  // The address is trimmed and lowercased. A blank display name falls back to the part before '@',
  // and a blank studio name is stored as NULL.
  auto ann = reg("  Ann.Lee@Example.COM \n", "secret", "  ", "   ");
  ASSERT_TRUE(ann) << ann.message();
  EXPECT_EQ(to_json(ann->user).dump(),
            R"({"id":1,"email":"ann.lee@example.com","displayName":"ann.lee","studioName":null})");
  auto stored = with_conn(state_->db, [](Connection& c) {
    return c.query_row("SELECT email, studio_name IS NULL, password_hash FROM users", {},
                       [](const db::Row& r) { return std::make_tuple(r.text(0), r.int64(1), r.text(2)); });
  });
  ASSERT_TRUE(stored);
  EXPECT_EQ(std::get<0>(*stored), "ann.lee@example.com");
  EXPECT_EQ(std::get<1>(*stored), 1);
  // The hash is an argon2id PHC string with m=19456, t=2, p=1.
  EXPECT_TRUE(std::get<2>(*stored).starts_with("$argon2id$v=19$m=19456,t=2,p=1$"));

  // An address with an empty local part is accepted, and given names are trimmed.
  auto named = reg("@example.org", "secret", " Bo ", " Studio B ");
  ASSERT_TRUE(named) << named.message();
  EXPECT_EQ(named->user.display_name, "Bo");
  EXPECT_EQ(named->user.studio_name, "Studio B");
  // With no display name and an empty local part, the display name stays empty.
  auto unnamed = reg("@example.net", "secret");
  ASSERT_TRUE(unnamed) << unnamed.message();
  EXPECT_EQ(unnamed->user.display_name, "");

  auto login = auth_login(state_->sign_in, {"ANN.LEE@EXAMPLE.COM", "secret"});
  ASSERT_TRUE(login) << login.message();
  EXPECT_EQ(login->user.id, ann->user.id);
}

TEST_F(LocalAccountsTest, RegistrationChecksRunInOrderAndWriteNothing) {
  ASSERT_TRUE(reg("taken@example.com", "secret"));
  struct Case {
    const char* name;
    std::string email, password, want;
  };
  // Checks run in order: address, then password length, then a duplicate check that ignores case.
  const Case cases[] = {
      {"blank address", "   ", "x", "Valid email is required"},
      {"no at sign", "ann.example.com", "secret", "Valid email is required"},
      {"five characters", "new@example.com", "12345", "Password must be at least 6 characters"},
      {"taken in another case", "TAKEN@example.com", "secret", "An account with this email already exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = reg(c.email, c.password);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), c.want);
  }
  EXPECT_EQ(users(), 1);
  // Six characters that are not ASCII are six characters.
  EXPECT_TRUE(reg("u@example.com", "äöüßéè"));
}

TEST_F(LocalAccountsTest, SignInRefusalsShareTextsAndPasswordsKeepTheirSpaces) {
  // Passwords are not trimmed, so " spaced " and "spaced" differ.
  ASSERT_TRUE(reg("ann@example.com", " spaced "));
  EXPECT_TRUE(auth_login(state_->sign_in, {"ann@example.com", " spaced "}));
  EXPECT_EQ(auth_login(state_->sign_in, {"ann@example.com", "spaced"}).message(), "Invalid email or password");
  // An unknown address gets the same text as a wrong password.
  EXPECT_EQ(auth_login(state_->sign_in, {"nobody@example.com", " spaced "}).message(), "Invalid email or password");

  ASSERT_TRUE(with_conn(state_->db, [](Connection& c) {
    return c.execute("INSERT INTO users (email, display_name) VALUES ('social@example.com', 's')");
  }));
  // A user with no password hash is sent to social sign-in.
  EXPECT_EQ(auth_login(state_->sign_in, {"social@example.com", "anything"}).message(),
            "This account uses Google/Apple sign-in. Use social login or set a password.");
  ASSERT_TRUE(with_conn(state_->db, [](Connection& c) {
    return c.execute("UPDATE users SET password_hash = 'plain' WHERE email = 'social@example.com'");
  }));
  // A stored hash that does not parse gives its own error, not the shared refusal text.
  EXPECT_TRUE(auth_login(state_->sign_in, {"social@example.com", "anything"}).message().starts_with("Invalid password hash: "));
}

TEST(LocalAccountRequests, ReadObjectsAndArrays) {
  // Unknown members are ignored, and null reads as no value.
  auto r = read_register_request(
      json::parse(R"({"email":"a@b","password":"p","displayName":null,"other":1})"));
  EXPECT_EQ(r.email, "a@b");
  EXPECT_EQ(r.display_name, std::nullopt);
  // An array is read by position: email, password, display name, studio name.
  auto a = read_register_request(json::parse(R"(["a@b","p","D",null])"));
  EXPECT_EQ(a.display_name, "D");
  EXPECT_EQ(a.studio_name, std::nullopt);
  try {
    (void)read_login_request(json::parse(R"({"email":"a@b","password":7})"));
    ADD_FAILURE();
  } catch (const base::JsonReadError& e) {
    // A wrong member type throws JsonReadError naming the value found and the type expected.
    EXPECT_STREQ(e.what(), "invalid type: integer `7`, expected a string");
  }
  try {
    (void)read_register_request(json(true));
    ADD_FAILURE();
  } catch (const base::JsonReadError& e) {
    EXPECT_STREQ(e.what(), "invalid type: boolean `true`, expected struct RegisterRequest");
  }
}

}  // namespace
}  // namespace lumvane::auth
