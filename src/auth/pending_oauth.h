// The record of a browser sign-in that waits for its redirect, kept in
// AppState so that a cancel command can reach its listener.
#pragma once

#include <stop_token>
#include <string>

namespace lumvane::auth {

inline constexpr const char* kOAuthCancelLockPoisoned = "oauth_cancel state lock poisoned";

// The listener thread, the waiting flow and the pending-flow slot share one
// stop source; a cancel is a stop request, never withdrawn.
struct PendingOAuth {
  std::string bind;
  std::stop_source cancel;
};

}  // namespace lumvane::auth
