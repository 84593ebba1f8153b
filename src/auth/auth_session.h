// The one in-memory session record, as the sign-in state holds it; the
// functions that set, clear and check it are in auth/session.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/time_text.h"

namespace lumvane::auth {

// The signed-in user and the access token that proves it. At most one.
struct AuthSession {
  std::int64_t user_id = 0;
  std::string email;  // "" when the account has none
  std::string display_name;
  std::optional<std::string> studio_name;
  std::string access_token;
  base::UtcInstant expires_at;
};

}  // namespace lumvane::auth
