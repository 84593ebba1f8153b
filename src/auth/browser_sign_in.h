// Browser sign-in with Google or Apple: the PKCE authorization-code flow
// through the system browser and the loopback listener, answering the
// provider's ID token; and cancelling a flow that waits.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "auth/auth_error.h"
#include "shell/shell_host.h"

namespace lumvane::auth {

struct SignInState;

enum class OAuthProvider { Google, Apple };

// The answer of a flow; the raw nonce for Apple only.
struct OAuthIdToken {
  std::string id_token;
  std::optional<std::string> raw_nonce;
};

// {"idToken"} or {"idToken","rawNonce"}.
nlohmann::ordered_json to_json(const OAuthIdToken& token);

// Runs one flow on the calling thread, blocking until the redirect, the wait
// limit or a cancel. One flow at a time (AlreadyInProgress); on every way out
// after the listener started, the pending-flow slot is cleared and the
// listener's cancel flag raised, so the port is free when this returns.
AuthResult<OAuthIdToken> run_browser_sign_in(SignInState& state, const shell::AppHandle& app,
                                             OAuthProvider provider);

// Raises the waiting flow's cancel flag and empties the slot; no flow is no
// error. Fails only on a poisoned slot lock (NetworkError).
std::optional<AuthError> auth_cancel_oauth(SignInState& state);


}  // namespace lumvane::auth
