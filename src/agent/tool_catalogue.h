// The fixed list of tools the agent server offers, as "tools/list" gives it.
#pragma once

#include <span>

#include <nlohmann/json.hpp>

namespace lumvane::agent {

// Three static texts fixed at build time.
struct AgentToolDescriptor {
  const char* name;
  const char* description;
  const char* input_schema;  // JSON Schema text
};

// The 37 tools in the order "tools/list" returns them.
std::span<const AgentToolDescriptor> agent_tool_catalogue();

// One {"description","inputSchema","name"} per descriptor, in table order; a
// schema text that does not parse becomes {"type":"object"}. Built afresh
// on every call.
nlohmann::json build_tool_list(std::span<const AgentToolDescriptor> descriptors);

}  // namespace lumvane::agent
