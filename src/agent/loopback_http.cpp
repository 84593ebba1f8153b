/*
 * An HTTP/1.x server on one IP address that gives the caller one request at a time and closes
 * every connection after its single answer. A background thread accepts connections, reads each
 * request head within a size and time limit, and queues the parsed HttpRequest. The caller takes
 * requests with next_request, reads the body itself with read_body and answers with respond.
 * HttpListenerShared is the state both sides use: a mutex-guarded queue, the descriptors handed
 * back for draining, and the closed and failed flags, with one eventfd to wake each side.
 * Destroying a request sends a 500 if it was never answered and hands its descriptor back to the
 * thread.
 */
#include "agent/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <deque>
#include <mutex>

#include "base/debug_log.h"
#include "base/unicode_case.h"

namespace lumvane::agent {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Held by shared_ptr from the listener, the connection thread and every HttpRequest, so it lives
// until the last of them is gone, even when a request outlives the listener.
struct HttpListenerShared {
  explicit HttpListenerShared(HttpLimits limits) : limits(limits) {}

  // Const, so every thread reads it without taking mu.
  const HttpLimits limits;
  base::UniqueFd listen_fd{-1};
  base::UniqueFd wake{-1};         // the connection thread's: hand-backs and the end
  base::UniqueFd queue_ready{-1};  // the loop's: a request was queued

  // The descriptors above are all set in bind before the thread starts and never change
  // afterwards; only the members below need the lock.
  std::mutex mu;
  // Guarded by mu.
  std::deque<std::unique_ptr<HttpRequest>> queue;
  std::vector<base::UniqueFd> handed_back;  // answered connections, to drain and close
  bool closed = false;                      // the listener is going
  bool failed = false;                      // the connection thread died
};

namespace {

// Bounds a chunk-size line and each trailer line, so a client sending no newline cannot grow the
// buffer without limit.
constexpr std::size_t kMaxChunkLineBytes = 1024;
// Bounds the trailer lines' combined length, not counting their line breaks.
constexpr std::size_t kMaxTrailerBytes = 16 * 1024;
constexpr int kSendBufferBytes = 256 * 1024;

// Adds one to the eventfd's counter; any nonzero count makes it readable. The descriptor is
// nonblocking, so a write that would overflow the counter fails without blocking, and the result
// is ignored.
void signal_eventfd(int fd) {
  std::uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

// A plain eventfd resets to zero on read, so one read clears any number of signals.
void clear_eventfd(int fd) {
  std::uint64_t count;
  (void)!::read(fd, &count, sizeof count);
}

Result<base::UniqueFd> make_eventfd() {
  int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return base::io_error(errno);
  return base::UniqueFd(fd);
}

// Rounds up so a remainder of 0.3 ms waits 1 ms instead of busy-looping on a zero timeout, and
// caps at 60 s so the value fits poll's int; a deadline 1500.2 ms away gives 1501, a past one
// gives 0.
int millis_until(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

const char* reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
  }
  return "Unknown";
}

// An empty content type leaves out that header: answer_text(404, "", "") is "HTTP/1.1 404 Not
// Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n".
std::string answer_text(int status, std::string_view content_type, std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
  if (!content_type.empty()) out.append("Content-Type: ").append(content_type).append("\r\n");
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  out.append(body);
  return out;
}

// Sends all of `bytes` unless the deadline passes first (a deadline already
// past still makes one attempt). False when it did not get everything out.
bool send_until(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the process.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // The socket buffer is full, so wait for room until the deadline, then loop to send again.
    int wait_ms = millis_until(deadline);
    if (wait_ms == 0) return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, wait_ms) < 0 && errno != EINTR) return false;
  }
  return true;
}

