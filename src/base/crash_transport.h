// Sends one crash envelope to the service's envelope endpoint with libcurl.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>

namespace lumvane::base {

struct CrashEnvelopePost {
  std::string url;
  std::string public_key;
  std::string body;
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds total_timeout{20000};
};

enum class CrashSendOutcome {
  Sent,      // the service took it
  Rejected,  // the service refused it for good (a 4xx other than 408 and 429): resending cannot help
  Failed,    // network failure, time-out, redirect, 408, 429 or 5xx: worth another try later
};

struct CrashSendResult {
  CrashSendOutcome outcome = CrashSendOutcome::Failed;
  std::string detail;  // why it was not sent, for the debug log
};

// POSTs the envelope. Never follows a redirect; only http and https are
// spoken. A stop request aborts the transfer (Failed). Thread-safe.
CrashSendResult post_crash_envelope(const CrashEnvelopePost& post, std::stop_token stop);

}  // namespace lumvane::base
