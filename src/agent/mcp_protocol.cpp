/*
 * Turns one JSON-RPC message body into a response text. handle_mcp_message parses it with
 * parse_mcp_json, answers malformed input and unknown methods with error objects, drops
 * notifications, and dispatches ping, initialize, tools/list and tools/call. A tools/call goes
 * through mcp_call_tool, which runs the named tool and wraps its value or error with
 * tool_call_result. Every response passes through serialize_rpc_response, so a failed write
 * becomes the fixed internal-error text instead of an exception.
 */
#include "agent/mcp_protocol.h"

#include "agent/agent_tools.h"
#include "agent/mcp_json.h"
#include "agent/tool_catalogue.h"

namespace lumvane::agent {

using nlohmann::json;

namespace {

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

// Returned unchanged as the instructions field of each initialize result.
constexpr const char* kInstructions =
    "This connection stays up while Lumvane restarts. Tool calls need the open app and a signed-in user. "
    "Before create_album, start_cull, export_photos, export_to_lightroom, or set_edit_adjustments, call the "
    "tool once without choicesConfirmed. It returns questions. Ask the user every question and wait for "
    "their answer. Do not invent a folder, album name, on/off switch, threshold, export format, or edit. "
    "Call again with their answers, choicesConfirmed:true, and confirmed:true for a write. Closed-eye counts "
    "are counts.closedEyes. A selected or review label can still be a closed-eye photo. An unfinished cull "
    "returns run_not_completed instead of an empty result list.";

// Builds and serializes an error response in one step; callers pass a null id when the message was
// not read far enough to find one.
std::string error_text(const json& id, int code, std::string_view message) {
  return serialize_rpc_response(rpc_error_response(id, code, message));
}

}  // namespace

json mcp_initialize() {
  return {{"capabilities", {{"tools", {{"listChanged", false}}}}},
          {"instructions", kInstructions},
          {"protocolVersion", kMcpProtocolVersion},
          {"serverInfo", {{"name", "lumvane"}, {"version", LUMVANE_VERSION}}}};
}

json mcp_list_tools() { return {{"tools", build_tool_list(agent_tool_catalogue())}}; }

// The value appears twice: as compact text inside a one-element content array, and unchanged under
// structuredContent. If writing the text throws, the text falls back to "{}" while
// structuredContent still carries the value.
json tool_call_result(const json& value, bool is_error) {
  std::string text;
  try {
    text = write_mcp_json(value);
  } catch (const std::exception&) {
    text = "{}";
  }
  return {{"content", json::array({{{"text", std::move(text)}, {"type", "text"}}})},
          {"isError", is_error},
          {"structuredContent", value}};
}

// A name is taken only from an object params whose name is a string; a missing, non-object or
// nameless params is the only error returned. A missing arguments key becomes an empty object,
// while arguments of any other type are passed on as sent for the tool to judge.
ToolResult mcp_call_tool(const AgentToolContext& tools, const json& params) {
  const json* name = nullptr;
  if (params.is_object()) {
    auto it = params.find("name");
    if (it != params.end() && it->is_string()) name = &*it;
  }
  if (!name) return AgentToolError::invalid_input("tools/call requires name");
  static const json kNoArguments = json::object();
  auto args = params.find("arguments");
  const json& arguments = args == params.end() ? kNoArguments : *args;
  // An exception from the tool becomes an internal error carrying its what() text. It is then
  // reported like any returned error.
  ToolResult outcome = [&]() -> ToolResult {
    try {
      return call_agent_tool(tools, name->get_ref<const std::string&>(), arguments);
    } catch (const std::exception& e) {
      return AgentToolError::internal(e.what());
    }
  }();
  // A tool failure is answered as a normal result with isError true, not as a JSON-RPC error.
  if (!outcome) return tool_call_result(tool_error_value(outcome.error()), true);
  return tool_call_result(*outcome, false);
}

json rpc_error_response(const json& id, int code, std::string_view message) {
  return {{"error", {{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

std::string serialize_rpc_response(const json& response) {
  try {
    return write_mcp_json(response);
  } catch (const std::exception&) {
    return std::string(kRpcInternalErrorText);
  }
}

// Order matters: the method field is checked before the notification test. A message without an id
// whose method is missing or not a string still gets an invalid-request answer, with id null.
std::optional<std::string> handle_mcp_message(const AgentToolContext& tools, std::string_view body) {
  std::optional<json> message = parse_mcp_json(body);
  if (!message) return error_text(nullptr, kParseError, "parse error");
  if (!message->is_object()) return error_text(nullptr, kInvalidRequest, "invalid request");

  auto id_it = message->find("id");
  const bool has_id = id_it != message->end();
  // A present id is echoed whatever its type, so {"id":null,...} counts as a request, not a
  // notification.
  const json id = has_id ? *id_it : json(nullptr);
  auto method_it = message->find("method");
  if (method_it == message->end() || !method_it->is_string()) {
    return error_text(id, kInvalidRequest, "invalid request");
  }
  // Notifications are dropped whatever they name, a tools/call included.
  if (!has_id) return std::nullopt;

  const std::string& method = method_it->get_ref<const std::string&>();
  static const json kNoParams;
  auto params_it = message->find("params");
  const json& params = params_it == message->end() ? kNoParams : *params_it;
  json result;
  if (method == "ping") {
    result = json::object();
  } else if (method == "initialize") {
    result = mcp_initialize();
  } else if (method == "tools/list") {
    result = mcp_list_tools();
  } else if (method == "tools/call") {
    ToolResult called = mcp_call_tool(tools, params);
    // Reached only when params name no tool, because mcp_call_tool turns every tool failure into
    // an isError result.
    if (!called) return error_text(id, kInvalidParams, called.error().message());
    result = std::move(*called);
  } else {
    return error_text(id, kMethodNotFound, "method not found");
  }
  return serialize_rpc_response({{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}});
}

}  // namespace lumvane::agent
