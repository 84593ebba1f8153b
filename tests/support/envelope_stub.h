// A loopback stand-in for the crash-reporting service: a cpp-httplib server on
// 127.0.0.1 with an OS-chosen port that records every envelope it receives.
#pragma once

#include <httplib.h>

#include "support/loopback_server.h"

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
    http_.server().Post(R"(/api/(\d+)/envelope/)", [this](const httplib::Request& req, httplib::Response& res) {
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
    http_.server().Post("/moved", [this](const httplib::Request&, httplib::Response&) {
      std::lock_guard lock(mu_);
      ++moved_hits_;
    });
    http_.start();
  }

  int port() const { return http_.port(); }
  std::string dsn(const std::string& key = "0123456789abcdef0123456789abcdef",
                  const std::string& project = "42") const {
    return "http://" + key + "@127.0.0.1:" + std::to_string(http_.port()) + "/" + project;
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
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<ReceivedEnvelope> received_;
  int moved_hits_ = 0;
  // Last: its thread stops before the fields its handlers use are gone.
  LoopbackServer http_;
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
