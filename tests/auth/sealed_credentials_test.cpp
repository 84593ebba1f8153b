/*
 * Tests opening sealed credential envelopes and loading the auth settings they hold into the
 * process environment. A blob is sealed with a random key through crypto::encrypt_file and kept in
 * memory. open_sealed_blob then checks its logical name and reports each malformed input by
 * message. apply_sealed_auth_env parses env-file text and sets listed keys only when they are
 * absent from the environment. load_sealed_auth_env does the same from the blob embedded in the
 * build, and a child-process test covers a build without one.
 */
#include "auth/sealed_credentials.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include "base/debug_log.h"
#include "crypto/envelope.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace lumvane::auth {
namespace {

// Every key the sealed settings may touch; each test unsets them so earlier values cannot leak in,
// and the last one is expected to stay unset.
const char* const kSealedKeys[] = {"LUMVANE_GOOGLE_CLIENT_ID",    "LUMVANE_GOOGLE_CLIENT_SECRET",
                                   "LUMVANE_FIREBASE_PROJECT_ID", "VITE_GOOGLE_CLIENT_ID_LOGIN",
                                   "VITE_FIREBASE_PROJECT_ID",    "GOOGLE_CLIENT_SECRET",
                                   "LUMVANE_APPLE_KEY_ID"};

// Tells an unset variable (nullopt) apart from one set to the empty string.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// An envelope sealed in a temp folder and held in memory, as the build embeds it.
struct SealedBlob {
  crypto::WrapKey key{};
  std::string bytes;
  std::span<const std::uint8_t> span() const {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  }
};

// The key is random per call, so each blob opens only with its own key; the plain text goes
// through files because encrypt_file works on paths.
SealedBlob seal(const std::string& plain, const std::string& name) {
  testing::TempDir dir;
  SealedBlob blob;
  RAND_bytes(blob.key.data(), static_cast<int>(blob.key.size()));
  testing::write_file(dir / "in", plain);
  Status s = crypto::encrypt_file(crypto::SealCipher::kAes256GcmStream, blob.key, dir / "in", dir / "out", name);
  EXPECT_TRUE(s) << s.message();
  blob.bytes = testing::read_file(dir / "out");
  return blob;
}

TEST(SealedCredentials, OpensFromMemoryAndChecksTheLogicalName) {
  SealedBlob blob = seal("LUMVANE_GOOGLE_CLIENT_ID=c\n", "auth_env");
  auto opened = open_sealed_blob(blob.key, blob.span(), "auth_env");
  ASSERT_TRUE(opened) << opened.message();
  EXPECT_EQ(std::string(opened->begin(), opened->end()), "LUMVANE_GOOGLE_CLIENT_ID=c\n");

  struct Case {
    const char* name;
    std::string bytes;
    std::string expected_name;
    std::string want;
  };
  std::string other_alg = blob.bytes;
  // Byte 6 holds the cipher id, as the expected message naming alg_id 7 shows.
  other_alg[6] = 7;
  // A 61-byte prefix reads past the header, so the failure comes from decryption; the 20-byte cut
  // below fails while the header is still being read.
  std::string headless = blob.bytes.substr(0, 53 + 8);
  const Case cases[] = {
      {"empty", "", "auth_env", "empty sealed blob"},
      {"other name expected", blob.bytes, "other_env",
       "sealed logical name mismatch: got auth_env, expected other_env"},
      {"unknown algorithm", other_alg, "auth_env", "unknown envelope cipher alg_id 7"},
      {"body missing", headless, "auth_env", "AES-GCM decrypt_last failed"},
      {"cut inside the header", blob.bytes.substr(0, 20), "auth_env", "unexpected end of file"},
      {"not an envelope", "hello", "auth_env", "not an LVEN envelope: sealed blob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = open_sealed_blob(blob.key, {reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()},
                                c.expected_name);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.message(), c.want);
  }
}