// An HTTP token character: visible ASCII other than the separators listed.
bool is_token_char(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Where the blank line that ends a head begins, and where the body begins;
// none while the head is incomplete.
std::optional<std::pair<std::size_t, std::size_t>> find_head_end(std::string_view buf) {
  // Accepts "\n\n", "\r\n\r\n" and mixed endings. For "GET / HTTP/1.1\r\n\r\nabc" the first '\n'
  // is at 15 and is followed by "\r\n", giving {16, 18}: the head keeps its last line break and
  // the body starts at "abc".
  for (std::size_t pos = buf.find('\n'); pos != std::string_view::npos; pos = buf.find('\n', pos + 1)) {
    if (pos + 1 < buf.size() && buf[pos + 1] == '\n') return std::pair{pos + 1, pos + 2};
    if (pos + 2 < buf.size() && buf[pos + 1] == '\r' && buf[pos + 2] == '\n') return std::pair{pos + 1, pos + 3};
  }
  return std::nullopt;
}

// A connection whose head is still arriving.
struct ReadingConnection {
  base::UniqueFd fd;
  std::string buf;
  // Fixed at accept time from head_deadline, so a client trickling bytes cannot push it back.
  Clock::time_point deadline;
};

// A connection already answered: what the client still sends is read and
// dropped until it closes, so closing never resets the answer away.
struct DrainingConnection {
  base::UniqueFd fd;
  Clock::time_point deadline;
};

// The HTTP layer's own refusal of a head it cannot take; one attempt, then drained.
void refuse_head(int fd, int status) {
  (void)send_until(fd, answer_text(status, "", ""), Clock::now());
  (void)::shutdown(fd, SHUT_WR);
}

// Runs on its own thread and owns the connections still reading a head or draining after their
// answer; it touches HttpListenerShared only under mu, and it leaves run only by an exception or
// once the listener is closed.
class ConnectionThread {
 public:
  explicit ConnectionThread(std::shared_ptr<HttpListenerShared> shared) : shared_(std::move(shared)) {}

  void run() {
    const HttpLimits& limits = shared_->limits;
    for (;;) {
      if (!take_handed_back()) return;
      expire(Clock::now());
      // Requests in the queue or in the caller's hands count too, so max_connections also bounds
      // how many requests can wait.
      const std::size_t open = reading_.size() + draining_.size() + in_flight_;
      const bool accepting = open < limits.max_connections && Clock::now() >= accept_pause_until_;

      std::vector<pollfd> fds;
      fds.push_back({shared_->wake.get(), POLLIN, 0});
      // A descriptor of -1 makes poll skip the slot, so new connections wait in the kernel backlog
      // while the thread is full or paused.
      fds.push_back({accepting ? shared_->listen_fd.get() : -1, POLLIN, 0});
      for (const auto& c : reading_) fds.push_back({c.fd.get(), POLLIN, 0});
      for (const auto& c : draining_) fds.push_back({c.fd.get(), POLLIN, 0});
      // Wakes at least every second and at the first read or drain deadline, so expire runs on
      // time.
      Clock::time_point next = Clock::now() + 1s;
      for (const auto& c : reading_) next = std::min(next, c.deadline);
      for (const auto& c : draining_) next = std::min(next, c.deadline);
      // When only the accept pause holds accepting back, wake as it ends; when full, wait for a
      // hand-back or an expiry instead.
      if (!accepting && open < limits.max_connections) next = std::min(next, accept_pause_until_);

      int ready = ::poll(fds.data(), fds.size(), millis_until(next));
      if (ready < 0) {
        if (errno == EINTR) continue;
        // A poll failure ends the thread; connection_thread then reports it through the failed
        // flag.
        throw std::runtime_error("poll: " + base::io_error(errno).message);
      }
      // A timeout goes back to the top, where expiry and the accept decision are redone.
      if (ready == 0) continue;
      if (fds[0].revents & POLLIN) clear_eventfd(shared_->wake.get());

      // Back to front, so erasing keeps the earlier indexes valid.
      const std::size_t first_reading = 2;
      const std::size_t first_draining = first_reading + reading_.size();
      for (std::size_t i = draining_.size(); i-- > 0;) {
        if (fds[first_draining + i].revents) drain(i);
      }
      for (std::size_t i = reading_.size(); i-- > 0;) {
        if (fds[first_reading + i].revents) read_head(i);
      }
      // Accepted last: the new entry is appended to reading_ and has no slot in this pass's fds.
      if (fds[1].revents & POLLIN) accept_one();
    }
  }

 private:
  // Moves answered connections into the drain; false once the listener goes.
  bool take_handed_back() {
    std::vector<base::UniqueFd> back;
    {
      std::lock_guard lock(shared_->mu);
      // Once closed, run returns and the thread ends.
      if (shared_->closed) return false;
      back.swap(shared_->handed_back);
    }
    // One drain deadline for the whole batch, counted from when the thread picks them up.
    const auto deadline = Clock::now() + shared_->limits.drain_deadline;
    for (auto& fd : back) {
      // Each handed-back descriptor was counted in in_flight_ when its request was queued.
      --in_flight_;
      draining_.push_back({std::move(fd), deadline});
    }
    return true;
  }

  // Erasing an entry drops its descriptor, whatever the client is still sending.
  void expire(Clock::time_point now) {
    std::erase_if(reading_, [&](const ReadingConnection& c) { return now >= c.deadline; });
    std::erase_if(draining_, [&](const DrainingConnection& c) { return now >= c.deadline; });
  }

  void accept_one() {
    // One accept per readiness; another pending connection keeps the listen descriptor readable
    // for the next poll.
    int fd = ::accept4(shared_->listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      // What the kernel holds of an answer a client does not read stays small.
      (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
      reading_.push_back({base::UniqueFd(fd), {}, Clock::now() + shared_->limits.head_deadline});
      return;
    }
    // Transient or per-connection failures just skip this attempt.
    switch (errno) {
      case EAGAIN:
      case EINTR:
      case ECONNABORTED:
      case EPROTO:
        return;
      case EMFILE:
      case ENFILE:
      case ENOBUFS:
      case ENOMEM:
        // Out of descriptors or memory for now: let the open ones finish first.
        accept_pause_until_ = Clock::now() + 100ms;
        return;
      default:
        // Any other accept error ends the thread.
        throw std::runtime_error("accept: " + base::io_error(errno).message);
    }
  }

  void drain(std::size_t i) {
    char buf[4096];
    ssize_t n = ::recv(draining_[i].fd.get(), buf, sizeof buf, 0);
    // Data, or nothing yet, keeps the connection; end of stream or a real error removes it.
    if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) return;
    draining_.erase(draining_.begin() + static_cast<std::ptrdiff_t>(i));
  }

  void read_head(std::size_t i) {
    ReadingConnection& c = reading_[i];
    char buf[4096];
    ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // The client closed or failed before finishing its head.
    if (n <= 0) {
      reading_.erase(reading_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
    c.buf.append(buf, static_cast<std::size_t>(n));
    auto end = find_head_end(c.buf);
    const std::size_t max_head = shared_->limits.max_head_bytes;
    // The limit covers the head and its blank line, not body bytes behind it. With max_head_bytes
    // 8192, an 8193-byte buffer with no blank line is refused with 431, as is a head whose blank
    // line ends past byte 8192.
    if (!end ? c.buf.size() > max_head : end->second > max_head) {
      refuse_head(c.fd.get(), 431);
      to_drain(i);
      return;
    }
    // The head is incomplete; wait for more bytes.
    if (!end) return;
    // The blank line that ends the head is left out of parsing.
    auto head = parse_http_request_head(std::string_view(c.buf).substr(0, end->first));
    if (!head) {
      refuse_head(c.fd.get(), 400);
      to_drain(i);
      return;
    }
    // Bytes received after the head are the start of the body and go with the request.
    auto request = std::make_unique<HttpRequest>(shared_, std::move(c.fd), std::move(*head), c.buf.substr(end->second));
    reading_.erase(reading_.begin() + static_cast<std::ptrdiff_t>(i));
    ++in_flight_;
    {
      std::lock_guard lock(shared_->mu);
      shared_->queue.push_back(std::move(request));
    }
    // Signalled after the lock is released, so a waiting next_request finds the request queued.
    signal_eventfd(shared_->queue_ready.get());
  }

  void to_drain(std::size_t i) {
    draining_.push_back({std::move(reading_[i].fd), Clock::now() + shared_->limits.drain_deadline});
    reading_.erase(reading_.begin() + static_cast<std::ptrdiff_t>(i));
  }

  std::shared_ptr<HttpListenerShared> shared_;
  std::vector<ReadingConnection> reading_;
  std::vector<DrainingConnection> draining_;
  std::size_t in_flight_ = 0;  // queued or in the loop's hands
  Clock::time_point accept_pause_until_{};
};

void connection_thread(std::shared_ptr<HttpListenerShared> shared) {
  pthread_setname_np(pthread_self(), "agent-http");
  try {
    // A normal return only happens once the listener is closed.
    ConnectionThread(shared).run();
    return;
  } catch (const std::exception& e) {
    base::push_debug_log(std::string("[agent] connection thread failed: ") + e.what());
  } catch (...) {
    base::push_debug_log("[agent] connection thread failed");
  }
  {
    std::lock_guard lock(shared->mu);
    shared->failed = true;
  }
  // Wakes a waiting next_request so it sees failed instead of waiting out its timeout.
  signal_eventfd(shared->queue_ready.get());
}

// Only plain decimal digits: from_chars into an unsigned value refuses a sign, spaces and hex, and
// trailing characters are refused here. Nineteen digits keep the value within 64 bits.
std::optional<std::uint64_t> parse_content_length(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

StopSignal::StopSignal() : wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (wake_.get() < 0) throw std::runtime_error("eventfd: " + base::io_error(errno).message);
}

// The flag is stored before the eventfd is signalled, so whatever the signal wakes sees stop
// requested.
void StopSignal::request_stop() {
  stop_.store(true, std::memory_order_seq_cst);
  signal_eventfd(wake_.get());
}

bool StopSignal::stop_requested() const { return stop_.load(std::memory_order_seq_cst); }

// The request line needs exactly two spaces, "METHOD TARGET VERSION"; each later line is a header
// "name: value". Headers keep their order and duplicates.
std::optional<HttpRequestHead> parse_http_request_head(std::string_view head) {
  HttpRequestHead out;
  bool first = true;
  while (!head.empty()) {
    auto nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    head = nl == std::string_view::npos ? std::string_view() : head.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (first) {
      first = false;
      auto sp1 = line.find(' ');
      auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
      // An extra space anywhere, for example "GET /a b HTTP/1.1", refuses the head.
      if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return std::nullopt;
      std::string_view method = line.substr(0, sp1);
      std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
      std::string_view version = line.substr(sp2 + 1);
      if (method.empty() || !std::all_of(method.begin(), method.end(), is_token_char)) return std::nullopt;
      if (target.empty() || std::any_of(target.begin(), target.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
          })) {
        return std::nullopt;
      }
      // Only the exact version texts are taken.
      if (version == "HTTP/1.1") out.http11 = true;
      else if (version == "HTTP/1.0") out.http11 = false;
      else return std::nullopt;
      out.method = method;
      out.target = target;
      continue;
    }
    auto colon = line.find(':');
    // The name must be tokens up to the colon, so "Host : x" with a space before the colon is
    // refused.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), is_token_char)) return std::nullopt;
    std::string_view value = trim_blanks(line.substr(colon + 1));
    // Surrounding blanks are trimmed from the value; a NUL or a stray CR inside it refuses the
    // head.
    if (std::any_of(value.begin(), value.end(), [](char c) { return c == '\0' || c == '\r'; })) return std::nullopt;
    out.headers.emplace_back(name, value);
  }
  // An empty head has no request line.
  if (first) return std::nullopt;
  return out;
}

HttpRequest::HttpRequest(std::shared_ptr<HttpListenerShared> listener, base::UniqueFd fd, HttpRequestHead head,
                         std::string body_start)
    : listener_(std::move(listener)), fd_(std::move(fd)), head_(std::move(head)), buffered_(std::move(body_start)) {}

HttpRequest::~HttpRequest() {
  // Dropped unanswered: one quick attempt at a 500, never a wait.
  if (!answered_) {
    (void)send_until(fd_.get(), answer_text(500, "", ""), Clock::now());
    (void)::shutdown(fd_.get(), SHUT_WR);
  }
  bool handed = false;
  {
    std::lock_guard lock(listener_->mu);
    // After the listener closes, the descriptor is not handed back and goes with the request.
    if (!listener_->closed) {
      listener_->handed_back.push_back(std::move(fd_));
      handed = true;
    }
  }
  // Signalled outside the lock; the thread moves the descriptor into draining.
  if (handed) signal_eventfd(listener_->wake.get());
}

// The first header whose name matches in any ASCII case, or null.
const std::string* HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : head_.headers) {
    if (base::equals_ignoring_ascii_case(key, name)) return &value;
  }
  return nullptr;
}

