// The environment handed to programs the application starts for the user
// (Lightroom, link handlers): its own settings and secrets stay behind, since
// the env files it loads at start hold sign-in secrets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumvane::base {

// True for the program's own settings (LUMVANE_*, VITE_*, SENTRY_DSN) and for
// any name that speaks of a secret, token, password or private key.
bool is_withheld_from_children(std::string_view name);

// The NAME=value entries of `environment` (null-terminated, as `environ`)
// that children may see, in their order.
std::vector<std::string> child_environment(char* const* environment);

// A null-terminated pointer array over `entries`, for posix_spawn. The
// entries must outlive it.
std::vector<char*> environment_pointers(std::vector<std::string>& entries);

}  // namespace lumvane::base
