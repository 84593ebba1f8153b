/*
 * Resolves the five gallery settings from the environment or the build's values. It then offers
 * them two ways: as the JSON object the page reads, and as deduplicated http(s) origins for the
 * page's connect-src.
 */
#include "shell/gallery_settings.h"

#include <algorithm>

#include "base/env_files.h"

namespace lumvane::shell {

namespace {

constexpr const char* kGalleryApiUrl = "VITE_LUMVANE_GALLERY_API_URL";
constexpr const char* kUploadApiUrl = "VITE_LUMVANE_UPLOAD_API_URL";
constexpr const char* kDashboardUrl = "VITE_LUMVANE_DASHBOARD_URL";
constexpr const char* kIdentityToolkitUrl = "VITE_FIREBASE_IDENTITY_TOOLKIT_URL";
constexpr const char* kFirebaseApiKey = "VITE_FIREBASE_API_KEY";

// One trailing slash goes first, then an empty result counts as absent, so both "/" and "" become
// none.
std::optional<std::string> normalized(std::string value) {
  if (!value.empty() && value.back() == '/') value.pop_back();
  if (value.empty()) return std::nullopt;
  return value;
}

// The environment's value, else the build's; the env value is trimmed
// already, the build's is taken as written.
std::optional<std::string> setting(const char* name, const char* built) {
  // Once the environment yields a value, the build's value is not consulted, even when the
  // environment's value normalizes to none.
  if (auto value = base::env_setting(name)) return normalized(*value);
  return normalized(built);
}

nlohmann::ordered_json or_null(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// "https://host:port" of an http(s) URL; none for anything else.
std::optional<std::string> origin_of(const std::string& url) {
  for (std::string_view scheme : {"https://", "http://"}) {
    // rfind at position 0 is a prefix test.
    if (url.rfind(scheme, 0) != 0) continue;
    std::size_t end = url.find_first_of("/?#", scheme.size());
    std::string origin = url.substr(0, end);
    if (origin.size() == scheme.size()) return std::nullopt;
    // Characters that would end a policy source or start another.
    if (origin.find_first_of(" ;,'\"\t\r\n") != std::string::npos) return std::nullopt;
    return origin;
  }
  return std::nullopt;
}

}  // namespace

GallerySettings load_gallery_settings() {
  return {
      setting(kGalleryApiUrl, LUMVANE_GALLERY_API_URL),
      setting(kUploadApiUrl, LUMVANE_UPLOAD_API_URL),
      setting(kDashboardUrl, LUMVANE_DASHBOARD_URL),
      setting(kIdentityToolkitUrl, LUMVANE_IDENTITY_TOOLKIT_URL),
      setting(kFirebaseApiKey, LUMVANE_FIREBASE_API_KEY),
  };
}

nlohmann::ordered_json gallery_settings_json(const GallerySettings& settings) {
  return {
      {kGalleryApiUrl, or_null(settings.gallery_api_url)},
      {kUploadApiUrl, or_null(settings.upload_api_url)},
      {kDashboardUrl, or_null(settings.dashboard_url)},
      {kIdentityToolkitUrl, or_null(settings.identity_toolkit_url)},
      {kFirebaseApiKey, or_null(settings.firebase_api_key)},
  };
}

std::vector<std::string> gallery_connect_sources(const GallerySettings& settings) {
  std::vector<std::string> sources;
  // The dashboard URL and the API key are not included; origins keep the order in which they first
  // appear.
  for (const auto& base : {settings.gallery_api_url, settings.upload_api_url, settings.identity_toolkit_url}) {
    if (!base) continue;
    auto origin = origin_of(*base);
    if (origin && std::find(sources.begin(), sources.end(), *origin) == sources.end()) sources.push_back(*origin);
  }
  return sources;
}

}  // namespace lumvane::shell
