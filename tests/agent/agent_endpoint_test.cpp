// The agent endpoint over raw sockets: its checks in their order, the
// answers' exact bytes, and clients that stall.
#include "agent/agent_endpoint.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "support/raw_http_client.h"

namespace lumvane::agent {
namespace {

using namespace std::chrono_literals;
using testing::RawHttpConnection;
using testing::parse_raw_answer;
using testing::raw_http_exchange;

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
// The answer's keys come out sorted (id, jsonrpc, result), and the cases compare these exact
// bytes.
const std::string kPong = R"({"id":1,"jsonrpc":"2.0","result":{}})";

// serve_agent_requests on its own thread for the life of the object.
class RunningEndpoint {
 public:
  // Binding port 0 lets the system pick a free loopback port, which is read before the listener
  // moves into the thread. A failed bind throws, so no thread is started. The default tool source
  // returns an empty context.
  explicit RunningEndpoint(HttpLimits limits = {}, ToolContextSource tools = [] { return AgentToolContext{}; }) {
    auto listener = LoopbackHttpListener::bind("127.0.0.1", 0, limits);
    if (!listener) throw std::runtime_error(listener.message());
    port_ = (*listener)->bound_port();
    thread_ = std::thread([this, l = std::move(*listener), tools = std::move(tools)]() mutable {
      serve_agent_requests(std::move(l), tools, kToken, stop_);
    });
  }
  ~RunningEndpoint() { stop(); }

