// lumvaneai: loads the env files, then runs the application.
#include "core/env_files.h"
#include "core/startup.h"

int main() {
  lumvane::core::load_env_files();
  return lumvane::core::run();
}