void HttpRequest::respond(int status, std::string_view content_type, std::string_view body) {
  // Only the first call sends; later calls do nothing.
  if (answered_) return;
  answered_ = true;
  (void)send_until(fd_.get(), answer_text(status, content_type, body), Clock::now() + listener_->limits.write_deadline);
  (void)::shutdown(fd_.get(), SHUT_WR);
}

namespace {

// Pulls body bytes from a connection: what came with the head first, then
// the socket, each wait bounded by the silence limit and cut short by a stop.
class BodySource {
 public:
  enum class Fill { Ok, End, Failed, Stopped };

  // Works on the request's own buffered_, so bytes read but not consumed stay with the request.
  BodySource(int fd, std::string& buffered, std::chrono::milliseconds silence, const StopSignal& stop)
      : fd_(fd), buf_(buffered), silence_(silence), stop_(stop) {}

  // Appends at least one byte to the buffer.
  Fill fill() {
    // The silence limit applies to each wait for new bytes, not to the whole body.
    const auto deadline = Clock::now() + silence_;
    for (;;) {
      if (stop_.stop_requested()) return Fill::Stopped;
      char chunk[16 * 1024];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n > 0) {
        buf_.append(chunk, static_cast<std::size_t>(n));
        return Fill::Ok;
      }
      if (n == 0) return Fill::End;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Fill::Failed;
      int wait_ms = millis_until(deadline);
      if (wait_ms == 0) return Fill::Failed;
      // The stop eventfd is polled but never cleared here; once a stop is requested the next pass
      // returns Stopped.
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_.wake_fd(), POLLIN, 0}};
      if (::poll(fds, 2, wait_ms) < 0 && errno != EINTR) return Fill::Failed;
    }
  }

  // Takes up to `n` bytes into `out`, filling as needed.
  Fill take(std::size_t n, std::string& out) {
    while (n > 0) {
      if (buf_.empty()) {
        if (Fill f = fill(); f != Fill::Ok) return f;
      }
      // Buffered bytes are used before reading the socket again.
      std::size_t k = std::min(n, buf_.size());
      out.append(buf_, 0, k);
      buf_.erase(0, k);
      n -= k;
    }
    return Fill::Ok;
  }

  // One line without its CRLF or LF, at most `max` bytes.
  Fill line(std::size_t max, std::string& out) {
    for (;;) {
      auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        // A line break beyond max fails. With max 1, "\r\n" gives an empty line, while "x\r\n" has
        // its break at 2 and fails.
        if (nl > max) return Fill::Failed;
        out.assign(buf_, 0, nl);
        if (!out.empty() && out.back() == '\r') out.pop_back();
        buf_.erase(0, nl + 1);
        return Fill::Ok;
      }
      // No line break yet, and the buffer already passes max.
      if (buf_.size() > max) return Fill::Failed;
      if (Fill f = fill(); f != Fill::Ok) return f;
    }
  }

 private:
  int fd_;
  std::string& buf_;
  std::chrono::milliseconds silence_;
  const StopSignal& stop_;
};

