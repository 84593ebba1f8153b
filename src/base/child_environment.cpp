/*
 * Filters the process environment for programs the application spawns: child_environment keeps
 * each NAME=value entry whose name is_withheld_from_children does not match, and
 * environment_pointers turns the kept strings into the null-terminated pointer array a spawn call
 * takes.
 */
#include "base/child_environment.h"

#include "base/unicode_case.h"

namespace lumvane::base {

bool is_withheld_from_children(std::string_view name) {
  if (name.starts_with("LUMVANE_") || name.starts_with("VITE_") || name == "SENTRY_DSN") return true;
  const std::string lower = to_lower_ascii(name);
  for (std::string_view word : {"secret", "token", "password", "passwd", "private_key", "api_key"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> child_environment(char* const* environment) {
  std::vector<std::string> out;
  for (char* const* e = environment; e && *e; ++e) {
    const std::string_view entry(*e);
    // An entry without '=' makes find return npos, so the whole entry is taken as the name.
    const std::string_view name = entry.substr(0, entry.find('='));
    if (!is_withheld_from_children(name)) out.emplace_back(entry);
  }
  return out;
}

std::vector<char*> environment_pointers(std::vector<std::string>& entries) {
  std::vector<char*> out;
  out.reserve(entries.size() + 1);
  // The pointers aim into each string's own buffer, so changing or resizing `entries` afterwards
  // leaves them dangling.
  for (std::string& e : entries) out.push_back(e.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace lumvane::base
