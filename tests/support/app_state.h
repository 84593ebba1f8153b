// An AppState for tests: a real catalogue in a temporary folder and a
// sign-in configuration with a fixed secret, read from no environment.
#pragma once

#include <memory>
#include <stdexcept>

#include "app/app_state.h"
#include "db/db_writer.h"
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
inline std::unique_ptr<app::AppState> make_app_state(const TempDir& dir,
                                                      auth::AuthConfig config = test_auth_config()) {
  auto db = db::open_db(dir.path());
  if (!db) throw std::runtime_error(db.error().text());
  auto writer = db::start_db_writer(dir / "lumvane.db");
  if (!writer) throw std::runtime_error(writer.error().text());
  const auto previews = dir / "previews";
  app::ImportContext import_context{writer->sender(), previews, *db, {}, {}};
  app::CullJobRegistry::Init cull_jobs{dir.path(), *db};
  return std::make_unique<app::AppState>(previews, *db, std::move(writer).value(),
                                          thumbnails::LoupeWorkers{}, thumbnails::ThumbnailWorkers{},
                                          std::move(import_context), std::move(cull_jobs),
                                          manual_edit::init_manual_edit_state(previews / "manual_edit"),
                                          std::move(config));
}

}  // namespace lumvane::testing
