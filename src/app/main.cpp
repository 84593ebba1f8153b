// lumvaneai: loads the env files and the sealed sign-in settings, then runs
// the application. Both write the environment, so both come before any thread.
#include "auth/sealed_credentials.h"
#include "base/env_files.h"
#include "app/startup.h"

int main() {
  lumvane::base::load_env_files();
  lumvane::auth::load_sealed_auth_env();
  return lumvane::app::run();
}
