// The session commands: refresh, restore, logout, the signed-in user, and the
// gallery ID-token slot.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "auth/session.h"

namespace lumvane::auth {

struct SignInState;

inline constexpr const char* kInvalidTokenSubject = "Invalid token subject";
inline constexpr const char* kGalleryTokenEmpty = "Gallery token is empty";

struct RefreshRequest {
  std::string refresh_token;
};
// {"refreshToken"} or ["..."]; throws the JSON reader's texts.
RefreshRequest read_refresh_request(const nlohmann::json& v);

// Exchanges a live refresh token (surrounding white space ignored) for a new
// session. Finding, revoking the old row, reading the user and storing the
// new row are one transaction: the token works once, even when two calls
// race, and a failure leaves the old token live.
Result<AuthResponse> auth_refresh(SignInState& state, std::string_view refresh_token);

// Verifies a stored access token (60 s leeway) and makes it the session again
// with the user's current row; writes nothing to the catalogue.
Result<AuthUser> auth_restore_session(SignInState& state, std::string_view access_token);

// Revokes every refresh token of the signed-in user (failures ignored),
// empties the gallery token and the session. Succeeds when nobody is signed in.
Status auth_logout(SignInState& state);

// Keeps the gallery service's ID token for the signed-in user.
Status set_gallery_id_token(SignInState& state, std::string_view token);


}  // namespace lumvane::auth
