// What sign-in keeps for the life of the program: the catalogue handle, the
// configuration, the one session, the gallery token and the pending browser
// flow. The application state owns one; sign-in functions borrow it.
#pragma once

#include <optional>
#include <string>

#include "auth/auth_config.h"
#include "auth/auth_session.h"
#include "auth/pending_oauth.h"
#include "base/poison_lock.h"
#include "db/shared_db.h"

namespace lumvane::auth {

// Lock order: session before gallery_id_token; neither is held during a
// catalogue call, and oauth_cancel is never held with either.
struct SignInState {
  SignInState(db::SharedDb db, AuthConfig config) : db(std::move(db)), config(std::move(config)) {}
  SignInState(const SignInState&) = delete;
  SignInState& operator=(const SignInState&) = delete;

  // Constant after construction.
  db::SharedDb db;
  AuthConfig config;

  // The signed-in session; poisoned: kAuthSessionLockPoisoned.
  base::PoisonProtected<std::optional<AuthSession>> session;
  // The gallery service's ID token; poisoned: kGalleryTokenLockPoisoned.
  base::PoisonProtected<std::optional<std::string>> gallery_id_token;
  // The browser sign-in waiting for its redirect; poisoned: kOAuthCancelLockPoisoned.
  base::PoisonProtected<std::optional<PendingOAuth>> oauth_cancel;
};

}  // namespace lumvane::auth
