// The loopback listener of a browser sign-in: it answers the first request
// for the redirect address's path with a page, hands the parsed redirect to
// the waiting flow, and ends; a request for any other path is answered 404
// and the wait goes on. A connection gets 5 s to send its request. It also
// enforces the wait limit and watches the flow's cancel flag every 500 ms.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "auth/auth_error.h"
#include "auth/pending_oauth.h"

namespace lumvane::auth {

inline constexpr std::uint64_t kDefaultOAuthWaitSecs = 120;
// Longer waits are cut to this (a year), so no deadline arithmetic can overflow.
inline constexpr std::uint64_t kMaxOAuthWaitSecs = 366ull * 86400;

// A redirect that carried a code and a state, both percent-decoded.
struct OAuthCallback {
  std::string code;
  std::string state;
};

struct CallbackChannel;

// The flow's handle on a running listener. Destroying it requests a stop and joins the listener thread (at most one 500 ms round), so the port
// is free once the handle is gone.
class OAuthListener {
 public:
  OAuthListener(std::shared_ptr<CallbackChannel> channel, std::string redirect_uri, std::string bind,
                std::stop_source cancel, std::jthread thread);
  ~OAuthListener();
  OAuthListener(const OAuthListener&) = delete;
  OAuthListener& operator=(const OAuthListener&) = delete;

  const std::string& redirect_uri() const { return redirect_uri_; }
  const std::string& bind() const { return bind_; }
  const std::stop_source& cancel_source() const { return cancel_; }

 private:
  friend AuthResult<OAuthCallback> wait_for_oauth_callback(std::unique_ptr<OAuthListener> listener);

  std::shared_ptr<CallbackChannel> channel_;
  std::string redirect_uri_;
  std::string bind_;
  std::stop_source cancel_;
  std::jthread thread_;
};

// Binds `bind` (host:port, resolved by the system) and starts the listener
// thread. Only loopback addresses are bound. Every failure is PortBusy with
// the bind text unchanged.
AuthResult<std::unique_ptr<OAuthListener>> start_oauth_listener(const std::string& bind,
                                                                const std::string& redirect_uri);

// Blocks until the listener delivers its one outcome, the cancel flag is seen
// (Cancelled), or the listener ends without one (NetworkError "OAuth listener
// channel closed"). Consumes the handle.
AuthResult<OAuthCallback> wait_for_oauth_callback(std::unique_ptr<OAuthListener> listener);

// LUMVANE_OAUTH_WAIT_SECS: digits with an optional "+", default 120; a bad
// value or 0 writes one line to stderr and gives 120; capped at
// kMaxOAuthWaitSecs. Read at every call.
std::uint64_t oauth_wait_secs();

// The target of a request head's first line "METHOD target VERSION"; "" when
// malformed.
std::string_view request_target(std::string_view head);

// Reads the redirect's request target (path and query as sent).
AuthResult<OAuthCallback> parse_oauth_callback(std::string_view target);

}  // namespace lumvane::auth
