// A small blocking HTTP client over libcurl for the online services. Every
// call has a connect and a total time-out; redirects are followed only over
// HTTP(S) and carry no headers of ours but the content type.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/result.h"

namespace lumvane::core {

struct HttpTimeouts {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds total{30'000};
};

struct HttpRequest {
  enum class Method { Get, Post };
  Method method = Method::Get;
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // POST only
  HttpTimeouts timeouts;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Sends the request and reads the whole answer, whatever its status. Fails
// with libcurl's text when no answer arrives (no connection, TLS, time-out).
// Thread-safe.
Result<HttpResponse> http_send(const HttpRequest& request);

// "HTTP status 400 for url (https://...)": the text of an answer refused for
// its status (400 and above).
std::string http_status_error_text(long status, const std::string& url);

}  // namespace lumvane::core
