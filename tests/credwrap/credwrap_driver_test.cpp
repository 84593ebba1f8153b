/*
 * Tests the credwrap tool. It reads an env file, keeps only allow-listed auth settings, and seals
 * them under a hex wrap key with the logical name auth_env. credwrap_main is driven in process
 * with string streams, and the built binary is run as a child to check defaults, exit codes and
 * the report line. Arguments, then the key, then the env file are checked in that order, and
 * nothing is written unless allow-listed settings were found.
 */
#include "credwrap_driver.h"

#include <gtest/gtest.h>

#include <sstream>

#include "auth/sealed_credentials.h"
#include "crypto/file_sealing.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace lumvane::credwrap {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// One 64-digit hex key shared by the in-process runs and the child runs, so open_sealed can read
// what either produced.
const std::string kKeyHex = "8f3c0b7d5e1a9246c0ffee11d00dfeed0123456789abcdef0f1e2d3c4b5a6978";
// Printed on stdout for -h or --help, with exit code 0.
const std::string kUsage =
    "Usage: credwrap [--env PATH] [--out PATH]\nRequires env LUMVANE_SECRETS_WRAP_KEY (64 hex chars).\n";

// Holds the exit code and the two streams' text from one in-process run.
struct DriverRun {
  int code;
  std::string out;
  std::string err;
};

DriverRun run_driver(const std::vector<std::string>& args, std::optional<std::string> key) {
  std::ostringstream out, err;
  // The key is passed in rather than read from the environment, so nullopt stands for an unset
  // variable.
  int code = credwrap_main(args, key, out, err);
  return {code, out.str(), err.str()};
}

// Opens what credwrap sealed with the program's own envelope code.
std::string open_sealed(const fs::path& path) {
  // Opening with the same key and logical name proves the file is a valid sealed blob and yields
  // its plaintext. A failure comes back as text so the comparison shows it.
  auto key = crypto::parse_wrap_key(kKeyHex);
  std::string blob = read_file(path);
  auto plain = auth::open_sealed_blob(
      *key, {reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()}, "auth_env");
  if (!plain) return "error: " + plain.message();
  return {plain->begin(), plain->end()};
}

