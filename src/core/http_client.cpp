/*
 * Sends one blocking HTTP GET or POST through a new libcurl easy handle per call and gathers the
 * whole answer body into the response. libcurl's global setup runs once per process, before the
 * first handle is made. The handle and the header list are held by unique_ptrs with custom
 * deleters, so every early return frees them. The body arrives through a C write callback into the
 * response string, and the status is read only after a transfer that completed.
 */
#include "core/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace lumvane::core {

namespace {

constexpr long kMaxRedirects = 10;

void ensure_curl_initialised() {
  static std::once_flag once;
  // call_once keeps the global init to a single run even when several threads send their first
  // request at the same moment.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// libcurl's write callback: must not throw through C.
size_t append_body(char* data, size_t size, size_t count, void* user) {
  // Any count other than size*count, such as the 0 returned when append throws, makes libcurl stop
  // the transfer with a write error, so an allocation failure becomes a failed http_send.
  try {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
  } catch (...) {
    return 0;  // libcurl reports a write error
  }
}

}  // namespace

Result<HttpResponse> http_send(const HttpRequest& request) {
  ensure_curl_initialised();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return Error{"could not create an HTTP client"};
  curl_slist* list = nullptr;
  for (const auto& h : request.headers) {
    // On failure curl_slist_append returns null and leaves the old list alone, which is why `list`
    // is kept and freed here before returning.
    curl_slist* grown = curl_slist_append(list, h.c_str());
    if (!grown) {
      curl_slist_free_all(list);
      return Error{"could not build the request headers"};
    }
    list = grown;
  }
  std::unique_ptr<curl_slist, HeaderListDeleter> headers(list);

  HttpResponse response;
  // libcurl writes its detailed message here when a transfer fails. It starts zeroed so that the
  // check on a failed perform can tell whether anything was written.
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Stops libcurl from using signals for its time-outs, which matters when several threads send
  // requests.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeouts.connect.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeouts.total.count()));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == HttpRequest::Method::Post) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // POSTFIELDS points into request.body, which stays alive because `request` is held for the
    // whole call. The explicit size lets bodies that hold zero bytes be sent in full.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    std::string why = error_text[0] ? error_text : curl_easy_strerror(rc);
    return Error{"error sending request for url (" + request.url + "): " + why};
  }
  // Every status, including 4xx and 5xx, counts as success here. Callers compare the status
  // themselves, for example with http_status_error_text.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

std::string http_status_error_text(long status, const std::string& url) {
  return "HTTP status " + std::to_string(status) + " for url (" + url + ")";
}

}  // namespace lumvane::core
