// The agent server's request loop: POST "/mcp" on the loopback listener,
// checked in a fixed order (path, method, origin, bearer token, body), its
// body handed to the MCP handler and answered with JSON.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "agent/loopback_http.h"
#include "agent/tool_context.h"

namespace lumvane::agent {

inline constexpr std::size_t kMaxAgentBodyBytes = 1024 * 1024;

// Answers `request` with `status`, Content-Type "application/json" and `body`.
void respond_json(HttpRequest& request, int status, std::string_view body);

// Takes requests one at a time until `stop` is raised or waiting fails;
// the listener and the token end with it. Each accepted body is handled
// with a tool context fresh from `tools`. Nothing escapes: a request whose
// handling throws is answered 500 with an empty body and the loop goes on.
// Runs on the thread "lumvane-agent".
void serve_agent_requests(std::unique_ptr<LoopbackHttpListener> listener, const ToolContextSource& tools,
                          std::string token, const StopSignal& stop);

}  // namespace lumvane::agent
