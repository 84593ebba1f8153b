/*
 * Tests env-file loading. parse_env_text turns text into ordered key/value pairs and reports
 * whether a malformed line stopped it. load_env_file applies one file to the process environment,
 * and load_env_files reads ../.env and then ./.env relative to the working directory. In the test,
 * a variable the process already had keeps its value, and the parent file's values win over the
 * local file's.
 */
#include "base/env_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_dir.h"
#include "base/utf8.h"

namespace lumvane::base {
namespace {

void write_file(const std::filesystem::path& p, const std::string& text) {
  // Binary mode writes CRLF endings and byte-order-mark bytes exactly as given.
  std::ofstream(p, std::ios::binary) << text;
}

TEST(EnvFiles, ParsesTheCommonSyntax) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> want;
    bool stopped;
  };
  // This parser strips a leading byte-order mark and accepts export, quotes, escapes and inline
  // comments after unquoted values. It stops at the first line it cannot parse and keeps only the
  // pairs before it.
  const Case cases[] = {
      {"plain and blank lines", "A=1\n\n# note\nB = two words \n", {{"A", "1"}, {"B", "two words"}}, false},
      {"byte-order mark", "\xEF\xBB\xBFKEY=v\n", {{"KEY", "v"}}, false},
      {"quotes and escapes", "A='x # y'\nB=\"a\\nb\" # c\nexport C=3\nD=\n",
       {{"A", "x # y"}, {"B", "a\nb"}, {"C", "3"}, {"D", ""}}, false},
      {"inline comment", "A=v # comment\n", {{"A", "v"}}, false},
      {"bad third line ends the file", "A=1\nB=2\nnot a line\nC=3\n", {{"A", "1"}, {"B", "2"}}, true},
      {"unterminated quote", "A=\"open\nB=2\n", {}, true},
      {"crlf endings", "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse_env_text(c.text);
    EXPECT_EQ(got.vars, c.want);
    EXPECT_EQ(got.stopped_at_bad_line, c.stopped);
  }
}

// Runs in the working directory of a temp folder with "../.env" and ".env".
TEST(EnvFiles, ProcessEnvironmentWinsThenParentFileThenLocalFile) {
  testing::TempDir dir;
  auto work = dir / "work";
  std::filesystem::create_directories(work);
  write_file(dir / ".env", "LV_T_BOTH=parent\nLV_T_PROC=parent\nLV_T_PARENT=p1\nbroken\nLV_T_AFTER_BAD=x\n");
  write_file(work / ".env", "\xEF\xBB\xBFLV_T_LOCAL=local\nLV_T_BOTH=local\nLV_T_PROC=local\nLV_T_AFTER_BAD=local\n");
  ::setenv("LV_T_PROC", "process", 1);
  for (const char* k : {"LV_T_BOTH", "LV_T_PARENT", "LV_T_LOCAL", "LV_T_AFTER_BAD"}) ::unsetenv(k);

  auto old = std::filesystem::current_path();
  // Both files are resolved against the current directory, so the test moves into work and
  // restores the old directory right after loading.
  std::filesystem::current_path(work);
  load_env_files();
  std::filesystem::current_path(old);

  EXPECT_STREQ(std::getenv("LV_T_PROC"), "process");
  EXPECT_STREQ(std::getenv("LV_T_BOTH"), "parent");
  EXPECT_STREQ(std::getenv("LV_T_PARENT"), "p1");
  EXPECT_STREQ(std::getenv("LV_T_LOCAL"), "local");
  EXPECT_STREQ(std::getenv("LV_T_AFTER_BAD"), "local");  // the bad line ended only "../.env"
}

TEST(EnvFiles, DirectoryNamedDotEnvAndInvalidUtf8Values) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / ".env");
  load_env_file(dir / ".env");  // ignored, no crash

  write_file(dir / "x.env", "LV_T_BAD_UTF8=replaced\n");
  ::setenv("LV_T_BAD_UTF8", "\xff\xfe", 1);
  load_env_file(dir / "x.env");
  EXPECT_STREQ(std::getenv("LV_T_BAD_UTF8"), "replaced");
  EXPECT_FALSE(is_valid_utf8("\xc0\x80"));  // overlong
  EXPECT_TRUE(is_valid_utf8("caf\xc3\xa9"));
}

}  // namespace
}  // namespace lumvane::base
