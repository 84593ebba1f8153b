/*
 * Checks the bridge file that announces the agent endpoint. Writing must produce one exact text
 * layout, readable and writable by the owner only, with nothing else left in the folder. Reading
 * must accept the object form and the positional array form and refuse anything that is not a
 * valid loopback endpoint of protocol 1. Start-up must remove a file whose process has ended,
 * while exit must remove only the file written by this process.
 */
#include "agent/bridge_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace lumvane::agent {
namespace {

namespace fs = std::filesystem;

// Forks a child that exits at once and then reaps it, giving a pid whose process has already
// ended.
pid_t dead_pid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// Every field is fixed except the pid: protocol 1, loopback, port 4242 and a 64-character token.
BridgeEndpoint endpoint_for(std::uint32_t pid) {
  return BridgeEndpoint{1, pid, "127.0.0.1", 4242, std::string(64, 'a')};
}

TEST(BridgeFile, WritesTheFixedLayout) {
  testing::TempDir dir;
  ASSERT_TRUE(write_bridge_file(dir / kBridgeFileName, endpoint_for(12)));
  std::ifstream in(dir / kBridgeFileName);
  std::stringstream text;
  text << in.rdbuf();
  // The layout is two-space indented JSON with the keys in this fixed order and no final newline.
  EXPECT_EQ(text.str(), "{\n  \"protocolVersion\": 1,\n  \"pid\": 12,\n  \"host\": \"127.0.0.1\",\n"
                        "  \"port\": 4242,\n  \"token\": \"" + std::string(64, 'a') + "\"\n}");
  // It holds a token: owner-only, and no temporary file is left beside it.
  EXPECT_EQ(fs::status(dir / kBridgeFileName).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The folder holds exactly one entry, the bridge file, so any temporary file used while writing
  // is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

// An empty prefix means the text must read successfully. Otherwise only the start of the message
// is compared, so the parser's detail after "not valid: " may vary.
TEST(BridgeFile, ReadRejectsWhatIsNotAValidEndpoint) {
  const std::string tok = std::string(64, 'b');
  struct Case {
    const char* name;
    std::string text;
    std::string want_error_prefix;  // empty: valid
  };
  // A token of one character passes, so reading checks only that the token is not empty. Trailing
  // blank lines are accepted but a trailing "x" is not, and 70000 does not fit a port.
  const Case cases[] = {
      {"array form", "[1, 5, \"127.0.0.1\", 80, \"" + tok + "\"]", ""},
      {"trailing whitespace", "{\"protocolVersion\":1,\"pid\":5,\"host\":\"127.0.0.1\",\"port\":80,\"token\":\"t\"}\n\n", ""},
      {"duplicate key", "{\"protocolVersion\":1,\"pid\":5,\"pid\":6,\"host\":\"127.0.0.1\",\"port\":80,\"token\":\"t\"}",
       "agent endpoint is not valid: "},
      {"trailing garbage", "{\"protocolVersion\":1,\"pid\":5,\"host\":\"127.0.0.1\",\"port\":80,\"token\":\"t\"} x",
       "agent endpoint is not valid: "},
      {"port too wide", "{\"protocolVersion\":1,\"pid\":5,\"host\":\"127.0.0.1\",\"port\":70000,\"token\":\"t\"}",
       "agent endpoint is not valid: "},
      {"missing token", "{\"protocolVersion\":1,\"pid\":5,\"host\":\"127.0.0.1\",\"port\":80}",
       "agent endpoint is not valid: missing field `token`"},
      {"protocol 2", "{\"protocolVersion\":2,\"pid\":5,\"host\":\"127.0.0.1\",\"port\":80,\"token\":\"t\"}",
       "agent endpoint protocol 2 is not supported"},
      {"not loopback", "{\"protocolVersion\":1,\"pid\":5,\"host\":\"0.0.0.0\",\"port\":80,\"token\":\"t\"}",
       "agent endpoint host is not loopback"},
      {"empty token", "{\"protocolVersion\":1,\"pid\":5,\"host\":\"127.0.0.1\",\"port\":80,\"token\":\"\"}",
       "agent endpoint is incomplete"},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file is truncated and rewritten for each case.
    std::ofstream(dir / "b.json", std::ios::trunc) << c.text;
    auto got = read_bridge_file(dir / "b.json");
    if (c.want_error_prefix.empty()) {
      EXPECT_TRUE(got.is_ok()) << got.message();
    } else {
      ASSERT_FALSE(got.is_ok());
      EXPECT_EQ(got.message().substr(0, c.want_error_prefix.size()), c.want_error_prefix);
    }
  }
}

// Start-up removes a file whose process is gone; exit removes this process's own.
TEST(BridgeFile, StartUpRemovesAStaleFileAndExitOnlyItsOwn) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> write;
    bool kept_at_start;
    bool kept_at_exit;
  };
  auto endpoint_of = [](std::uint32_t pid) {
    return [pid](const fs::path& d) { (void)write_bridge_file(d / kBridgeFileName, endpoint_for(pid)); };
  };
  // pid 0 is removed at start, like an ended process. A file of text that is not JSON is removed
  // by both calls.
  const Case cases[] = {
      {"ended process", endpoint_of(dead_pid()), false, true},
      {"this process", endpoint_of(getpid()), true, false},
      {"live process (init)", endpoint_of(1), true, true},
      {"pid zero", endpoint_of(0), false, true},
      {"garbage", [](const fs::path& d) { std::ofstream(d / kBridgeFileName) << "not json"; }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir at_start, at_exit;
    c.write(at_start.path());
    c.write(at_exit.path());
    remove_stale_bridge_file(at_start.path());
    remove_own_bridge_file(at_exit.path());
    EXPECT_EQ(fs::exists(at_start / kBridgeFileName), c.kept_at_start);
    EXPECT_EQ(fs::exists(at_exit / kBridgeFileName), c.kept_at_exit);
  }
  // A missing file is not an error for either call.
  testing::TempDir empty;
  remove_stale_bridge_file(empty.path());  // no file: nothing happens
  remove_own_bridge_file(empty.path());
}

}  // namespace
}  // namespace lumvane::agent
