// A raw TCP client for HTTP edge cases no HTTP library would send: bytes go
// out exactly as given and the answer is read until the server closes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumvane::testing {

class RawHttpConnection {
 public:
  // Connects to 127.0.0.1:`port`; `receive_buffer` > 0 shrinks the socket's
  // receive buffer first (a client that reads slowly).
  explicit RawHttpConnection(std::uint16_t port, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawHttpConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawHttpConnection(const RawHttpConnection&) = delete;
  RawHttpConnection& operator=(const RawHttpConnection&) = delete;

  bool connected() const { return connected_; }

  // False when the server has closed the connection under us.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads until `done` holds for what came so far, the server closes, or
  // the deadline passes (then what came so far).
  template <class Done>
  std::string read_until(Done done, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done(received_)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[65536];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      received_.append(buf, static_cast<std::size_t>(n));
    }
    return received_;
  }

  // Everything until the server closes the connection.
  std::string read_all(std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    return read_until([this](const std::string&) { return closed_; }, deadline);
  }

  bool closed_by_server() const { return closed_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};

// The parts of one HTTP answer.
struct RawHttpAnswer {
  int status = 0;
  std::string head;  // status line and header lines
  std::string body;

  // The value of the first header called `name` (as written), or none.
  std::optional<std::string> header(std::string_view name) const {
    std::string needle = "\r\n" + std::string(name) + ": ";
    auto at = head.find(needle);
    if (at == std::string::npos) return std::nullopt;
    auto start = at + needle.size();
    return head.substr(start, head.find("\r\n", start) - start);
  }
};

// Splits a whole answer; status 0 when it is not one.
inline RawHttpAnswer parse_raw_answer(const std::string& text) {
  RawHttpAnswer answer;
  auto end = text.find("\r\n\r\n");
  if (!text.starts_with("HTTP/1.1 ") || end == std::string::npos) return answer;
  answer.status = std::stoi(text.substr(9, 3));
  answer.head = text.substr(0, end);
  answer.body = text.substr(end + 4);
  return answer;
}

// Sends `request` on a fresh connection and reads the answer to its end.
inline RawHttpAnswer raw_http_exchange(std::uint16_t port, std::string_view request) {
  RawHttpConnection c(port);
  c.send(request);
  return parse_raw_answer(c.read_all());
}

}  // namespace lumvane::testing
