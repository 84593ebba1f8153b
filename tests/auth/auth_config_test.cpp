#include "auth/auth_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace lumvane::auth {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

const char* const kAuthVariables[] = {
    "LUMVANE_JWT_SECRET", "LUMVANE_OAUTH_REDIRECT_URI", "LUMVANE_OAUTH_CALLBACK_BIND",
    "LUMVANE_FIREBASE_PROJECT_ID", "VITE_FIREBASE_PROJECT_ID", "LUMVANE_GOOGLE_CLIENT_ID",
    "VITE_GOOGLE_CLIENT_ID_LOGIN", "LUMVANE_GOOGLE_CLIENT_SECRET", "GOOGLE_CLIENT_SECRET",
    "LUMVANE_APPLE_CLIENT_ID", "LUMVANE_APPLE_TEAM_ID", "LUMVANE_APPLE_KEY_ID",
    "LUMVANE_APPLE_PRIVATE_KEY_PEM", "LUMVANE_APPLE_PRIVATE_KEY", "LUMVANE_APPLE_PRIVATE_KEY_PATH",
    "LUMVANE_GOOGLE_AUTH_URL", "LUMVANE_GOOGLE_TOKEN_URL", "LUMVANE_APPLE_AUTH_URL",
    "LUMVANE_APPLE_TOKEN_URL", "LUMVANE_APPLE_TOKEN_AUD", "LUMVANE_ACCESS_TOKEN_DAYS",
    "LUMVANE_REFRESH_TOKEN_DAYS", "LUMVANE_FIREBASE_JWKS_URL"};

// Starts every test from an environment without sign-in settings.
class AuthConfigTest : public ::testing::Test {
 protected:
  AuthConfigTest() {
    for (const char* name : kAuthVariables) env_.unset(name);
  }
  fs::path data() const { return dir_ / "data"; }
  fs::path secret_file() const { return data() / "auth_jwt_secret"; }

  testing::ScopedEnv env_;
  testing::TempDir dir_;
};

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

bool is_lower_hex64(const std::string& s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST_F(AuthConfigTest, EnvSettingTrimsAndTreatsBlankOrInvalidAsUnset) {
  struct Case {
    const char* name;
    std::optional<std::string> raw;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"unset", std::nullopt, std::nullopt},
      {"plain", "v", "v"},
      {"blanks around", " \t v w \n", "v w"},
      {"unicode blanks", "\xE3\x80\x80v\xC2\xA0", "v"},
      {"blank only", "  \t ", std::nullopt},
      {"empty", "", std::nullopt},
      {"not UTF-8", "\xff", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.raw) env_.set("LUMVANE_GOOGLE_CLIENT_ID", *c.raw); else env_.unset("LUMVANE_GOOGLE_CLIENT_ID");
    EXPECT_EQ(env_setting("LUMVANE_GOOGLE_CLIENT_ID"), c.want);
  }
}

TEST_F(AuthConfigTest, DayCountsParseStrictlyAndAreCapped) {
  struct Case {
    std::optional<std::string> raw;
    std::optional<std::int64_t> want;
    std::string error;
  };
  const std::string not_int = "LUMVANE_ACCESS_TOKEN_DAYS must be an integer, got ";
  const Case cases[] = {
      {std::nullopt, 7, ""},
      {"   ", 7, ""},
      {"+14", 14, ""},
      {" 3 ", 3, ""},
      {"1", 1, ""},
      {"36500", 36500, ""},
      {"9223372036854775807", kMaxTokenDays, ""},
      {"0", std::nullopt, "LUMVANE_ACCESS_TOKEN_DAYS must be >= 1"},
      {"-3", std::nullopt, "LUMVANE_ACCESS_TOKEN_DAYS must be >= 1"},
      {"-0", std::nullopt, "LUMVANE_ACCESS_TOKEN_DAYS must be >= 1"},
      {"7d", std::nullopt, not_int + "7d"},
      {"-", std::nullopt, not_int + "-"},
      {"+-5", std::nullopt, not_int + "+-5"},
      {"1 000", std::nullopt, not_int + "1 000"},
      {"9223372036854775808", std::nullopt, not_int + "9223372036854775808"},
      {"-9223372036854775809", std::nullopt, not_int + "-9223372036854775809"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw.value_or("<unset>"));
    if (c.raw) env_.set("LUMVANE_ACCESS_TOKEN_DAYS", *c.raw); else env_.unset("LUMVANE_ACCESS_TOKEN_DAYS");
    auto got = env_day_count("LUMVANE_ACCESS_TOKEN_DAYS", 7);
    if (c.want) {
      ASSERT_TRUE(got) << got.message();
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.message(), c.error);
    }
  }
}

