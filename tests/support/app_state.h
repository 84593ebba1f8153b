// An AppState for tests: a real catalogue in a temporary folder and a
// sign-in configuration with a fixed secret, read from no environment.
#pragma once

#include <memory>
#include <stdexcept>

#include "core/app_state.h"
#include "db/open_db.h"
#include "support/temp_dir.h"

namespace lumvane::testing {

inline auth::AuthConfig test_auth_config() {
  auth::AuthConfig c;
  c.jwt_secret = "test-secret-for-access-tokens";
  c.oauth_redirect_uri = auth::kDefaultOAuthRedirectUri;
  c.oauth_callback_bind = "127.0.0.1:18742";
  return c;
}

// REQUIRES: `dir` outlives the state.
inline std::unique_ptr<core::AppState> make_app_state(const TempDir& dir,
                                                      auth::AuthConfig config = test_auth_config()) {
  auto db = db::open_db(dir.path());
  if (!db) throw std::runtime_error(db.error().text());
  return std::make_unique<core::AppState>(dir / "previews", std::move(db).value(), std::move(config));
}

}  // namespace lumvane::testing