  // Requesting the stop and then joining means the loop has ended and the listener is gone on
  // return. A second call finds the thread unjoinable and does nothing, so the destructor is
  // harmless after an explicit stop.
  void stop() {
    stop_.request_stop();
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  StopSignal stop_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// Each header passed in must end in CRLF; Content-Length is taken from the body's byte size.
std::string post(const std::string& target, const std::string& headers, const std::string& body) {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string bearer(const std::string& token = kToken) { return "Authorization: Bearer " + token + "\r\n"; }

TEST(AgentEndpoint, ChecksPathMethodOriginTokenAndBodyInThatOrder) {
  HttpLimits limits;
  limits.body_silence = 300ms;  // for the body that ends early
  RunningEndpoint endpoint(limits);
  std::string upper_token = kToken;
  // The token's letters turn upper case, so the comparison must be case-sensitive for this to be
  // refused.
  for (char& c : upper_token) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string not_found = R"({"error":"not_found"})";
  const std::string forbidden = R"({"error":"forbidden_origin"})";
  const std::string unauthorized = R"({"error":"unauthorized"})";
  const std::string wrong = bearer(std::string(64, 'f'));
  // The ping in two chunks (16 bytes, then 0x18 with an extension) and an empty trailer.
  static_assert(sizeof R"({"jsonrpc":"2.0","id":1,"method":"ping"})" - 1 == 16 + 0x18);
  const std::string chunked = "POST /mcp HTTP/1.1\r\n" + bearer() + "Transfer-Encoding: chunked\r\n\r\n10\r\n" +
                              kPing.substr(0, 16) + "\r\n18;ext=1\r\n" + kPing.substr(16) + "\r\n0\r\n\r\n";
  // Every case is sent on its own connection and checked for status and exact body.
  struct Case {
    const char* name;
    std::string request;
    int want_status;
    std::string want_body;
  };
  // The order shows in the answers. Paths are checked before headers (exact match, query ignored),
  // then the method (OPTIONS included), then Origin before the token. The body comes last, with
  // kMaxAgentBodyBytes as an inclusive limit. Only the first Origin or Authorization header
  // counts. The bearer scheme ignores case and blanks, but the token does not. A notification
  // answers 202 with no body, and a parse error is still a 200 JSON-RPC error.
  const Case cases[] = {
      // The path comes first, even before any header.
      {"trailing slash", "POST /mcp/ HTTP/1.1\r\n\r\n", 404, not_found},
      {"upper case", "POST /MCP HTTP/1.1\r\n\r\n", 404, not_found},
      {"percent-encoded", "POST /m%63p HTTP/1.1\r\n\r\n", 404, not_found},
      {"absolute URL", "POST http://127.0.0.1/mcp HTTP/1.1\r\n\r\n", 404, not_found},
      {"query is ignored", post("/mcp?x=1", bearer(), kPing), 200, kPong},
      {"GET", "GET /mcp HTTP/1.1\r\n" + bearer() + "\r\n", 405, R"({"error":"method_not_allowed"})"},
      {"OPTIONS, as a browser's preflight", "OPTIONS /mcp HTTP/1.1\r\nOrigin: http://evil.test\r\n\r\n", 405,
       R"({"error":"method_not_allowed"})"},
      // Origins that pass.
      {"http localhost", post("/mcp", "Origin: http://localhost\r\n" + bearer(), kPing), 200, kPong},
      {"https localhost port path", post("/mcp", "Origin: https://localhost:8443/app\r\n" + bearer(), kPing), 200, kPong},
      {"http 127.0.0.1 port", post("/mcp", "Origin: http://127.0.0.1:5173\r\n" + bearer(), kPing), 200, kPong},
      {"null", post("/mcp", "Origin: null\r\n" + bearer(), kPing), 200, kPong},
      {"empty", post("/mcp", "Origin:\r\n" + bearer(), kPing), 200, kPong},
      // Refused origins answer 403 before a wrong token is looked at.
      {"scheme upper case", post("/mcp", "Origin: HTTP://localhost\r\n" + wrong, kPing), 403, forbidden},
      {"host upper case", post("/mcp", "Origin: http://LOCALHOST\r\n" + wrong, kPing), 403, forbidden},
      {"IPv6 loopback", post("/mcp", "Origin: http://[::1]:80\r\n" + wrong, kPing), 403, forbidden},
      {"host that begins with localhost", post("/mcp", "Origin: http://localhost.attacker.test\r\n" + wrong, kPing),
       403, forbidden},
      {"scheme alone", post("/mcp", "Origin: http://\r\n" + wrong, kPing), 403, forbidden},
      {"other scheme", post("/mcp", "Origin: file://localhost\r\n" + wrong, kPing), 403, forbidden},
      {"first Origin counts", post("/mcp", "Origin: http://evil.test\r\norigin: http://localhost\r\n" + bearer(), kPing),
       403, forbidden},
      // Bearer tokens.
      {"scheme lower case", post("/mcp", "Authorization: bearer " + kToken + "\r\n", kPing), 200, kPong},
      {"scheme upper case, blanks around", post("/mcp", "authorization:   BEARER    " + kToken + "   \r\n", kPing), 200,
       kPong},
      {"no Authorization, no headers", "POST /mcp HTTP/1.1\r\n\r\n", 401, unauthorized},
      {"token in upper case", post("/mcp", bearer(upper_token), kPing), 401, unauthorized},
      {"token one short", post("/mcp", bearer(kToken.substr(1)), kPing), 401, unauthorized},
      {"Basic", post("/mcp", "Authorization: Basic " + kToken + "\r\n", kPing), 401, unauthorized},
      {"scheme alone", post("/mcp", "Authorization: Bearer\r\n", kPing), 401, unauthorized},
      {"first of two counts (wrong first)", post("/mcp", wrong + bearer(), kPing), 401, unauthorized},
      {"first of two counts (right first)", post("/mcp", bearer() + wrong, kPing), 200, kPong},
      // Bodies.
      {"exactly 1 MiB", post("/mcp", bearer(), kPing + std::string(kMaxAgentBodyBytes - kPing.size(), ' ')), 200, kPong},
      {"one byte more", post("/mcp", bearer(), kPing + std::string(kMaxAgentBodyBytes + 1 - kPing.size(), ' ')), 413,
       R"({"error":"body_too_large"})"},
      {"not UTF-8", post("/mcp", bearer(), "\xC3\x28"), 400, R"({"error":"invalid_body"})"},
      {"ends early", "POST /mcp HTTP/1.1\r\n" + bearer() + "Content-Length: 50\r\n\r\n{\"id\"", 400,
       R"({"error":"invalid_body"})"},
      {"chunked", chunked, 200, kPong},
      {"chunked beside a length", "POST /mcp HTTP/1.1\r\n" + bearer() +
                                      "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n",
       400, R"({"error":"invalid_body"})"},
      {"notification", post("/mcp", bearer(), R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), 202, ""},
      {"parse error is still a 200", post("/mcp", bearer(), "{"), 200,
       R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})"},
  };
  // Every answer, whether 404, 405, 202 or 413, is labelled application/json and carries no
  // Access-Control header.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = raw_http_exchange(endpoint.port(), c.request);
    EXPECT_EQ(answer.status, c.want_status);
    EXPECT_EQ(answer.body, c.want_body);
    EXPECT_EQ(answer.header("Content-Type"), "application/json");
    EXPECT_EQ(answer.head.find("Access-Control"), std::string::npos);
  }
}

TEST(AgentEndpoint, SendsTheInterimContinueOnlyToARequestItAccepts) {
  RunningEndpoint endpoint;
  // Each request ends its head here and sends no body, so the server must decide whether to ask
  // for it.
  const std::string expect = "Expect: 100-continue\r\nContent-Length: " + std::to_string(kPing.size()) + "\r\n\r\n";

  RawHttpConnection refused(endpoint.port());
  // A wrong token is refused on the head alone, so no 100 Continue is sent before the 401.
  refused.send("POST /mcp HTTP/1.1\r\nAuthorization: Bearer nope\r\n" + expect);
  auto answer = parse_raw_answer(refused.read_all());
  EXPECT_EQ(answer.status, 401);
  EXPECT_EQ(answer.head.find("100 Continue"), std::string::npos);

  RawHttpConnection accepted(endpoint.port());
  accepted.send("POST /mcp HTTP/1.1\r\n" + bearer() + expect);
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  // Reads just the interim bytes before sending the body, which proves the server asked for the
  // body only after accepting the head.
  ASSERT_EQ(accepted.read_until([&](const std::string& got) { return got.size() >= interim.size(); }), interim);
  accepted.send(kPing);
  auto final_answer = parse_raw_answer(accepted.read_all().substr(interim.size()));
  EXPECT_EQ(final_answer.status, 200);
  EXPECT_EQ(final_answer.body, kPong);
}

TEST(AgentEndpoint, StalledClientsCostOnlyTheirOwnConnection) {
  HttpLimits limits;
  // Short limits let the stalled connections below be cut off within the test's run time.
  limits.head_deadline = 200ms;
  limits.body_silence = 200ms;
  limits.write_deadline = 200ms;
  RunningEndpoint endpoint(limits);

  RawHttpConnection idle(endpoint.port());
  RawHttpConnection half_head(endpoint.port());
  half_head.send("POST /mcp HTTP/1.1\r\nAuthori");
  RawHttpConnection stopped_body(endpoint.port());
  stopped_body.send("POST /mcp HTTP/1.1\r\n" + bearer() + "Content-Length: 100\r\n\r\n{\"id\":");
  // Reads nothing of an answer some megabytes long (the unknown name comes back twice).
  RawHttpConnection unread(endpoint.port(), 4096);
  // 900 KiB keeps the request under the body limit, yet the answer holds the name twice.
  const std::string long_name(900 * 1024, 'x');
  unread.send(post("/mcp", bearer(), R"({"id":1,"method":"tools/call","params":{"name":")" + long_name + "\"}}"));

