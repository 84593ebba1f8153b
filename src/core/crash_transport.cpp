/*
 * Sends one crash envelope over HTTP or HTTPS with libcurl and sorts the outcome into sent,
 * rejected or failed. Each call uses its own easy handle and header list, which their deleters
 * free on every return path, after a one-time global curl setup. A stop token read by the progress
 * callback lets the caller abort a transfer in flight.
 */
#include "core/crash_transport.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace lumvane::core {

namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void init_curl_once() {
  static std::once_flag once;
  // call_once makes sure curl_global_init runs only once, even when several threads post at the
  // same time.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// curl treats a return shorter than size * count as a write error, so the full count is returned
// and the response body is dropped.
size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

int abort_on_stop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return makes curl abort the transfer, and post_crash_envelope reports that as
  // Failed.
  return static_cast<std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

}  // namespace

CrashSendResult post_crash_envelope(const CrashEnvelopePost& post, std::stop_token stop) {
  init_curl_once();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return {CrashSendOutcome::Failed, "curl init failed"};

  std::string auth = "X-Sentry-Auth: Sentry sentry_version=7, sentry_client=lumvane.native/" LUMVANE_VERSION
                     ", sentry_key=" + post.public_key;
  curl_slist* raw = curl_slist_append(nullptr, "Content-Type: application/x-sentry-envelope");
  raw = curl_slist_append(raw, auth.c_str());
  std::unique_ptr<curl_slist, SlistDeleter> headers(raw);

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, post.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed, so a 3xx status ends up as Failed.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals, as its timeouts otherwise may, when posting from a thread other
  // than the main one.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(post.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(post.total_timeout.count()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // curl does not copy this buffer, so post.body must stay alive until curl_easy_perform returns.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, post.body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post.body.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard_body);
  // The progress callback below is called only when NOPROGRESS is 0.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &abort_on_stop);
  // The token lives in this frame, which lasts past curl_easy_perform.
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &stop);

  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) return {CrashSendOutcome::Failed, curl_easy_strerror(rc)};
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 200 && status < 300) return {CrashSendOutcome::Sent, ""};
  std::string detail = "HTTP " + std::to_string(status);
  // A 4xx other than 408 or 429 means the server refused this envelope and gives Rejected. 408,
  // 429, 5xx and 3xx all give Failed; for example 503 gives "HTTP 503".
  if (status >= 400 && status < 500 && status != 408 && status != 429)
    return {CrashSendOutcome::Rejected, detail};
  return {CrashSendOutcome::Failed, detail};
}

}  // namespace lumvane::core
