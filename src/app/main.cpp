// lumvaneai: keeps how it was started (for a restart), loads the env files
// and the sealed sign-in settings, then runs the application. Both write the
// environment, so both come before any thread.
#include <unistd.h>

#include "auth/sealed_credentials.h"
#include "base/env_files.h"
#include "app/startup.h"
#include "shell/process_restart.h"

int main(int argc, char** argv) {
  const lumvane::shell::LaunchRecord launch = lumvane::shell::record_launch(argc, argv, environ);
  lumvane::base::load_env_files();
  lumvane::auth::load_sealed_auth_env();
  return lumvane::app::run(launch);
}
