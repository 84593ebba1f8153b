// A streamed GET of one file: the body goes to a sink in chunks of at most
// 128 KiB, so a download of any size holds one buffer. Only https, file and
// http to a loopback address are fetched; TLS verification stays on, and a
// connection that stalls below a minimum speed is ended.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace lumvane::base {

inline constexpr size_t kDownloadChunkBytes = 128 * 1024;

struct HttpDownloadRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds connect_timeout{15'000};
  // Slower than this over the whole window ends the exchange.
  long low_speed_bytes_per_s = 1024;
  std::chrono::seconds low_speed_window{30};
  // The whole exchange ends after this long; zero: no limit.
  std::chrono::milliseconds total_timeout{0};
};

// Where the body goes. `begin` runs once, when a successful answer starts
// (before its first chunk, or at the end of an empty body); `write` gets
// every chunk in order. An error of either ends the download.
struct HttpBodySink {
  std::function<Status()> begin;
  std::function<Status(std::string_view chunk)> write;
};

enum class DownloadFailureKind {
  kRefused,    // an error status, a missing local file or an address not allowed: retrying cannot help
  kTransport,  // no answer: connection, name lookup, TLS, time-out
  kBody,       // the answer started but its body broke off or came short
  kSink,       // the sink refused a chunk (its own error text)
};

struct DownloadFailure {
  DownloadFailureKind kind;
  std::string text;
  int os_errno = 0;  // the system's error behind a transport or body failure, 0 when none
};

// None on success. Thread-safe.
std::optional<DownloadFailure> http_download(const HttpDownloadRequest& request, const HttpBodySink& sink);

// Success when `url` may be downloaded: https anywhere, file on this machine,
// http only to a loopback address.
Status check_download_address(const std::string& url);

// Success when `url` may be fetched over the network: https anywhere, http
// only to a loopback address; never a local file.
Status check_network_address(const std::string& url);

// The host part of an address ("" for a file address or one that does not parse).
std::string url_host(const std::string& url);

}  // namespace lumvane::base