HttpBody body_outcome(BodySource::Fill fill) {
  // End of stream before the body is complete counts as Failed, like any read error.
  return {fill == BodySource::Fill::Stopped ? HttpBody::Outcome::Stopped : HttpBody::Outcome::Failed, {}};
}

}  // namespace

HttpBody HttpRequest::read_body(std::size_t max_bytes, const StopSignal& stop) {
  std::optional<std::uint64_t> content_length;
  bool chunked = false;
  bool framing_error = false;
  // Repeated Content-Length headers must agree; a bad one, a transfer coding other than "chunked",
  // or "chunked" twice is a framing error.
  for (const auto& [key, value] : head_.headers) {
    if (base::equals_ignoring_ascii_case(key, "content-length")) {
      auto n = parse_content_length(value);
      if (!n || (content_length && *content_length != *n)) framing_error = true;
      else content_length = n;
    } else if (base::equals_ignoring_ascii_case(key, "transfer-encoding")) {
      if (!base::equals_ignoring_ascii_case(value, "chunked") || chunked) framing_error = true;
      chunked = true;
    }
  }
  // A body framed both by length and by chunks is refused.
  if (framing_error || (chunked && content_length)) return {HttpBody::Outcome::Failed, {}};
  const bool has_body = chunked || (content_length && *content_length > 0);
  // Without framing, or with Content-Length 0, the body is empty and nothing is read.
  if (!has_body) return {HttpBody::Outcome::Complete, {}};

  const std::string* expect = header("expect");
  // Only an HTTP/1.1 client asking for 100-continue gets the interim answer before any body is
  // read.
  if (head_.http11 && expect && base::equals_ignoring_ascii_case(*expect, "100-continue")) {
    if (!send_until(fd_.get(), "HTTP/1.1 100 Continue\r\n\r\n", Clock::now() + listener_->limits.write_deadline)) {
      return {HttpBody::Outcome::Failed, {}};
    }
  }

  BodySource source(fd_.get(), buffered_, listener_->limits.body_silence, stop);
  HttpBody body;
  // Reads one byte more than allowed to tell "too large" apart without reading it all. With
  // max_bytes 1000 and Content-Length 5000, 1001 bytes are read and the outcome is TooLarge; the
  // rest is left to the drain.
  const std::size_t cap = max_bytes + 1;
  if (!chunked) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(*content_length, cap));
    body.bytes.reserve(want);
    if (auto f = source.take(want, body.bytes); f != BodySource::Fill::Ok) return body_outcome(f);
  } else {
    std::string line;
    for (;;) {
      if (auto f = source.line(kMaxChunkLineBytes, line); f != BodySource::Fill::Ok) return body_outcome(f);
      // Chunk extensions after ';' are ignored; the size is hexadecimal, so "1a;x=y" is 26 bytes.
      std::string_view size_text = trim_blanks(std::string_view(line).substr(0, line.find(';')));
      std::uint64_t size = 0;
      auto [end, ec] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size, 16);
      if (size_text.empty() || ec != std::errc() || end != size_text.data() + size_text.size()) {
        return {HttpBody::Outcome::Failed, {}};
      }
      if (size == 0) break;
      std::size_t room = cap - body.bytes.size();
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, room));
      if (auto f = source.take(want, body.bytes); f != BodySource::Fill::Ok) return body_outcome(f);
      // The cap is reached; the rest of the chunks and the trailers are not read.
      if (body.bytes.size() == cap) break;
      // The data ends with its own line break and nothing before it.
      if (auto f = source.line(1, line); f != BodySource::Fill::Ok) return body_outcome(f);
      if (!line.empty()) return {HttpBody::Outcome::Failed, {}};
    }
    // Trailer lines are read and dropped up to the empty line that ends the body.
    if (body.bytes.size() < cap) {
      std::size_t trailer_bytes = 0;
      do {
        if (auto f = source.line(kMaxChunkLineBytes, line); f != BodySource::Fill::Ok) return body_outcome(f);
        trailer_bytes += line.size();
        if (trailer_bytes > kMaxTrailerBytes) return {HttpBody::Outcome::Failed, {}};
      } while (!line.empty());
    }
  }
  body.outcome = body.bytes.size() > max_bytes ? HttpBody::Outcome::TooLarge : HttpBody::Outcome::Complete;
  // A too large body is never passed on.
  if (body.outcome == HttpBody::Outcome::TooLarge) body.bytes.clear();
  return body;
}

