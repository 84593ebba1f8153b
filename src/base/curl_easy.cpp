/*
 * Creates libcurl easy handles, initialising libcurl's global state exactly once, applies the
 * options every transfer shares, and turns header pairs into an owned slist.
 */
#include "base/curl_easy.h"

#include <mutex>

namespace lumvane::base {

CurlHandle make_curl_handle() {
  static std::once_flag once;
  // call_once makes the global init happen once even when the first handles are made on several
  // threads at the same time.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return CurlHandle(curl_easy_init());
}

void set_common_curl_options(CURL* c, const std::string& url, const char* protocols,
                             std::chrono::milliseconds connect_timeout, char* error_buffer) {
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // NOSIGNAL keeps libcurl from using signals for its time-outs, which it needs when handles run
  // on several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
  // libcurl's defaults, stated so that no caller can mistake them for optional.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
}

CurlHeaders make_curl_headers(const std::vector<std::pair<std::string, std::string>>& headers) {
  curl_slist* raw = nullptr;
  for (const auto& [name, value] : headers) raw = curl_slist_append(raw, (name + ": " + value).c_str());
  return CurlHeaders(raw);
}

}  // namespace lumvane::base
