/*
 * Each call to http_send builds its own libcurl handle, so calls share no transfer state.
 * append_body gathers the body straight into the response, and abort_on_cancel lets a stop request
 * end the transfer. Only failing to get an answer becomes an error; any status the server sends
 * back is returned as is.
 */
#include "base/http_client.h"

#include "base/curl_easy.h"

namespace lumvane::base {

namespace {

// libcurl's write callback: must not throw through C.
size_t append_body(char* data, size_t size, size_t count, void* user) {
  try {
    // size * count is the chunk length in bytes. Returning anything else makes libcurl fail, which
    // the catch uses when appending throws.
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
  } catch (...) {
    return 0;  // libcurl reports a write error
  }
}

int abort_on_cancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* request = static_cast<const HttpRequest*>(user);
  // A nonzero return makes libcurl abort the transfer with an error.
  return request->stop.stop_requested() ? 1 : 0;
}

}  // namespace

Result<HttpResponse> http_send(const HttpRequest& request) {
  CurlHandle curl = make_curl_handle();
  if (!curl) return Error{"could not create an HTTP client"};
  CURL* c = curl.get();
  CurlHeaders headers = make_curl_headers(request.headers);

  HttpResponse response;
  char error_text[CURL_ERROR_SIZE] = {};
  set_common_curl_options(c, request.url, "http,https", request.timeouts.connect, error_text);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeouts.total.count()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
  if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS, so request.body must stay unchanged until
    // curl_easy_perform returns; it does, because request is held for the whole call.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (!request.body.empty()) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
  }
  // Cancellation reaches libcurl only through the progress callback, so progress reporting is
  // switched on just when a stop can be requested.
  if (request.stop.stop_possible()) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &abort_on_cancel);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &request);
  }
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // libcurl's detailed error buffer is preferred; when it stays empty, the generic text for the
    // code is used.
    std::string why = error_text[0] ? error_text : curl_easy_strerror(rc);
    return Error{"error sending request for url (" + request.url + "): " + why};
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

std::string http_status_error_text(long status, const std::string& url) {
  return "HTTP status " + std::to_string(status) + " for url (" + url + ")";
}

}  // namespace lumvane::base