TEST_F(AuthConfigTest, CallbackBindIsTheRedirectAuthority) {
  struct Case {
    std::string uri;
    std::string want;  // the bind, or the error text
    bool ok;
  };
  const Case cases[] = {
      {"http://127.0.0.1:18742/oauth/callback", "127.0.0.1:18742", true},
      {"http://127.0.0.1:9000", "127.0.0.1:9000", true},
      {"https://localhost:8443/cb?x=1", "localhost:8443", true},
      {"http://[::1]:5000/cb", "[::1]:5000", true},
      {"http://host:port/x", "host:port", true},
      {"HTTP://127.0.0.1:9000/cb", "LUMVANE_OAUTH_REDIRECT_URI must start with http:// or https://: HTTP://127.0.0.1:9000/cb", false},
      {"127.0.0.1:9000", "LUMVANE_OAUTH_REDIRECT_URI must start with http:// or https://: 127.0.0.1:9000", false},
      {"http:///cb", "Invalid LUMVANE_OAUTH_REDIRECT_URI: http:///cb", false},
      {"http://", "Invalid LUMVANE_OAUTH_REDIRECT_URI: http://", false},
      {"http://127.0.0.1/oauth/callback",
       "LUMVANE_OAUTH_REDIRECT_URI must include an explicit port (got http://127.0.0.1/oauth/callback). "
       "Or set LUMVANE_OAUTH_CALLBACK_BIND=host:port", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    auto got = callback_bind_from_redirect_uri(c.uri);
    ASSERT_EQ(got.is_ok(), c.ok);
    EXPECT_EQ(c.ok ? *got : got.message(), c.want);
  }
}

TEST_F(AuthConfigTest, DefaultsWithNothingSet) {
  auto c = load_auth_config(data());
  ASSERT_TRUE(c) << c.message();
  EXPECT_EQ(c->oauth_redirect_uri, "http://127.0.0.1:18742/oauth/callback");
  EXPECT_EQ(c->oauth_callback_bind, "127.0.0.1:18742");
  EXPECT_EQ(c->firebase_project_id, std::nullopt);
  EXPECT_EQ(c->google_client_id, std::nullopt);
  EXPECT_EQ(c->google_client_secret, std::nullopt);
  EXPECT_EQ(c->apple_private_key_pem, std::nullopt);
  EXPECT_EQ(c->google_auth_url, kDefaultGoogleAuthUrl);
  EXPECT_EQ(c->apple_token_audience, kDefaultAppleTokenAudience);
  EXPECT_EQ(c->firebase_jwks_url, kDefaultFirebaseJwksUrl);
  EXPECT_EQ(c->access_token_days, 7);
  EXPECT_EQ(c->refresh_token_days, 30);
}

TEST_F(AuthConfigTest, ProviderSettingsUseTheirFallbacks) {
  env_.set("LUMVANE_GOOGLE_CLIENT_ID", "   ");
  env_.set("VITE_GOOGLE_CLIENT_ID_LOGIN", " vite-client ");
  env_.set("LUMVANE_FIREBASE_PROJECT_ID", "main-project");
  env_.set("VITE_FIREBASE_PROJECT_ID", "vite-project");
  env_.set("GOOGLE_CLIENT_SECRET", "fallback-secret");
  env_.set("LUMVANE_APPLE_TEAM_ID", "TEAM");
  env_.set("LUMVANE_APPLE_TOKEN_URL", "http://127.0.0.1:1/token");
  env_.set("LUMVANE_FIREBASE_JWKS_URL", " http://127.0.0.1:1/keys ");
  env_.set("LUMVANE_REFRESH_TOKEN_DAYS", "90");
  auto c = load_auth_config(data());
  ASSERT_TRUE(c) << c.message();
  EXPECT_EQ(c->google_client_id, "vite-client");
  EXPECT_EQ(c->firebase_project_id, "main-project");
  EXPECT_EQ(c->google_client_secret, "fallback-secret");
  EXPECT_EQ(c->apple_team_id, "TEAM");
  EXPECT_EQ(c->apple_client_id, std::nullopt);
  EXPECT_EQ(c->apple_token_url, "http://127.0.0.1:1/token");
  EXPECT_EQ(c->firebase_jwks_url, "http://127.0.0.1:1/keys");
  EXPECT_EQ(c->refresh_token_days, 90);
}

TEST_F(AuthConfigTest, BadSettingsStopTheLoadWithTheirTexts) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> vars;
    std::string want;
  };
  const Case cases[] = {
      {{{"LUMVANE_OAUTH_REDIRECT_URI", "http://127.0.0.1/cb"}},
       "LUMVANE_OAUTH_REDIRECT_URI must include an explicit port (got http://127.0.0.1/cb). "
       "Or set LUMVANE_OAUTH_CALLBACK_BIND=host:port"},
      {{{"LUMVANE_REFRESH_TOKEN_DAYS", "0"}}, "LUMVANE_REFRESH_TOKEN_DAYS must be >= 1"},
      {{{"LUMVANE_ACCESS_TOKEN_DAYS", "abc"}, {"LUMVANE_REFRESH_TOKEN_DAYS", "0"}},
       "LUMVANE_ACCESS_TOKEN_DAYS must be an integer, got abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    testing::ScopedEnv local;
    for (auto [k, v] : c.vars) local.set(k, v);
    auto got = load_auth_config(data());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.message(), c.want);
  }
  // An explicit bind is taken as given, and the redirect URI is not examined.
  env_.set("LUMVANE_OAUTH_REDIRECT_URI", "http://127.0.0.1/cb");
  env_.set("LUMVANE_OAUTH_CALLBACK_BIND", " 127.0.0.1:4000 ");
  auto ok = load_auth_config(data());
  ASSERT_TRUE(ok) << ok.message();
  EXPECT_EQ(ok->oauth_callback_bind, "127.0.0.1:4000");
  EXPECT_EQ(ok->oauth_redirect_uri, "http://127.0.0.1/cb");
}

