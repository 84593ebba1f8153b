// The generated application context the shell is built from.
#pragma once

#include <string>

namespace lumvane::shell {

struct AppContext {
  std::string package_name;
  std::string version;
  std::string identifier;
};

// Built from build constants; cannot fail on intact build data.
AppContext build_app_context();

}  // namespace lumvane::shell
