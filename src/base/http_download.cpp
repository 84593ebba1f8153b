/*
 * Streams one file from an allowed address into a caller's sink. check_download_address gates the
 * URL. write_chunk then decides on the first chunk whether the answer is a success, begins the
 * sink and forwards chunks, keeping its state in a Transfer. Afterwards http_download ranks what
 * went wrong in a fixed order: sink errors, refused statuses, libcurl errors, then a body shorter
 * than its announced length.
 */
#include "base/http_download.h"

#include <arpa/inet.h>

#include <memory>

#include "base/curl_easy.h"
#include "base/http_client.h"

namespace lumvane::base {

namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct UrlParts {
  std::string scheme;
  std::string host;
};

std::optional<UrlParts> parse_url(const std::string& url) {
  std::unique_ptr<CURLU, CurlUrlDeleter> u(curl_url());
  // A parse failure or a missing scheme yields none, which both address checks treat as not
  // allowed.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  UrlParts parts;
  char* text = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &text, 0) != CURLUE_OK) return std::nullopt;
  parts.scheme = text;
  curl_free(text);
  text = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &text, 0) == CURLUE_OK) {
    parts.host = text;
    curl_free(text);
  }
  return parts;
}

bool is_loopback_host(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  in_addr v4{};
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// Shared between http_download and write_chunk through CURLOPT_WRITEDATA; it lives on
// http_download's stack for the whole transfer.
struct Transfer {
  CURL* curl = nullptr;
  const HttpBodySink* sink = nullptr;
  bool started = false;
  bool refused_status = false;
  curl_off_t received = 0;
  std::optional<std::string> sink_error;
};

bool answer_is_success(CURL* c) {
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status == 0 || (status >= 200 && status < 300);  // 0: a file address has no status
}

// libcurl's write callback: must not throw through C.
size_t write_chunk(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  try {
    // The status is known once body bytes arrive, so the first chunk decides. An error answer sets
    // refused_status, and every later chunk is swallowed. A success begins the sink exactly once.
    if (!t->started) {
      if (!answer_is_success(t->curl)) {
        t->refused_status = true;
        return n;  // an error page is read and dropped
      }
      t->started = true;
      Status s = t->sink->begin();
      if (!s) {
        t->sink_error = s.message();
        // Returning 0 makes libcurl stop with a write error; sink_error then outranks that error
        // in http_download.
        return 0;
      }
    }
    if (t->refused_status) return n;
    Status s = t->sink->write(std::string_view(data, n));
    if (!s) {
      t->sink_error = s.message();
      return 0;
    }
    t->received += static_cast<curl_off_t>(n);
    return n;
  } catch (const std::exception& e) {
    t->sink_error = e.what();
    return 0;
  }
}

}  // namespace

std::string url_host(const std::string& url) {
  auto parts = parse_url(url);
  return parts ? parts->host : std::string();
}

Status check_download_address(const std::string& url) {
  auto parts = parse_url(url);
  bool allowed = false;
  if (parts) {
    if (parts->scheme == "https") allowed = true;
    if (parts->scheme == "file") allowed = parts->host.empty() || parts->host == "localhost";
    if (parts->scheme == "http") allowed = is_loopback_host(parts->host);
  }
  if (allowed) return Status::ok();
  return Error{"download address not allowed (https, a local file, or http to this machine only): " + url};
}

Status check_network_address(const std::string& url) {
  auto parts = parse_url(url);
  if (parts && (parts->scheme == "https" || (parts->scheme == "http" && is_loopback_host(parts->host))))
    return Status::ok();
  return Error{"address not allowed (https, or http to this machine only): " + url};
}

std::optional<DownloadFailure> http_download(const HttpDownloadRequest& request, const HttpBodySink& sink) {
  if (Status s = check_download_address(request.url); !s)
    return DownloadFailure{DownloadFailureKind::kRefused, s.message()};
  CurlHandle curl = make_curl_handle();
  if (!curl) return DownloadFailure{DownloadFailureKind::kTransport, "could not create an HTTP client"};
  CURL* c = curl.get();
  CurlHeaders headers = make_curl_headers(request.headers);

  Transfer transfer;
  transfer.curl = c;
  transfer.sink = &sink;
  char error_text[CURL_ERROR_SIZE] = {};
  set_common_curl_options(c, request.url, "http,https,file", request.connect_timeout, error_text);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // Sets libcurl's receive buffer to kDownloadChunkBytes, the chunk size promised to sinks.
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kDownloadChunkBytes));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes_per_s);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_window.count()));
  // Zero leaves libcurl without an overall limit, so only the low-speed rule ends a slow download.
  if (request.total_timeout.count() > 0)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &write_chunk);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Checked first: a sink error is reported as kSink even though libcurl also returned a write
  // error for it.
  if (transfer.sink_error) return DownloadFailure{DownloadFailureKind::kSink, *transfer.sink_error};
  // A status outside 2xx is refused even when no chunk arrived to set refused_status, e.g. a 404
  // with an empty body.
  if (transfer.refused_status || (status != 0 && (status < 200 || status >= 300)))
    return DownloadFailure{DownloadFailureKind::kRefused, http_status_error_text(status, request.url)};
  if (rc != CURLE_OK) {
    long os_errno = 0;
    curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &os_errno);
    std::string why = error_text[0] ? error_text : curl_easy_strerror(rc);
    // A local file that cannot be read counts as a refusal, not a transport failure.
    if (rc == CURLE_FILE_COULDNT_READ_FILE)
      return DownloadFailure{DownloadFailureKind::kRefused, "could not read " + request.url + ": " + why};
    // started means the sink has already begun, so a break after that point is a body failure;
    // before it, no successful answer was seen.
    if (transfer.started)
      return DownloadFailure{DownloadFailureKind::kBody,
                             "error reading response body for url (" + request.url + "): " + why,
                             static_cast<int>(os_errno)};
    return DownloadFailure{DownloadFailureKind::kTransport,
                           "error sending request for url (" + request.url + "): " + why,
                           static_cast<int>(os_errno)};
  }
  curl_off_t expected = -1;
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
  // Catches a body that ended short without a libcurl error, e.g. 1000 of 4096 bytes. A value of
  // -1 means the answer gave no length.
  if (expected >= 0 && expected != transfer.received)
    return DownloadFailure{DownloadFailureKind::kBody, "response body for url (" + request.url + ") ended after " +
                                                           std::to_string(transfer.received) + " of " +
                                                           std::to_string(expected) + " bytes"};
  // A successful empty body never calls write_chunk, so begin runs here to keep its
  // once-per-success rule.
  if (!transfer.started) {
    Status s = sink.begin();
    if (!s) return DownloadFailure{DownloadFailureKind::kSink, s.message()};
  }
  return std::nullopt;
}

}  // namespace lumvane::base