TEST_F(AuthConfigTest, FirstStartWritesAnOwnerOnlySecretThatLaterStartsReuse) {
  auto first = load_auth_config(data());
  ASSERT_TRUE(first) << first.message();
  EXPECT_TRUE(is_lower_hex64(first->jwt_secret));
  EXPECT_EQ(read_file(secret_file()), first->jwt_secret);
  EXPECT_EQ(mode_of(secret_file()), 0600u);

  auto second = load_auth_config(data());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->jwt_secret, first->jwt_secret);

  write_file(secret_file(), "  stored-secret \n");
  auto trimmed = load_jwt_secret(data());
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(*trimmed, "stored-secret");
}

TEST_F(AuthConfigTest, BlankSecretFileIsReplacedOwnerOnlyEvenWhenItWasLooser) {
  fs::create_directories(data());
  write_file(secret_file(), " \n\t");
  ::chmod(secret_file().c_str(), 0644);
  auto secret = load_jwt_secret(data());
  ASSERT_TRUE(secret) << secret.message();
  EXPECT_TRUE(is_lower_hex64(*secret));
  EXPECT_EQ(read_file(secret_file()), *secret);
  EXPECT_EQ(mode_of(secret_file()), 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(data()), fs::directory_iterator()), 1);
}

TEST_F(AuthConfigTest, ConfiguredSecretWinsAndUnreadableFileFails) {
  env_.set("LUMVANE_JWT_SECRET", "  configured  ");
  auto configured = load_jwt_secret(data());
  ASSERT_TRUE(configured);
  EXPECT_EQ(*configured, "configured");
  EXPECT_FALSE(fs::exists(secret_file()));

  env_.set("LUMVANE_JWT_SECRET", "   ");
  fs::create_directories(data());
  write_file(secret_file(), "from-file");
  auto from_file = load_jwt_secret(data());
  ASSERT_TRUE(from_file);
  EXPECT_EQ(*from_file, "from-file");

  write_file(secret_file(), "\xff\xfe");
  auto not_utf8 = load_auth_config(data());
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.message(), "file is not valid UTF-8");

  fs::remove(secret_file());
  fs::create_directories(secret_file());
  auto folder = load_auth_config(data());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.message(), "Is a directory (os error 21)");
}

TEST_F(AuthConfigTest, ApplePrivateKeyInlineOrFromFile) {
  env_.set("LUMVANE_APPLE_PRIVATE_KEY", "  -----BEGIN PRIVATE KEY-----\\nABC\\n-----END PRIVATE KEY-----  ");
  auto c = load_auth_config(data());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->apple_private_key_pem, "-----BEGIN PRIVATE KEY-----\nABC\n-----END PRIVATE KEY-----");

  env_.set("LUMVANE_APPLE_PRIVATE_KEY_PEM", "pem-first");
  c = load_auth_config(data());
  EXPECT_EQ(c->apple_private_key_pem, "pem-first");

  env_.unset("LUMVANE_APPLE_PRIVATE_KEY_PEM");
  env_.unset("LUMVANE_APPLE_PRIVATE_KEY");
  const std::string pem = "  -----BEGIN PRIVATE KEY-----\nXYZ\\n\n-----END PRIVATE KEY-----\n";
  write_file(dir_ / "key.p8", pem);
  env_.set("LUMVANE_APPLE_PRIVATE_KEY_PATH", (dir_ / "key.p8").string());
  c = load_auth_config(data());
  EXPECT_EQ(c->apple_private_key_pem, pem);

  env_.set("LUMVANE_APPLE_PRIVATE_KEY_PATH", (dir_ / "missing.p8").string());
  c = load_auth_config(data());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->apple_private_key_pem, std::nullopt);
}

}  // namespace
}  // namespace lumvane::auth