TEST(SealedCredentials, AppliesOnlyTheSixKeysAndOnlyWhenAbsent) {
  testing::ScopedEnv scoped;
  for (const char* k : kSealedKeys) scoped.unset(k);
  // A value already in the process must win over the sealed one, even an empty value.
  scoped.set("LUMVANE_FIREBASE_PROJECT_ID", "from-process");
  scoped.set("GOOGLE_CLIENT_SECRET", "");
  // Worked input: CRLF line ends and the comment line are skipped, and spaces around the equals
  // sign and double or single quotes are stripped. An empty value still sets the variable. For a
  // repeated key the first line wins because the second finds the key present.
  // LUMVANE_APPLE_KEY_ID and LUMVANE_JWT_SECRET are never set.
  apply_sealed_auth_env(
      "# sealed\r\n"
      "LUMVANE_GOOGLE_CLIENT_ID = \"quoted-client\"\r\n"
      "LUMVANE_GOOGLE_CLIENT_SECRET=\r\n"
      "LUMVANE_FIREBASE_PROJECT_ID=sealed-project\r\n"
      "GOOGLE_CLIENT_SECRET=sealed-secret\r\n"
      "VITE_FIREBASE_PROJECT_ID='single'\r\n"
      "VITE_GOOGLE_CLIENT_ID_LOGIN=first\r\n"
      "VITE_GOOGLE_CLIENT_ID_LOGIN=second\r\n"
      "LUMVANE_APPLE_KEY_ID=never\r\n"
      "LUMVANE_JWT_SECRET=never\r\n");
  EXPECT_EQ(env("LUMVANE_GOOGLE_CLIENT_ID"), "quoted-client");
  EXPECT_EQ(env("LUMVANE_GOOGLE_CLIENT_SECRET"), "");  // set, though empty
  EXPECT_EQ(env("LUMVANE_FIREBASE_PROJECT_ID"), "from-process");
  EXPECT_EQ(env("GOOGLE_CLIENT_SECRET"), "");  // present, even empty, wins
  EXPECT_EQ(env("VITE_FIREBASE_PROJECT_ID"), "single");
  EXPECT_EQ(env("VITE_GOOGLE_CLIENT_ID_LOGIN"), "first");
  EXPECT_EQ(env("LUMVANE_APPLE_KEY_ID"), std::nullopt);
}

// The test build embeds settings that credwrap sealed from
// tests/auth/baked_auth_env_fixture.env with a key made for the build.
TEST(SealedCredentials, LoadsTheSettingsCredwrapSealedForTheBuild) {
  testing::ScopedEnv scoped;
  for (const char* k : kSealedKeys) scoped.unset(k);
  scoped.set("LUMVANE_FIREBASE_PROJECT_ID", "process-wins");
  // Logs are cleared so the empty check below shows that loading logged no failure.
  base::clear_debug_logs();
  load_sealed_auth_env();
  EXPECT_EQ(env("LUMVANE_GOOGLE_CLIENT_ID"), "baked-test-client.example");
  EXPECT_EQ(env("LUMVANE_GOOGLE_CLIENT_SECRET"), "baked test secret");
  EXPECT_EQ(env("LUMVANE_FIREBASE_PROJECT_ID"), "process-wins");
  EXPECT_EQ(env("VITE_GOOGLE_CLIENT_ID_LOGIN"), std::nullopt);
  EXPECT_EQ(env("LUMVANE_APPLE_KEY_ID"), std::nullopt);
  EXPECT_TRUE(base::get_debug_logs().empty());
}

// Without sealed settings given to the build, the program logs why and goes on.
TEST(SealedCredentials, ProgramWithoutSealedSettingsLogsAndStarts) {
  if (LUMVANE_PROGRAM_HAS_SEALED_AUTH_ENV) GTEST_SKIP() << "this build embeds sealed settings";
  testing::TempDir dir;
  testing::ChildProcess p({LUMVANE_BINARY},
                          {{"LUMVANE_SHELL", "stdio"}, {"XDG_DATA_HOME", (dir / "data").string()},
                           {"SENTRY_DSN", std::nullopt}},
                          dir.path().string());
  p.write_line(R"({"id":1,"cmd":"get_debug_logs","payload":{}})");
  // Events (the model bootstrap's progress) may come before the answer.
  nlohmann::json answer;
  // Lines without an id are events and are skipped until the reply to request 1 arrives.
  while (!answer.contains("id")) {
    auto line = p.read_line();
    ASSERT_TRUE(line);
    answer = nlohmann::json::parse(*line);
  }
  ASSERT_TRUE(answer.contains("resolve")) << answer.dump();
  ASSERT_FALSE(answer["resolve"].empty());
  // The first log entry names the decrypt failure of the empty embedded blob.
  EXPECT_EQ(answer["resolve"][0]["message"], "[auth] baked env decrypt failed: empty sealed blob");
  // Closing stdin ends the session; the program must exit with 0 and also print the same line to
  // stderr.
  p.close_stdin();
  EXPECT_EQ(p.wait(), 0);
  EXPECT_NE(p.stderr_text().find("[auth] baked env decrypt failed: empty sealed blob\n"), std::string::npos);
}

}  // namespace
}  // namespace lumvane::auth
