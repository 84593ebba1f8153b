#include "app/stats_sync_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/debug_log.h"

namespace lumvane::app {
namespace {

TEST(StatsSyncThreads, AThrowingBodyIsLoggedAndTheProgramGoesOn) {
  base::clear_debug_logs();
  {
    StatsSyncThreads threads;
    ASSERT_TRUE(threads.start([](std::stop_token) { throw std::runtime_error("counter overflow"); }));
    ASSERT_TRUE(threads.start([](std::stop_token) { throw 42; }));
  }  // joined here; an escaped exception would have ended the process
  std::vector<std::string> lines;
  for (const auto& e : base::get_debug_logs()) lines.push_back(e.message);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[stats] sync failed: counter overflow"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[stats] sync failed: unknown error"), lines.end());
}

}  // namespace
}  // namespace lumvane::app
