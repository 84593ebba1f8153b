// The bridge file "agent-bridge.json" that tells the MCP helper where the
// agent endpoint listens, and its start-up clean-up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace lumvane::agent {

inline constexpr const char* kBridgeFileName = "agent-bridge.json";

struct BridgeEndpoint {
  std::uint32_t protocol_version = 1;
  std::uint32_t pid = 0;
  std::string host;
  std::uint16_t port = 0;
  std::string token;
};

// Pretty layout, keys in fixed order; written to "agent-bridge.json.tmp" and
// renamed over the target.
Status write_bridge_file(const std::filesystem::path& path, const BridgeEndpoint& endpoint);

// Reads and validates a bridge file (protocol 1, loopback host, port and token set).
Result<BridgeEndpoint> read_bridge_file(const std::filesystem::path& path);

// Deletes folder/agent-bridge.json when it is a regular file; errors ignored.
void remove_bridge_file(const std::filesystem::path& folder);

// At exit: removes a bridge file that names this process or is not valid;
// keeps a valid one of another process. Never fails.
void remove_own_bridge_file(const std::filesystem::path& folder);

// Removes a bridge file that is unreadable or whose process no longer runs;
// keeps one of this process or of a live process. Never fails.
void remove_stale_bridge_file(const std::filesystem::path& folder);

}  // namespace lumvane::agent
