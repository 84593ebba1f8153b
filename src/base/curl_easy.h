// The one place where a libcurl handle is made and given the options every
// exchange of the program shares: no redirects, no signals, a connect
// time-out, TLS verification left on.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lumvane::base {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlHeaders = std::unique_ptr<curl_slist, SlistDeleter>;

// A fresh handle (libcurl initialised once per process), or null when libcurl
// cannot make one. Thread-safe.
CurlHandle make_curl_handle();

// URL, allowed protocols (libcurl's list, e.g. "http,https"), no redirects,
// no signals, the connect time-out and the error buffer, which must outlive
// the exchange and hold CURL_ERROR_SIZE bytes.
void set_common_curl_options(CURL* c, const std::string& url, const char* protocols,
                             std::chrono::milliseconds connect_timeout, char* error_buffer);

// "Name: value" lines for CURLOPT_HTTPHEADER.
CurlHeaders make_curl_headers(const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace lumvane::base
