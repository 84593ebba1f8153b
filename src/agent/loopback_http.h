// The agent endpoint's HTTP layer: a listener on a loopback address whose own
// thread accepts connections and reads request heads, and a queue of
// complete heads that the server loop takes one at a time. Every answer
// closes its connection. A stalled client only ever costs its own
// connection: heads have a deadline and a size cap, bodies a silence limit,
// answers a write deadline, and open connections are capped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "base/result.h"

namespace lumvane::agent {

struct HttpLimits {
  std::chrono::milliseconds head_deadline{5000};  // from accept to the end of the head
  std::size_t max_head_bytes = 16 * 1024;
  std::chrono::milliseconds body_silence{5000};    // longest pause inside a body
  std::chrono::milliseconds write_deadline{10000};  // for one whole answer
  std::chrono::milliseconds drain_deadline{1000};   // reading what a client still sends after its answer
  std::size_t max_connections = 32;                 // open at once, queued ones included
};

// A flag raised once to end the server loop; raising it also wakes every
// wait on it (a wait for the next request, a body read). Thread-safe.
class StopSignal {
 public:
  // Throws std::runtime_error when the system has no descriptor to spare.
  StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void request_stop();
  bool stop_requested() const;
  int wake_fd() const { return wake_.get(); }

 private:
  std::atomic<bool> stop_{false};
  base::UniqueFd wake_;
};

struct HttpBody {
  enum class Outcome { Complete, TooLarge, Failed, Stopped };
  Outcome outcome = Outcome::Failed;
  std::string bytes;  // the whole body when Complete
};

// A request head: "METHOD target HTTP/1.x" and its header lines.
struct HttpRequestHead {
  std::string method;
  std::string target;  // exactly as sent, query included
  bool http11 = true;  // false for HTTP/1.0
  std::vector<std::pair<std::string, std::string>> headers;  // in order; values without surrounding blanks
};

// Reads a head (up to, not including, its blank line; lines end in CRLF or
// LF). None when it is malformed: a request line that is not three parts, an
// unknown HTTP version, a folded or nameless header line.
std::optional<HttpRequestHead> parse_http_request_head(std::string_view head);

struct HttpListenerShared;

// One request whose head has arrived, and its connection. Answered at most
// once; dropped unanswered, it is answered 500 with an empty body.
class HttpRequest {
 public:
  HttpRequest(std::shared_ptr<HttpListenerShared> listener, base::UniqueFd fd, HttpRequestHead head,
              std::string body_start);
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  const std::string& method() const { return head_.method; }
  // The request target exactly as sent, query included.
  const std::string& target() const { return head_.target; }
  // The value of the first header called `name` (letters in any case), or
  // null. Values come without the blanks around them.
  const std::string* header(std::string_view name) const;

  // Reads the body whole (Content-Length or chunked), taking at most
  // max_bytes + 1 bytes: TooLarge past max_bytes; Failed on a framing error,
  // an early end or a pause longer than the silence limit; Stopped as soon as
  // `stop` is raised. A client that waits for "100 Continue" gets it first.
  HttpBody read_body(std::size_t max_bytes, const StopSignal& stop);

  // Sends the status line, Content-Type (none when empty), Content-Length
  // and "Connection: close", then the body, within the write deadline;
  // failures are ignored. The connection is closed after it.
  void respond(int status, std::string_view content_type, std::string_view body);

 private:
  std::shared_ptr<HttpListenerShared> listener_;
  base::UniqueFd fd_;
  HttpRequestHead head_;
  std::string buffered_;  // body bytes read but not yet taken
  bool answered_ = false;
};

class LoopbackHttpListener {
 public:
  ~LoopbackHttpListener();
  LoopbackHttpListener(const LoopbackHttpListener&) = delete;
  LoopbackHttpListener& operator=(const LoopbackHttpListener&) = delete;

  // Binds a TCP listener to `host`:`port` (numeric; port 0: the system
  // chooses) and starts its connection thread. The error text is the
  // system's.
  static Result<std::unique_ptr<LoopbackHttpListener>> bind(const std::string& host, std::uint16_t port,
                                                            HttpLimits limits = {});

  // The bound address as text ("127.0.0.1"), its port, and whether it is a
  // loopback address (IPv4 127/8 or ::1).
  const std::string& bound_ip() const { return ip_; }
  std::uint16_t bound_port() const { return port_; }
  bool bound_to_loopback() const { return loopback_; }

  enum class Wait { Request, Idle, Stopped, Failed };
  // Waits at most `timeout` for the next queued request: Request with it
  // stored in `out`, Idle when none came, Stopped when `stop` is raised,
  // Failed when the connection thread has died.
  Wait next_request(std::chrono::milliseconds timeout, const StopSignal& stop, std::unique_ptr<HttpRequest>& out);

 private:
  LoopbackHttpListener() = default;

  std::shared_ptr<HttpListenerShared> shared_;
  std::jthread thread_;  // accepts and reads heads; joined first on destruction
  std::string ip_;
  std::uint16_t port_ = 0;
  bool loopback_ = false;
};

}  // namespace lumvane::agent
