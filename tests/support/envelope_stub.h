// A loopback stand-in for the crash-reporting service: a cpp-httplib server on
// 127.0.0.1 with an OS-chosen port that records every envelope it receives.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumvane::testing {

struct EnvelopeItem {
  std::string type;
  nlohmann::json payload;
};

struct ReceivedEnvelope {
  std::string path;
  std::string auth;
  nlohmann::json header;
  std::vector<EnvelopeItem> items;
};

// Header line, then an item header line and a one-line payload per item.
inline ReceivedEnvelope parse_envelope(const std::string& body) {
  ReceivedEnvelope env;
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = body.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(body.substr(start, nl - start));
  if (start < body.size()) lines.push_back(body.substr(start));
  if (lines.empty()) return env;
  env.header = nlohmann::json::parse(lines[0]);
  for (std::size_t i = 1; i + 1 < lines.size(); i += 2)
    env.items.push_back({nlohmann::json::parse(lines[i])["type"].get<std::string>(),
                         nlohmann::json::parse(lines[i + 1])});
  return env;
}

class EnvelopeStub {
 public:
  // Answers the envelope endpoint of every project with `status`; a 3xx
  // points at /moved, which is recorded separately.
  explicit EnvelopeStub(int status = 200) : status_(status) {
    server_.Post(R"(/api/(\d+)/envelope/)", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu_);
        ReceivedEnvelope env = parse_envelope(req.body);
        env.path = req.path;
        env.auth = req.get_header_value("X-Sentry-Auth");
        received_.push_back(std::move(env));
      }
      cv_.notify_all();
      res.status = status_;
      if (status_ >= 300 && status_ < 400) res.set_header("Location", "/moved");
    });
    server_.Post("/moved", [this](const httplib::Request&, httplib::Response&) {
      std::lock_guard lock(mu_);
      ++moved_hits_;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the accept loop runs would be lost; wait for it to start.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~EnvelopeStub() {
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string dsn(const std::string& key = "0123456789abcdef0123456789abcdef",
                  const std::string& project = "42") const {
    return "http://" + key + "@127.0.0.1:" + std::to_string(port_) + "/" + project;
  }

  // Waits until at least n envelopes arrived (or the deadline); returns a copy.
  std::vector<ReceivedEnvelope> wait_for(std::size_t n,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return received_.size() >= n; });
    return received_;
  }
  std::vector<ReceivedEnvelope> received() {
    std::lock_guard lock(mu_);
    return received_;
  }
  int moved_hits() {
    std::lock_guard lock(mu_);
    return moved_hits_;
  }

 private:
  int status_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<ReceivedEnvelope> received_;
  int moved_hits_ = 0;
};

// The event payloads among the envelopes, in arrival order.
inline std::vector<nlohmann::json> events_in(const std::vector<ReceivedEnvelope>& envelopes) {
  std::vector<nlohmann::json> events;
  for (const auto& env : envelopes)
    for (const auto& item : env.items)
      if (item.type == "event") events.push_back(item.payload);
  return events;
}

}  // namespace lumvane::testing
