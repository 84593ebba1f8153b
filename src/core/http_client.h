// One blocking HTTP(S) exchange over libcurl, for every online service the
// program talks to. Redirects are never followed, so a bearer token cannot
// travel to another host; only http and https are spoken.
#pragma once

#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace lumvane::core {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{30'000};
  // Either aborts the exchange: a flag raised by another thread (may be
  // null), or a stop request.
  const std::atomic<bool>* cancel = nullptr;
  std::stop_token stop;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Any answer, whatever its status, is a response; no answer at all
// (connection, name resolution, TLS, time-out, cancel) is an error with
// libcurl's text. Thread-safe.
Result<HttpResponse> http_send(const HttpRequest& request);

}  // namespace lumvane::core
