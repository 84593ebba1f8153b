/*
 * Turns dropped URIs into absolute local paths with GLib's URI conversion, and wraps a path list
 * as the JSON payload of the drop event.
 */
#include "shell/file_drop.h"

#include <glib.h>

#include <memory>

#include <nlohmann/json.hpp>

namespace lumvane::shell {

std::vector<std::string> local_paths_from_uris(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const std::string& uri : uris) {
    // A host name other than the local one names another machine's file.
    gchar* host = nullptr;
    // The path and the host string are GLib allocations freed with g_free by these owners, also
    // when the conversion fails and returns null.
    std::unique_ptr<gchar, decltype(&g_free)> path(g_filename_from_uri(uri.c_str(), &host, nullptr), &g_free);
    std::unique_ptr<gchar, decltype(&g_free)> host_owner(host, &g_free);
    const bool local_host = !host || *host == '\0' || std::string_view(host) == "localhost";
    if (path && local_host && g_path_is_absolute(path.get())) paths.emplace_back(path.get());
  }
  return paths;
}

std::string file_drop_payload(const std::vector<std::string>& paths) {
  // Paths that are not valid UTF-8 get replacement characters instead of making dump throw.
  return nlohmann::json{{"paths", paths}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace lumvane::shell
