// One blocking HTTP(S) exchange over libcurl, for every online service the
// program talks to. Redirects are never followed, so a bearer token cannot
// travel to another host; only http and https are spoken.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace lumvane::base {

struct HttpTimeouts {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds total{30'000};
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  HttpTimeouts timeouts;
  // A stop request aborts the exchange.
  std::stop_token stop;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Any answer, whatever its status, is a response; no answer at all
// (connection, name resolution, TLS, time-out, cancel) is the error
// "error sending request for url ({url}): {libcurl's text}". Thread-safe.
Result<HttpResponse> http_send(const HttpRequest& request);

// "HTTP status 400 for url (https://...)": the text of an answer refused for
// its status (400 and above).
std::string http_status_error_text(long status, const std::string& url);

}  // namespace lumvane::base
