// The record of a browser sign-in that waits for its redirect, kept in
// AppState so that a cancel command can reach its listener.
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace lumvane::auth {

inline constexpr const char* kOAuthCancelLockPoisoned = "oauth_cancel state lock poisoned";

// Raised once, never lowered; shared by the listener thread, the waiting
// flow and the pending-flow slot.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct PendingOAuth {
  std::string bind;
  CancelFlag cancel;
};

}  // namespace lumvane::auth
