/*
 * Downloads one URL to a destination file through a ".partial" file, renaming it over the
 * destination only after a complete body has been written and closed. Each attempt opens the
 * partial file when the body starts and caps it at max_bytes. Transport and body failures are
 * retried after growing waits. Refusals, sink failures and an oversized body end the download at
 * once. When every attempt fails, the partial file is removed, and EACCES or EPERM on the last
 * failure turns the error into the network-blocked message.
 */
#include "cull/models/model_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "base/debug_log.h"
#include "base/file_io.h"

namespace lumvane::models {

namespace fs = std::filesystem;

namespace {

// Indexed by attempt - 2: the second attempt waits 1 s and the third waits 2 s.
constexpr std::array<std::chrono::milliseconds, kDownloadAttempts - 1> kBackoff = {
    std::chrono::milliseconds(1'000), std::chrono::milliseconds(2'000), std::chrono::milliseconds(5'000),
    std::chrono::milliseconds(15'000), std::chrono::milliseconds(30'000)};

// These two errno values are the ones reported as a blocked network; only the last failure's value
// counts.
bool is_network_blocked(int os_errno) { return os_errno == EACCES || os_errno == EPERM; }

// One attempt's partial file: created when the answer starts, written chunk
// by chunk, never past the expected size.
struct PartialFile {
  fs::path path;
  std::uint64_t max_bytes = 0;
  base::UniqueFd fd{-1};
  bool open_failed = false;
  bool too_large = false;
  std::uint64_t written = 0;

  // The file is truncated, so a fresh attempt never appends to bytes left by an earlier one.
  Status open() {
    fd = base::UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
      open_failed = true;
      return base::io_error(errno);
    }
    return Status::ok();
  }

  Status write(std::string_view chunk, const std::string& url) {
    // Because written never exceeds max_bytes, the subtraction cannot wrap. With max_bytes 100 and
    // 90 already written, a 20-byte chunk exceeds the remaining 10 and is refused.
    if (chunk.size() > max_bytes - written) {
      too_large = true;
      return Error{body_too_large_text(url, max_bytes)};
    }
    written += chunk.size();
    return base::write_all(fd.get(), chunk);
  }
};

}  // namespace

std::string model_download_user_agent() { return std::string("Lumvane/") + LUMVANE_VERSION + " (Linux)"; }

std::string network_blocked_message(const std::string& mirror_host, const std::string& details) {
  return "NETWORK_BLOCKED: Your network or security software is blocking Lumvane from reaching our model mirror (" +
         mirror_host +
         "). Please add Lumvane to your firewall / antivirus exceptions, or try a different network, then press "
         "Retry.\nDetails: " +
         details;
}

std::string body_too_large_text(const std::string& url, std::uint64_t max_bytes) {
  return "download failed: body larger than the expected " + std::to_string(max_bytes) + " bytes for url (" + url +
         ")";
}

Status download_to(const DownloadOptions& options, const std::string& url, const fs::path& dest,
                   std::uint64_t max_bytes) {
  std::error_code ec;
  if (dest.has_parent_path()) {
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return base::io_error(ec.value());
  }
  // The partial name is formed by appending to the full destination string, so it sits beside the
  // destination in the same folder.
  const fs::path partial = fs::path(dest.string() + ".partial");
  std::string last_error = "unknown error";
  bool blocked = false;

  base::HttpDownloadRequest request;
  request.url = url;
  request.headers = {{"User-Agent", model_download_user_agent()}};
  request.connect_timeout = options.connect_timeout;
  request.low_speed_bytes_per_s = options.low_speed_bytes_per_s;
  request.low_speed_window = options.low_speed_window;

  for (int attempt = 1; attempt <= kDownloadAttempts; ++attempt) {
    if (attempt > 1) {
      base::push_debug_log("[download_to] retry " + std::to_string(attempt) + "/" +
                           std::to_string(kDownloadAttempts) + " after error: " + last_error);
      // The wait is injectable through options.sleep; otherwise the thread blocks for the full
      // backoff.
      auto wait = kBackoff[static_cast<size_t>(attempt - 2)];
      if (options.sleep) {
        options.sleep(wait);
      } else {
        std::this_thread::sleep_for(wait);
      }
      // The earlier attempt's partial file is deleted only after the wait; its descriptor was
      // already closed when that iteration's PartialFile went out of scope.
      fs::remove(partial, ec);
    }
    // A fresh PartialFile per attempt resets written and the failure flags.
    PartialFile file{partial, max_bytes};
    base::HttpBodySink sink{[&file] { return file.open(); },
                            [&file, &url](std::string_view chunk) { return file.write(chunk, url); }};
    auto failure = options.transport ? options.transport(request, sink) : base::http_download(request, sink);
    if (!failure) {
      // The file is closed before the rename, so an error reported on close fails the download
      // instead of installing the file.
      if (Status s = file.fd.close(); !s) return Error{"download failed: " + s.message()};
      // The destination appears only through this rename, so it never holds half a body.
      if (::rename(partial.c_str(), dest.c_str()) != 0) return base::io_error(errno);
      return Status::ok();
    }
    switch (failure->kind) {
      // A refusal is not retried.
      case base::DownloadFailureKind::kRefused:
        return Error{"download failed: " + failure->text};
      case base::DownloadFailureKind::kSink:
        if (file.open_failed) return Error{failure->text};
        if (file.too_large) {
          // A mirror that sends too much would send it again: no retry, and
          // nothing of it kept.
          file.fd = base::UniqueFd(-1);
          fs::remove(partial, ec);
          return Error{failure->text};
        }
        return Error{"download failed: " + failure->text};
      case base::DownloadFailureKind::kTransport:
      case base::DownloadFailureKind::kBody:
        // Only these two kinds loop on to the next attempt; each overwrites blocked and
        // last_error.
        blocked = is_network_blocked(failure->os_errno);
        last_error = failure->text;
        break;
    }
  }
  // Nothing usable came: leave no half file behind.
  fs::remove(partial, ec);
  // options.mirror_host names the mirror in the message, and the last error text follows as its
  // details.
  if (blocked) return Error{network_blocked_message(options.mirror_host, last_error)};
  return Error{"download failed: " + last_error};
}

}  // namespace lumvane::models
