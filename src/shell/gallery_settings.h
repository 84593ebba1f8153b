// The online gallery's settings: the base addresses of the gallery API, the
// upload API, the web dashboard and the sign-in service's Identity Toolkit,
// and that service's web API key. Each is read from the environment under its
// "VITE_" name (env files included), else the build's value, so a shipped
// program can be pointed at another service and tests at loopback stubs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumvane::shell {

struct GallerySettings {
  // Trimmed, one trailing "/" removed; none when blank.
  std::optional<std::string> gallery_api_url;
  std::optional<std::string> upload_api_url;
  std::optional<std::string> dashboard_url;
  std::optional<std::string> identity_toolkit_url;
  std::optional<std::string> firebase_api_key;
};

// REQUIRES: main has loaded the env files; this only reads the environment.
GallerySettings load_gallery_settings();

// The page's copy: {"VITE_...": value or null} for the five settings.
nlohmann::ordered_json gallery_settings_json(const GallerySettings& settings);

// The origins ("scheme://host[:port]") of the gallery, upload and Identity
// Toolkit bases, for the page's connect-src. Bases that are not http(s)
// URLs are left out; duplicates are listed once.
std::vector<std::string> gallery_connect_sources(const GallerySettings& settings);

}  // namespace lumvane::shell
