// The agent switch in the real lumvaneai through the stdio host: the bridge
// file it writes, what a start while on and a stop while off do, and what
// is left at exit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/bridge_file.h"
#include "base/file_io.h"
#include "support/raw_http_client.h"
#include "support/stdio_session.h"
#include "support/temp_dir.h"

namespace lumvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

fs::path data_folder(const testing::TempDir& root) { return root / "data" / LUMVANE_IDENTIFIER; }

std::string read_text(const fs::path& file) {
  auto text = base::read_file_bytes(file);
  return text ? *text : std::string();
}

json sign_up(testing::StdioSession& session) {
  return session.call("auth_register", {{"request", {{"email", "ann@example.com"}, {"password", "secret12"}}}});
}

bool port_open(std::uint16_t port) { return testing::RawHttpConnection(port).connected(); }

TEST(AgentSwitchStdioE2E, OnWritesTheBridgeFileOnceAndOffClosesThePortAndRemovesIt) {
  testing::TempDir root;
  const fs::path bridge = data_folder(root) / agent::kBridgeFileName;
  testing::StdioSession session(root.path());

  // Signed out: switching on is refused, switching off works.
  EXPECT_EQ(session.call("agent_set_enabled", {{"enabled", true}})["reject"], "Not authenticated");
  EXPECT_EQ(session.call("agent_status", json::object())["resolve"],
            (json{{"enabled", false}, {"port", nullptr}, {"helperPath", nullptr}}));
  ASSERT_TRUE(sign_up(session).contains("resolve"));

  const json on = session.call("agent_set_enabled", {{"enabled", true}});
  ASSERT_TRUE(on.contains("resolve")) << on.dump();
  EXPECT_EQ(on["resolve"]["enabled"], true);
  const std::uint16_t port = on["resolve"]["port"];
  const std::string first = read_text(bridge);
  auto endpoint = agent::read_bridge_file(bridge);
  ASSERT_TRUE(endpoint) << endpoint.message();
  EXPECT_EQ(first, "{\n  \"protocolVersion\": 1,\n  \"pid\": " + std::to_string(endpoint->pid) +
                       ",\n  \"host\": \"127.0.0.1\",\n  \"port\": " + std::to_string(port) +
                       ",\n  \"token\": \"" + endpoint->token + "\"\n}");
  EXPECT_NE(endpoint->pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(endpoint->token.size(), 64u);
  EXPECT_TRUE(std::all_of(endpoint->token.begin(), endpoint->token.end(),
                          [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
  EXPECT_EQ(fs::status(bridge).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  for (const auto& entry : fs::directory_iterator(data_folder(root))) {
    EXPECT_EQ(entry.path().filename().string().find("agent-bridge.json."), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(port_open(port));

  // On again: same port, same token, the file untouched.
  const auto written_at = fs::last_write_time(bridge);
  const json again = session.call("agent_set_enabled", {{"enabled", true}});
  EXPECT_EQ(again["resolve"]["port"], port);
  EXPECT_EQ(read_text(bridge), first);
  EXPECT_EQ(fs::last_write_time(bridge), written_at);

  // The token is in the bridge file and nowhere else.
  const json status = session.call("agent_status", json::object());
  EXPECT_EQ(status["resolve"], (json{{"enabled", true}, {"port", port}, {"helperPath", nullptr}}));
  const json logs = session.call("get_debug_logs", json::object());
  EXPECT_NE(logs.dump().find("[agent] listening on 127.0.0.1:"), std::string::npos);
  EXPECT_EQ(logs.dump().find(endpoint->token), std::string::npos);

  // Off, then on again: a new token.
  EXPECT_EQ(session.call("agent_set_enabled", {{"enabled", false}})["resolve"]["enabled"], false);
  EXPECT_FALSE(fs::exists(bridge));
  EXPECT_FALSE(port_open(port));
  ASSERT_TRUE(session.call("agent_set_enabled", {{"enabled", true}}).contains("resolve"));
  auto second = agent::read_bridge_file(bridge);
  ASSERT_TRUE(second);
  EXPECT_NE(second->token, endpoint->token);

  // Exit closes the port and removes this process's file.
  EXPECT_EQ(session.finish(), 0);
  EXPECT_FALSE(fs::exists(bridge));
  EXPECT_FALSE(port_open(second->port));
}

TEST(AgentSwitchStdioE2E, OffWhileOffRemovesALeftoverAndExitKeepsAnotherLiveProcesssFile) {
  testing::TempDir root;
  fs::create_directories(data_folder(root));
  const fs::path bridge = data_folder(root) / agent::kBridgeFileName;
  // A file of a live process (this test) stays at start-up and at exit.
  const agent::BridgeEndpoint other{1, static_cast<std::uint32_t>(::getpid()), "127.0.0.1", 9, std::string(64, 'a')};
  ASSERT_TRUE(agent::write_bridge_file(bridge, other));
  {
    testing::StdioSession session(root.path());
    EXPECT_EQ(session.call("agent_status", json::object())["resolve"]["enabled"], false);
    EXPECT_EQ(session.finish(), 0);
  }
  EXPECT_TRUE(fs::exists(bridge));

  // Switching off while off deletes it, signed out as it is.
  testing::StdioSession session(root.path());
  const json off = session.call("agent_set_enabled", {{"enabled", false}});
  EXPECT_EQ(off["resolve"], (json{{"enabled", false}, {"port", nullptr}, {"helperPath", nullptr}}));
  EXPECT_FALSE(fs::exists(bridge));
  EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace lumvane
