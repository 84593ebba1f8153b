// A real HTTP peer for tests: a cpp-httplib server on 127.0.0.1 with a port
// the system chose. Register routes on server(), then start().
#pragma once

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace lumvane::testing {

class HttpStub {
 public:
  HttpStub() = default;
  ~HttpStub() {
    if (!thread_.joinable()) return;
    // stop() is a no-op until the loop runs; wait for it so join cannot hang.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_.is_running() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_.stop();
  }
  HttpStub(const HttpStub&) = delete;
  HttpStub& operator=(const HttpStub&) = delete;

  httplib::Server& server() { return server_; }

  // Binds (connections queue from here on) and serves on a thread.
  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("stub could not bind");
    thread_ = std::jthread([this] { server_.listen_after_bind(); });
  }

  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::jthread thread_;
};

}  // namespace lumvane::testing
