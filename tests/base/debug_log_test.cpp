/*
 * Tests the process-wide debug log ring. push_debug_log stamps and stores a line, get_debug_logs
 * returns a snapshot oldest first, and clear_debug_logs empties the ring. escape_log_line makes
 * control characters visible and replaces invalid UTF-8. The ring is shared by every test, so each
 * one clears it before pushing.
 */
#include "base/debug_log.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <thread>

namespace lumvane::base {
namespace {

TEST(DebugLog, RingKeepsTheNewest2000Lines) {
  clear_debug_logs();
  for (int i = 0; i < 2001; ++i) push_debug_log("line " + std::to_string(i));
  auto logs = get_debug_logs();
  ASSERT_EQ(logs.size(), 2000u);
  EXPECT_EQ(logs.front().message, "line 1");
  EXPECT_EQ(logs.back().message, "line 2000");

  clear_debug_logs();
  push_debug_log("");
  logs = get_debug_logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].message, "");
  // The stamp is in milliseconds since the Unix epoch; the bound rules out an unset or
  // seconds-based stamp.
  EXPECT_GT(logs[0].ts_ms, 1'600'000'000'000);
}

TEST(DebugLog, ConcurrentPushesLoseAndDuplicateNothing) {
  clear_debug_logs();
  constexpr int kThreads = 8, kLines = 200;
  {
    // The jthreads join when this block ends, so every push is finished before the snapshot is
    // taken.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([t] {
        for (int i = 0; i < kLines; ++i) push_debug_log(std::to_string(t) + ":" + std::to_string(i));
      });
  }
  auto logs = get_debug_logs();
  ASSERT_EQ(logs.size(), static_cast<size_t>(kThreads * kLines));
  std::set<std::string> unique;
  for (const auto& e : logs) unique.insert(e.message);
  EXPECT_EQ(unique.size(), logs.size());
}

TEST(DebugLog, EntryJsonKeepsKeyOrder) {
  // tsMs must come before message, so the serializer has to keep insertion order; sorting keys
  // alphabetically would put message first.
  EXPECT_EQ(to_json(DebugLogEntry{12, "hi"}).dump(), R"({"tsMs":12,"message":"hi"})");
}

}  // namespace
}  // namespace lumvane::base

namespace lumvane::base {
namespace {

TEST(DebugLog, LinesThatAreNotUtf8StayReadable) {
  clear_debug_logs();
  push_debug_log("path /photos/caf\xe9.jpg");
  auto logs = get_debug_logs();
  ASSERT_EQ(logs.size(), 1u);
  // The lone high byte becomes a three-byte replacement sequence instead of being dropped, so the
  // stored line is valid UTF-8 and dumping it cannot throw.
  EXPECT_EQ(logs[0].message, "path /photos/caf\xef\xbf\xbd.jpg");
  EXPECT_NO_THROW((void)to_json(logs[0]).dump());
}

}  // namespace
}  // namespace lumvane::base

namespace lumvane::base {
namespace {

// A file name is outside text: it must not split a log line or reach a
// terminal as an escape sequence.
TEST(DebugLog, ControlCharactersInOutsideTextAreEscaped) {
  struct Case {
    const char* name;
    std::string message;
    std::string want;
  };
  // Printable multi-byte UTF-8 and a literal backslash pass through unchanged. C0 controls, DEL
  // and C1 controls are escaped. Invalid bytes are replaced, and a newline that follows them is
  // still escaped.
  const Case cases[] = {
      {"newline forges no second line", "[import] file a.jpg\n[auth] signed in",
       "[import] file a.jpg\\n[auth] signed in"},
      {"carriage return and tab", "x\r\ty", "x\\r\\ty"},
      {"terminal escape", "name \x1b[2J\x1b]0;title\x07.jpg", "name \\x1b[2J\\x1b]0;title\\x07.jpg"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"C1 control as UTF-8", "a\xc2\x9b" "31mred", "a\\u009b31mred"},
      {"printable text kept", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x93\xb7 \\n",
       "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x93\xb7 \\n"},
      {"invalid UTF-8 replaced", "a\xe9\n", "a\xef\xbf\xbd\\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is checked directly and after a trip through the ring, so push_debug_log must
    // apply the same escaping.
    EXPECT_EQ(escape_log_line(c.message), c.want);
    clear_debug_logs();
    push_debug_log(c.message);
    auto logs = get_debug_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].message, c.want);
  }
}

}  // namespace
}  // namespace lumvane::base