TEST(Credwrap, ArgumentsKeyAndEnvFileAreCheckedInStepOrder) {
  testing::TempDir dir;
  const std::string env = (dir / "good.env").string();
  write_file(env, "LUMVANE_FIREBASE_PROJECT_ID=p\n");
  const std::string missing = (dir / "missing.env").string();
  // no_key is used for an unset or non-UTF-8 variable; length is used for any other value that is
  // not 64 characters, including an empty one.
  const std::string no_key = "set LUMVANE_SECRETS_WRAP_KEY to a 64-char hex key";
  const std::string length = "wrap key must be 64 hex characters (32 bytes)";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> key;
    int code;
    std::string out;
    std::string err;
  };
  // -h and --help print usage and succeed even without a key, but only if reached before an
  // unknown argument. Options must be exact, separate words. A flag's next argument is taken as
  // its path even when it looks like a flag.
  const Case cases[] = {
      {"-h without key or env file", {"-h"}, std::nullopt, 0, kUsage, ""},
      {"--help stops examining", {"--help", "--bogus"}, std::nullopt, 0, kUsage, ""},
      {"unknown before -h", {"--bogus", "-h"}, std::nullopt, 1, "", "credwrap: unknown arg: --bogus\n"},
      {"--out last", {"--out"}, kKeyHex, 1, "", "credwrap: --out requires a path\n"},
      {"--env last", {"--out", "x", "--env"}, kKeyHex, 1, "", "credwrap: --env requires a path\n"},
      {"joined with =", {"--env=" + env}, kKeyHex, 1, "", "credwrap: unknown arg: --env=" + env + "\n"},
      {"other case", {"--ENV", env}, kKeyHex, 1, "", "credwrap: unknown arg: --ENV\n"},
      {"empty argument", {""}, kKeyHex, 1, "", "credwrap: unknown arg: \n"},
      {"key unset before missing env file", {"--env", missing}, std::nullopt, 1, "", "credwrap: " + no_key + "\n"},
      {"key not UTF-8", {"--env", env}, std::string("\xff\xfe"), 1, "", "credwrap: " + no_key + "\n"},
      {"empty key refused before the env file", {"--env", missing}, "", 1, "", "credwrap: " + length + "\n"},
      {"63 digits", {"--env", missing}, kKeyHex.substr(1), 1, "", "credwrap: " + length + "\n"},
      {"missing env file", {"--env", missing}, kKeyHex, 1, "",
       "credwrap: read " + missing + ": No such file or directory (os error 2)\n"},
      {"--env takes --out as its path", {"--env", "--out"}, kKeyHex, 1, "",
       "credwrap: read --out: No such file or directory (os error 2)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRun r = run_driver(c.args, c.key);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// Sealing over the env file once destroyed the settings it was made from.
TEST(Credwrap, RefusesAnOutputThatIsTheEnvFileItself) {
  testing::TempDir dir;
  const std::string env = (dir / "settings.env").string();
  write_file(env, "LUMVANE_FIREBASE_PROJECT_ID=p\n");
  fs::create_directories(dir / "sub");
  fs::create_symlink(env, dir / "link.env");
  // The same file is named directly, through a .. segment and through a symlink. Catching all
  // three needs a comparison of the files themselves, not of the path text.
  for (const std::string& out : {env, (dir / "sub" / ".." / "settings.env").string(), (dir / "link.env").string()}) {
    SCOPED_TRACE(out);
    DriverRun r = run_driver({"--env", env, "--out", out}, kKeyHex);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "credwrap: --env and --out name the same file\n");
    // The env file is unchanged, so the check runs before anything is written.
    EXPECT_EQ(read_file(env), "LUMVANE_FIREBASE_PROJECT_ID=p\n");
  }
}

TEST(Credwrap, ParsesEnvFilesLineByLine) {
  using Map = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    std::string text;
    Map want;
  };
  // This parser splits only on LF and drops a CR before it. It strips no byte-order mark, does not
  // treat export specially, keeps text after #, and skips a line with no key or no = instead of
  // stopping. Double quotes are removed from each end first, then single quotes, so single quotes
  // inside double quotes go too but double quotes inside single quotes stay.
  const Case cases[] = {
      {"crlf as lf", "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"cr alone is one line", "A=1\rB=2\r", {{"A", "1\rB=2"}}},
      {"last line without line feed", "A=1\nB=2", {{"A", "1"}, {"B", "2"}}},
      {"skipped lines", "# c\n   # indented\nno equals\n=v\n\n", {}},
      {"empty value", "A=\n", {{"A", ""}}},
      {"spaces around =", "  A  =  two words  \n", {{"A", "two words"}}},
      {"further = and #", "A=x=y # z\n", {{"A", "x=y # z"}}},
      {"double quotes", "A=\"v w\"\n", {{"A", "v w"}}},
      {"single quotes", "A='v'\n", {{"A", "v"}}},
      {"single inside double", "A=\"'v'\"\n", {{"A", "v"}}},
      {"double inside single", "A='\"v\"'\n", {{"A", "\"v\""}}},
      {"lone opening quote", "A=\"v\n", {{"A", "v"}}},
      {"two double quotes", "A=\"\"\n", {{"A", ""}}},
      {"later wins", "A=1\nA=2\n", {{"A", "2"}}},
      {"export is part of the key", "export A=1\n", {{"export A", "1"}}},
      {"byte-order mark stays on the key", "\xEF\xBB\xBFK=v\n", {{"\xEF\xBB\xBFK", "v"}}},
      {"byte-order mark makes no comment", "\xEF\xBB\xBF# c=x\n", {{"\xEF\xBB\xBF# c", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Results are compared as a map, so a repeated key keeps its last value and the input order is
    // not checked.
    EXPECT_EQ(parse_env_text(c.text), c.want);
  }
}

TEST(Credwrap, KeepsTheAllowListedSettingsInTableOrder) {
  using Map = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Map env;
    std::string want;
  };
  // Each output key has fallbacks. A first key that is present, even with an empty value, beats
  // them, and a fallback's value is written under the first key. Lines follow the table's order,
  // not the input's.
  const Case cases[] = {
      {"all three, first keys",
       {{"LUMVANE_FIREBASE_PROJECT_ID", "p"}, {"LUMVANE_GOOGLE_CLIENT_SECRET", "s"},
        {"LUMVANE_GOOGLE_CLIENT_ID", "c"}, {"OTHER", "x"}},
       "LUMVANE_GOOGLE_CLIENT_ID=c\nLUMVANE_GOOGLE_CLIENT_SECRET=s\nLUMVANE_FIREBASE_PROJECT_ID=p\n"},
      {"first key beats fallback", {{"LUMVANE_GOOGLE_CLIENT_ID", "c"}, {"VITE_GOOGLE_CLIENT_ID_LOGIN", "v"}},
       "LUMVANE_GOOGLE_CLIENT_ID=c\n"},
      {"empty first key still wins", {{"LUMVANE_GOOGLE_CLIENT_ID", ""}, {"VITE_GOOGLE_CLIENT_ID_LOGIN", "v"}},
       "LUMVANE_GOOGLE_CLIENT_ID=\n"},
      {"fallbacks written under the first key",
       {{"VITE_FIREBASE_PROJECT_ID", "vp"}, {"GOOGLE_CLIENT_SECRET", "gs"}},
       "LUMVANE_GOOGLE_CLIENT_SECRET=gs\nLUMVANE_FIREBASE_PROJECT_ID=vp\n"},
      {"none", {{"LUMVANE_APPLE_KEY_ID", "k"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_sealed_settings(c.env), c.want);
  }
}

TEST(Credwrap, RefusesAnEnvFileWithoutAllowListedKeysAndWritesNothing) {
  testing::TempDir dir;
  // Neither line yields an allow-listed key, because this parser keeps export and the byte-order
  // mark as part of the key.
  write_file(dir / "e", "export LUMVANE_GOOGLE_CLIENT_ID=x\n\xEF\xBB\xBFLUMVANE_FIREBASE_PROJECT_ID=p\n");
  DriverRun r = run_driver({"--env", (dir / "e").string(), "--out", (dir / "gen" / "o").string()}, kKeyHex);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "credwrap: no allowlisted auth keys found (need Google client id and/or Firebase project id)\n");
  // The refusal comes before any write, so the output's parent folder is never created.
  EXPECT_FALSE(fs::exists(dir / "gen"));

  write_file(dir / "file", "");
  write_file(dir / "ok", "GOOGLE_CLIENT_SECRET=s\n");
  // Putting the output under a regular file makes folder creation fail, and the system's error
  // text is passed through.
  r = run_driver({"--env", (dir / "ok").string(), "--out", (dir / "file" / "o").string()}, kKeyHex);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "credwrap: Not a directory (os error 20)\n");
}

// The real tool, with its defaults, in a fresh working folder.
TEST(Credwrap, ToolSealsTheDefaultsAndReportsByteExactly) {
  testing::TempDir dir;
  write_file(dir / ".env.production",
             "# production\r\nLUMVANE_GOOGLE_CLIENT_ID=\"client.apps\"\r\nLUMVANE_GOOGLE_CLIENT_SECRET=s3cret\r\n"
             "LUMVANE_FIREBASE_PROJECT_ID=proj\r\nLUMVANE_APPLE_KEY_ID=nope\r\n");
  // With no arguments, the tool reads .env.production from its working folder and writes
  // gen/auth_env.lvenv. A trailing newline on the key must be accepted.
  testing::ChildProcess p({CREDWRAP_BINARY}, {{"LUMVANE_SECRETS_WRAP_KEY", kKeyHex + "\n"}},
                          dir.path().string());
  p.close_stdin();
  std::string out;
  while (auto line = p.read_line()) out += *line + "\n";
  ASSERT_EQ(p.wait(), 0) << p.stderr_text();
  // The quotes, CR endings, comment and non-allow-listed key are all gone from the sealed text.
  const std::string plain =
      "LUMVANE_GOOGLE_CLIENT_ID=client.apps\nLUMVANE_GOOGLE_CLIENT_SECRET=s3cret\nLUMVANE_FIREBASE_PROJECT_ID=proj\n";
  // The report counts plaintext bytes, here the length of plain.
  EXPECT_EQ(out, "sealed " + std::to_string(plain.size()) +
                     " plaintext bytes \xE2\x86\x92 gen/auth_env.lvenv (logical=auth_env)\n");
  EXPECT_EQ(p.stderr_text(), "");
  EXPECT_EQ(open_sealed(dir / "gen" / "auth_env.lvenv"), plain);
  // gen holds only the sealed file, so no temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "gen"), fs::directory_iterator()), 1);
}

TEST(Credwrap, ToolFailsWithOneLineAndExitCodeOne) {
  testing::TempDir dir;
  testing::ChildProcess p({CREDWRAP_BINARY}, {{"LUMVANE_SECRETS_WRAP_KEY", kKeyHex}}, dir.path().string());
  p.close_stdin();
  // On failure nothing reaches stdout, and stderr gets exactly one line.
  EXPECT_FALSE(p.read_line());
  EXPECT_EQ(p.wait(), 1);
  EXPECT_EQ(p.stderr_text(), "credwrap: read .env.production: No such file or directory (os error 2)\n");
}

TEST(Credwrap, ToolReportsABareOutputNameUnchanged) {
  testing::TempDir dir;
  write_file(dir / "in.env", "VITE_FIREBASE_PROJECT_ID=abc\n");
  // A repeated --out keeps its last value, and a relative output name is reported as given.
  testing::ChildProcess p({CREDWRAP_BINARY, "--out", "first", "--env", "in.env", "--out", "sealed.bin"},
                          {{"LUMVANE_SECRETS_WRAP_KEY", kKeyHex}}, dir.path().string());
  p.close_stdin();
  auto line = p.read_line();
  ASSERT_EQ(p.wait(), 0) << p.stderr_text();
  // One line of 31 characters plus its line feed.
  EXPECT_EQ(line, "sealed 32 plaintext bytes \xE2\x86\x92 sealed.bin (logical=auth_env)");
  // The earlier --out value is dropped, not written as well.
  EXPECT_FALSE(fs::exists(dir / "first"));
  // The VITE fallback's value is sealed under its first key.
  EXPECT_EQ(open_sealed(dir / "sealed.bin"), "LUMVANE_FIREBASE_PROJECT_ID=abc\n");
}

}  // namespace
}  // namespace lumvane::credwrap