Result<std::unique_ptr<LoopbackHttpListener>> LoopbackHttpListener::bind(const std::string& host, std::uint16_t port,
                                                                         HttpLimits limits) {
  sockaddr_storage addr{};
  socklen_t addr_len = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  // Only an IPv4 or IPv6 literal is taken, never a host name.
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    addr_len = sizeof *v4;
  } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    addr_len = sizeof *v6;
  } else {
    return Error{"invalid IP address syntax"};
  }

  auto shared = std::make_shared<HttpListenerShared>(limits);
  shared->listen_fd = base::UniqueFd(::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (shared->listen_fd.get() < 0) return base::io_error(errno);
  if (::bind(shared->listen_fd.get(), reinterpret_cast<sockaddr*>(&addr), addr_len) != 0 ||
      ::listen(shared->listen_fd.get(), 64) != 0) {
    return base::io_error(errno);
  }
  socklen_t len = sizeof addr;
  // Reads the address back so that binding port 0 reports the port the system chose.
  if (::getsockname(shared->listen_fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return base::io_error(errno);
  }
  auto wake = make_eventfd();
  if (!wake) return wake.error();
  auto queue_ready = make_eventfd();
  if (!queue_ready) return queue_ready.error();
  shared->wake = std::move(*wake);
  shared->queue_ready = std::move(*queue_ready);

  std::unique_ptr<LoopbackHttpListener> listener(new LoopbackHttpListener());
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    listener->port_ = ntohs(v4->sin_port);
    listener->loopback_ = (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  } else {
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    listener->port_ = ntohs(v6->sin6_port);
    listener->loopback_ = IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
  }
  listener->ip_ = text;
  listener->shared_ = shared;
  try {
    listener->thread_ = std::jthread(&connection_thread, shared);
  } catch (const std::system_error& e) {
    // On failure the listener is destroyed without a thread to join.
    return Error{e.what()};
  }
  return listener;
}

LoopbackHttpListener::~LoopbackHttpListener() {
  if (!shared_) return;
  std::deque<std::unique_ptr<HttpRequest>> queued;
  {
    std::lock_guard lock(shared_->mu);
    // Closed under the lock: the thread ends at its next pass and requests destroyed from now on
    // keep their descriptors.
    shared_->closed = true;
    queued.swap(shared_->queue);
  }
  signal_eventfd(shared_->wake.get());
  // Joined before the queued requests go, so the thread no longer touches the queue.
  if (thread_.joinable()) thread_.join();
  // Requests nobody will handle get their 500 as they go.
  queued.clear();
}

LoopbackHttpListener::Wait LoopbackHttpListener::next_request(std::chrono::milliseconds timeout,
                                                              const StopSignal& stop,
                                                              std::unique_ptr<HttpRequest>& out) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(shared_->mu);
      // The queue is checked before the failed flag, so requests queued before the thread died are
      // still handed out.
      if (!shared_->queue.empty()) {
        out = std::move(shared_->queue.front());
        shared_->queue.pop_front();
        return Wait::Request;
      }
      if (shared_->failed) return Wait::Failed;
    }
    if (stop.stop_requested()) return Wait::Stopped;
    int wait_ms = millis_until(deadline);
    // The timeout ran out with nothing queued.
    if (wait_ms == 0) return Wait::Idle;
    pollfd fds[2] = {{shared_->queue_ready.get(), POLLIN, 0}, {stop.wake_fd(), POLLIN, 0}};
    int ready = ::poll(fds, 2, wait_ms);
    if (ready < 0 && errno != EINTR) return Wait::Failed;
    // Clearing here loses no signal: the queue is checked again under the lock before the next
    // wait.
    if (ready > 0 && (fds[0].revents & POLLIN)) clear_eventfd(shared_->queue_ready.get());
  }
}

}  // namespace lumvane::agent
