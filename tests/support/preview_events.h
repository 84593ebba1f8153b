// Collects the events the preview workers send, and waits for them with a
// deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "thumbnails/preview_events.h"

namespace lumvane::testing {

class PreviewEventLog {
 public:
  struct Event {
    std::string name;
    nlohmann::ordered_json payload;
  };

  // A sink that records into this log. REQUIRES: the log outlives the sink's users.
  thumbnails::PreviewEventSink sink() {
    return [this](const std::string& name, const nlohmann::ordered_json& payload) {
      std::lock_guard lock(mu_);
      events_.push_back({name, payload});
      cv_.notify_all();
    };
  }

  // Waits until at least `count` events arrived (10 s at most); returns them.
  std::vector<Event> wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
    return events_;
  }

  std::vector<Event> events() {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

}  // namespace lumvane::testing
