// MCP over JSON-RPC 2.0: one message in, one response text or none out.
// Serves "initialize", "ping", "tools/list" and "tools/call"; keeps no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/tool_context.h"
#include "agent/tool_error.h"

namespace lumvane::agent {

inline constexpr const char* kMcpProtocolVersion = "2025-11-25";

// Written whenever a response cannot be written as text.
inline constexpr std::string_view kRpcInternalErrorText =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"internal error"}})";

// The compact response text, or none for a notification (a message without
// an "id"). Malformed messages, unknown methods and failing tools are
// answered, never thrown; an exception a tool throws becomes its
// "internal_error". Runs on the server thread.
std::optional<std::string> handle_mcp_message(const AgentToolContext& tools, std::string_view body);

// {"capabilities","instructions","protocolVersion","serverInfo"}, whatever
// the client asked for.
nlohmann::json mcp_initialize();

// {"tools":[...]} from the whole catalogue.
nlohmann::json mcp_list_tools();

// The tool result of the call `params` names; an error only when params
// name no tool ("invalid_input" "tools/call requires name").
ToolResult mcp_call_tool(const AgentToolContext& tools, const nlohmann::json& params);

// {"content":[{"text":<value as compact text>,"type":"text"}],"isError","structuredContent"}.
nlohmann::json tool_call_result(const nlohmann::json& value, bool is_error);

// {"error":{"code","message"},"id","jsonrpc":"2.0"}.
nlohmann::json rpc_error_response(const nlohmann::json& id, int code, std::string_view message);

// The response as compact text; kRpcInternalErrorText when it cannot be written.
std::string serialize_rpc_response(const nlohmann::json& response);

}  // namespace lumvane::agent
