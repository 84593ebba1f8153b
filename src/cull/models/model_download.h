// Downloading one model file: retries with back-off, a ".partial" file
// renamed into place only when the whole body arrived, and the diagnosis of a
// network that blocks the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/http_download.h"
#include "base/result.h"

namespace lumvane::models {

using Sleeper = std::function<void(std::chrono::milliseconds)>;
using DownloadTransport = std::function<std::optional<base::DownloadFailure>(const base::HttpDownloadRequest&,
                                                                           const base::HttpBodySink&)>;

struct DownloadOptions {
  Sleeper sleep;                // null: the thread sleeps
  DownloadTransport transport;  // null: base::http_download
  std::string mirror_host;      // named in the network-blocked message
  std::chrono::milliseconds connect_timeout{15'000};
  long low_speed_bytes_per_s = 1024;
  std::chrono::seconds low_speed_window{30};
};

inline constexpr int kDownloadAttempts = 6;

// "Lumvane/<version> (Linux)".
std::string model_download_user_agent();

// Fetches `url` into `dest` (its parent folders created): up to six attempts
// with waits of 1, 2, 5, 15 and 30 s before attempts 2 to 6. Only transport
// failures and broken bodies are retried; an error status, a failure to
// create or write the partial file, and a failed rename end the call at once.
// A body longer than `max_bytes` (the file's size in the manifest) is cut off
// at the chunk that passes it, its partial file removed, and not retried:
// body_too_large_text. Blocks the calling thread.
Status download_to(const DownloadOptions& options, const std::string& url, const std::filesystem::path& dest,
                   std::uint64_t max_bytes);

// "download failed: body larger than the expected N bytes for url (URL)".
std::string body_too_large_text(const std::string& url, std::uint64_t max_bytes);

// The text shown when the last attempt was refused by the system
// (permission denied: a firewall or security software).
std::string network_blocked_message(const std::string& mirror_host, const std::string& details);

}  // namespace lumvane::models