  // A fresh ping still gets its answer while the four connections above stall.
  auto answer = raw_http_exchange(endpoint.port(), post("/mcp", bearer(), kPing));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, kPong);
  // The body that stopped sending gets a 400 once body_silence passes.
  EXPECT_EQ(parse_raw_answer(stopped_body.read_all()).status, 400);
  // The idle and half-sent heads get no answer; the server closes them after head_deadline.
  idle.read_all();
  EXPECT_TRUE(idle.closed_by_server());
  half_head.read_all();
  EXPECT_TRUE(half_head.closed_by_server());
  endpoint.stop();
}

TEST(AgentEndpoint, AStopEndsABodyReadAtOnceAndDropsTheRequest) {
  HttpLimits limits;
  limits.body_silence = 600s;  // only the stop can end this read
  RunningEndpoint endpoint(limits);
  RawHttpConnection stalled(endpoint.port());
  stalled.send("POST /mcp HTTP/1.1\r\n" + bearer() + "Expect: 100-continue\r\nContent-Length: 100\r\n\r\n");
  // The interim answer says the loop is reading this body now.
  ASSERT_EQ(stalled.read_until([](const std::string& got) { return got.size() >= 25; }), "HTTP/1.1 100 Continue\r\n\r\n");
  endpoint.stop();
  auto dropped = stalled.read_all();
  // The first 25 bytes are the interim answer. What follows is a 500 with no body, so the stop
  // dropped the request instead of handing it to the handler.
  EXPECT_EQ(parse_raw_answer(dropped.substr(25)).status, 500);
  EXPECT_EQ(parse_raw_answer(dropped.substr(25)).body, "");
}

TEST(AgentEndpoint, AFailureEscapingTheHandlerIsAnEmpty500AndTheLoopGoesOn) {
  bool failed_once = false;
  RunningEndpoint endpoint({}, [&failed_once] {
    // std::exchange returns the old false once and sets the flag, so only the first request's tool
    // source throws.
    if (!std::exchange(failed_once, true)) throw std::runtime_error("no state");
    return AgentToolContext{};
  });
  auto failed = raw_http_exchange(endpoint.port(), post("/mcp", bearer(), kPing));
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "");
  // The tool source is asked again for each request, and the loop serves it normally after the
  // earlier failure.
  auto next = raw_http_exchange(endpoint.port(), post("/mcp", bearer(), kPing));
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.body, kPong);
}

TEST(AgentEndpoint, ClosesTheListenerWhenTheLoopEnds) {
  RunningEndpoint endpoint;
  const std::uint16_t port = endpoint.port();
  endpoint.stop();
  RawHttpConnection late(port);
  // After stop() the port refuses connections, so the listener closed when the loop ended.
  EXPECT_FALSE(late.connected());
}

}  // namespace
}  // namespace lumvane::agent
