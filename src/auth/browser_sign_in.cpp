/*
 * Runs one browser sign-in with Google or Apple and lets it be cancelled. run_browser_sign_in
 * checks that no flow is pending and that the provider is configured, then makes the PKCE material
 * (plus a nonce for Apple). It starts the loopback listener and records its bind and cancel source
 * in state.oauth_cancel, then opens the authorize URL, waits for the callback, checks its state
 * and exchanges the code for an ID token. PendingFlowGuard and auth_cancel_oauth both act on that
 * one slot under its mutex.
 */
#include "auth/browser_sign_in.h"

#include "auth/oauth_exchange.h"
#include "auth/oauth_listener.h"
#include "auth/sign_in_state.h"

namespace lumvane::auth {

namespace {

bool has_text(const std::optional<std::string>& v) { return v && !v->empty(); }

// Google needs only a non-blank client id. Apple needs a non-blank client id and a team id, key id
// and private key that are present; those three are not checked for blank text.
bool is_configured(const AuthConfig& c, OAuthProvider provider) {
  if (provider == OAuthProvider::Google) return has_text(c.google_client_id);
  return has_text(c.apple_client_id) && c.apple_team_id && c.apple_key_id && c.apple_private_key_pem;
}

// A filled slot means another flow is waiting. A poisoned lock is reported as NetworkError with
// kOAuthCancelLockPoisoned.
std::optional<AuthError> check_no_flow_pending(SignInState& state) {
  base::PoisonGuard guard(state.oauth_cancel.mu);
  if (guard.poisoned()) return AuthError::network_error(kOAuthCancelLockPoisoned);
  if (state.oauth_cancel.value) return AuthError::already_in_progress();
  return std::nullopt;
}

// Empties the slot if it still holds this flow's record (a cancel may have
// emptied it, and a newer flow may have filled it since), and raises the flag.
class PendingFlowGuard {
 public:
  PendingFlowGuard(SignInState& state, std::stop_source cancel) : state_(state), cancel_(std::move(cancel)) {}
  // The listener is stopped first, before the lock is taken. Because of that, a poisoned lock only
  // skips the slot clearing, and the port is still released.
  ~PendingFlowGuard() {
    cancel_.request_stop();
    base::PoisonGuard guard(state_.oauth_cancel.mu);
    if (guard.poisoned()) return;
    auto& slot = state_.oauth_cancel.value;
    if (slot && slot->cancel == cancel_) slot.reset();
  }
  PendingFlowGuard(const PendingFlowGuard&) = delete;
  PendingFlowGuard& operator=(const PendingFlowGuard&) = delete;

 private:
  SignInState& state_;
  std::stop_source cancel_;
};

// The values one flow keeps between building the authorize URL and exchanging the code. raw_nonce
// is set only for Apple: its hash goes into the URL, and the raw value is returned to the caller.
struct FlowSecrets {
  PkceMaterial pkce;
  std::optional<std::string> raw_nonce;
};

std::string authorize_url(const AuthConfig& c, OAuthProvider provider, const std::string& redirect_uri,
                          const FlowSecrets& secrets) {
  if (provider == OAuthProvider::Google)
    return build_google_auth_url(c.google_auth_url, *c.google_client_id, redirect_uri, secrets.pkce);
  return build_apple_auth_url(c.apple_auth_url, *c.apple_client_id, redirect_uri, secrets.pkce,
                              hashed_nonce(*secrets.raw_nonce));
}

AuthResult<OAuthIdToken> exchange(const AuthConfig& c, OAuthProvider provider, const std::string& redirect_uri,
                                  const std::string& code, const FlowSecrets& secrets) {
  auto id_token = provider == OAuthProvider::Google
                      ? exchange_google_code(c, redirect_uri, code, secrets.pkce)
                      : exchange_apple_code(c, redirect_uri, code, secrets.pkce);
  if (!id_token) return classify_oauth_error(id_token.message());
  return OAuthIdToken{std::move(id_token).value(), secrets.raw_nonce};
}

}  // namespace

nlohmann::ordered_json to_json(const OAuthIdToken& token) {
  nlohmann::ordered_json j;
  j["idToken"] = token.id_token;
  if (token.raw_nonce) j["rawNonce"] = *token.raw_nonce;
  return j;
}

AuthResult<OAuthIdToken> run_browser_sign_in(SignInState& state, const shell::AppHandle& app,
                                             OAuthProvider provider) {
  if (auto busy = check_no_flow_pending(state)) return *busy;
  const AuthConfig& config = state.config;
  if (!is_configured(config, provider)) return AuthError::not_configured();
  FlowSecrets secrets;
  // Random generation may throw. Its message becomes a NetworkError instead of escaping the call.
  try {
    secrets.pkce = generate_pkce();
    if (provider == OAuthProvider::Apple) secrets.raw_nonce = random_url_token(32);
  } catch (const std::exception& e) {
    return AuthError::network_error(e.what());
  }

  // A failed start returns the listener's own AuthError before anything is recorded, so this path
  // leaves the slot untouched.
  auto listener = start_oauth_listener(config.oauth_callback_bind, config.oauth_redirect_uri);
  if (!listener) return listener.error();
  // The cancel source and redirect URI are copied out here because the listener itself is moved
  // into wait_for_oauth_callback below.
  const std::stop_source cancel = (*listener)->cancel_source();
  const std::string redirect_uri = (*listener)->redirect_uri();
  {
    base::PoisonGuard guard(state.oauth_cancel.mu);
    if (guard.poisoned()) return AuthError::network_error(kOAuthCancelLockPoisoned);
    state.oauth_cancel.value = PendingOAuth{(*listener)->bind(), cancel};
  }
  // From here on, every return, including a successful one, runs the guard's destructor, which
  // stops the listener and frees the slot.
  PendingFlowGuard pending(state, cancel);

  if (auto opened = app.open_url(authorize_url(config, provider, redirect_uri, secrets)); !opened)
    return AuthError::browser_open_failed(opened.message());
  auto callback = wait_for_oauth_callback(std::move(listener).value());
  if (!callback) return callback.error();
  app.focus_main_window();
  // The callback's state must equal the one generated for this flow; otherwise the code is never
  // exchanged.
  if (callback->state != secrets.pkce.state) return AuthError::state_mismatch();
  return exchange(config, provider, redirect_uri, callback->code, secrets);
}

// The record is swapped out under the lock, and its stop is requested after the lock is released.
// With no pending flow, the swap leaves both sides empty and the call still succeeds.
std::optional<AuthError> auth_cancel_oauth(SignInState& state) {
  std::optional<PendingOAuth> pending;
  {
    base::PoisonGuard guard(state.oauth_cancel.mu);
    if (guard.poisoned()) return AuthError::network_error(kOAuthCancelLockPoisoned);
    pending.swap(state.oauth_cancel.value);
  }
  if (pending) pending->cancel.request_stop();
  return std::nullopt;
}

}  // namespace lumvane::auth
