// One MCP message as the agent endpoint hands it on: any JSON-RPC text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent/mcp_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)lumvane::agent::handle_mcp_message(lumvane::agent::AgentToolContext{}, body);
  return 0;
}
