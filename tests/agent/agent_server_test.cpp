/*
 * Tests AgentServer's start and stop around its bridge file. A start whose folder cannot be
 * created returns an error and leaves the server disabled. Two starts racing from separate threads
 * both succeed, reporting one port that also appears in the bridge file. stop closes that port,
 * while stop_thread leaves the file for remove_own_bridge_file.
 */
#include "agent/agent_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "agent/bridge_file.h"
#include "support/raw_http_client.h"
#include "support/temp_dir.h"

namespace lumvane::agent {
namespace {

namespace fs = std::filesystem;

// Returns an empty tool context on each call; these tests never send a request that needs real
// services.
ToolContextSource no_services() {
  return [] { return AgentToolContext{}; };
}

TEST(AgentServer, AStartThatCannotWriteTheBridgeFileLeavesNothingRunning) {
  testing::TempDir dir;
  // A plain file takes the folder's name, so creating the agent folder fails.
  std::ofstream(dir / "not-a-folder") << "x";
  AgentServer server;
  auto started = server.start(no_services(), dir / "not-a-folder");
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.message().starts_with("create agent dir: ")) << started.message();
  EXPECT_FALSE(server.status().enabled);
}

TEST(AgentServer, OverlappingStartsEndWithOneServerWhoseEndpointIsInTheFile) {
  testing::TempDir dir;
  AgentServer server;
  // Both results start as errors, so a thread that never assigns its result would fail the check
  // after the joins.
  Result<AgentStatus> a = Error{""}, b = Error{""};
  std::thread first([&] { a = server.start(no_services(), dir.path()); });
  std::thread second([&] { b = server.start(no_services(), dir.path()); });
  first.join();
  second.join();
  ASSERT_TRUE(a && b);
  // Equal ports show that the second start reused the running server instead of starting another
  // one.
  EXPECT_EQ(a->port, b->port);
  auto endpoint = read_bridge_file(dir / kBridgeFileName);
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(endpoint->port, a->port);

  auto stopped = server.stop(dir.path());
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(stopped->enabled);
  EXPECT_FALSE(stopped->port);
  // Once stopped, nothing accepts connections on the old port.
  EXPECT_FALSE(testing::RawHttpConnection(*a->port).connected());
}

TEST(AgentServer, StopThreadAtExitLeavesTheFileToTheCaller) {
  testing::TempDir dir;
  AgentServer server;
  ASSERT_TRUE(server.start(no_services(), dir.path()));
  server.stop_thread();
  EXPECT_FALSE(server.status().enabled);
  // stop_thread ends the server but leaves the bridge file in place; only remove_own_bridge_file
  // deletes it.
  EXPECT_TRUE(fs::exists(dir / kBridgeFileName));
  remove_own_bridge_file(dir.path());
  EXPECT_FALSE(fs::exists(dir / kBridgeFileName));
}

}  // namespace
}  // namespace lumvane::agent
