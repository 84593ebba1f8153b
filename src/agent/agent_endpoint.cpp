/*
 * Serves the agent's MCP endpoint on the loopback listener, one request at a time. Each request
 * first passes the header checks (path, method, Origin, bearer token), so a refused caller never
 * has its body read. The body must then arrive complete and be valid UTF-8 before
 * handle_mcp_message sees it. A reply from the handler goes out with 200; no reply goes out as 202
 * with an empty body. The loop owns the bearer token and wipes it with OPENSSL_cleanse when the
 * loop ends.
 */
#include "agent/agent_endpoint.h"

#include <openssl/crypto.h>

#include "agent/mcp_protocol.h"
#include "base/debug_log.h"
#include "base/unicode_case.h"
#include "base/unicode_trim.h"
#include "base/utf8.h"

namespace lumvane::agent {

namespace {

using namespace std::chrono_literals;

// The bound on each next_request call; a wait that ends without a request loops back to the stop
// check.
constexpr auto kRequestWait = 1000ms;

// Only the part before the first '?' is compared, so "/mcp?x=1" matches while "/mcp/" and "/MCP"
// do not. With no '?', find gives npos and substr keeps the whole target.
bool path_is_mcp(std::string_view target) { return target.substr(0, target.find('?')) == "/mcp"; }

// No Origin, an empty one, "null", or http(s) to localhost or 127.0.0.1 on
// any port and path. The scheme and host are compared as they are written.
bool origin_allowed(const std::string* header) {
  if (!header) return true;
  std::string_view origin = base::trim_unicode_whitespace(*header);
  if (origin.empty() || origin == "null") return true;
  std::string_view rest;
  if (origin.starts_with("http://")) rest = origin.substr(7);
  else if (origin.starts_with("https://")) rest = origin.substr(8);
  else return false;
  std::string_view host = rest.substr(0, rest.find_first_of(":/"));
  return host == "127.0.0.1" || host == "localhost";
}

// "Bearer <token>", the scheme in any case; the token compared in constant time.
bool bearer_matches(const std::string* header, const std::string& token) {
  if (!header) return false;
  // The header splits at its first white space into the scheme and the rest. The rest is trimmed
  // again below, so several spaces after "Bearer" are accepted.
  auto [scheme, rest] = base::split_at_unicode_whitespace(base::trim_unicode_whitespace(*header));
  if (!base::equals_ignoring_ascii_case(scheme, "bearer")) return false;
  std::string_view given = base::trim_unicode_whitespace(rest);
  // CRYPTO_memcmp compares one fixed count of bytes, so the sizes must match first. Its running
  // time then does not depend on where the bytes differ.
  if (given.empty() || given.size() != token.size()) return false;
  return CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

void handle_request(HttpRequest& request, const ToolContextSource& tools, const std::string& token,
                    const StopSignal& stop) {
  if (!path_is_mcp(request.target())) return respond_json(request, 404, R"({"error":"not_found"})");
  if (request.method() != "POST") return respond_json(request, 405, R"({"error":"method_not_allowed"})");
  if (!origin_allowed(request.header("origin"))) return respond_json(request, 403, R"({"error":"forbidden_origin"})");
  if (!bearer_matches(request.header("authorization"), token)) {
    return respond_json(request, 401, R"({"error":"unauthorized"})");
  }
  HttpBody body = request.read_body(kMaxAgentBodyBytes, stop);
  switch (body.outcome) {
    case HttpBody::Outcome::Complete: break;
    case HttpBody::Outcome::TooLarge: return respond_json(request, 413, R"({"error":"body_too_large"})");
    case HttpBody::Outcome::Failed: return respond_json(request, 400, R"({"error":"invalid_body"})");
    case HttpBody::Outcome::Stopped: return;  // dropped: the layer answers 500
  }
  // The MCP handler therefore only ever receives bytes that are valid UTF-8.
  if (!base::is_valid_utf8(body.bytes)) return respond_json(request, 400, R"({"error":"invalid_body"})");

  std::optional<std::string> response = handle_mcp_message(tools(), body.bytes);
  if (response) return respond_json(request, 200, *response);
  respond_json(request, 202, "");
}

}  // namespace

void respond_json(HttpRequest& request, int status, std::string_view body) {
  request.respond(status, "application/json", body);
}

void serve_agent_requests(std::unique_ptr<LoopbackHttpListener> listener, const ToolContextSource& tools,
                          std::string token, const StopSignal& stop) {
  for (;;) {
    // This test runs before each wait, so a stop raised between requests ends the loop without
    // waiting again.
    if (stop.stop_requested()) break;
    std::unique_ptr<HttpRequest> request;
    auto wait = listener->next_request(kRequestWait, stop, request);
    // A failed wait ends the loop for good. The listener is destroyed with its unique_ptr when the
    // function returns.
    if (wait == LoopbackHttpListener::Wait::Failed) break;
    if (wait != LoopbackHttpListener::Wait::Request) continue;
    // Raised while this request was queued: it is not handled.
    if (stop.stop_requested()) break;
    // One request's exception is logged and answered with 500 here, so the requests after it are
    // still served.
    try {
      handle_request(*request, tools, token, stop);
    } catch (const std::exception& e) {
      base::push_debug_log(std::string("[agent] request failed: ") + e.what());
      request->respond(500, "", "");
    } catch (...) {
      base::push_debug_log("[agent] request failed");
      request->respond(500, "", "");
    }
  }
  // The token lives no longer than the loop.
  OPENSSL_cleanse(token.data(), token.size());
}

}  // namespace lumvane::agent
