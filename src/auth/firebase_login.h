// ID-token sign-in: a verified ID token of the sign-in service becomes a
// local user (found, linked or created) and a session.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth/firebase_id_token.h"
#include "auth/session.h"
#include "auth/user_store.h"

namespace lumvane::auth {

struct SignInState;

inline constexpr const char* kFirebaseNotConfigured =
    "Firebase is not configured. Set LUMVANE_FIREBASE_PROJECT_ID (or VITE_FIREBASE_PROJECT_ID).";
inline constexpr const char* kUnverifiedEmailTaken =
    "The email address of this sign-in is not verified, and an account with this email already "
    "exists. Sign in with that account first.";

struct FirebaseLoginRequest {
  std::string id_token;
};
// {"idToken"} or ["..."]; throws the JSON reader's texts.
FirebaseLoginRequest read_firebase_login_request(const nlohmann::json& v);

// "google", "apple" or "firebase" from the token's sign_in_provider.
std::string provider_of(std::string_view sign_in_provider);

// The user of (provider, subject): already linked; else the user of the same
// subject's "firebase" identity; else the account with this e-mail when the
// token verified it (refused with kUnverifiedEmailTaken otherwise); else a new
// user. Found users gain the identity. One transaction: a failure writes
// nothing, and two sign-ins of one new user create one row.
db::DbResult<UserRecord> upsert_oauth_user(const db::SharedDb& db, std::string_view provider,
                                           std::string_view subject, std::string_view email,
                                           bool email_verified, const std::optional<std::string>& name);

// Verifies the token with the configured project and key set, finds or
// creates the user, and issues a session.
Result<AuthResponse> auth_firebase_login(SignInState& state, std::string_view id_token,
                                         SigningKeyCache& cache = process_signing_key_cache());


}  // namespace lumvane::auth
