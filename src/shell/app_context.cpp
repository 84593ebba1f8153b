/*
 * Builds the application's fixed context from build-time macros. The version is parsed strictly,
 * the package and window fields are filled, and the updater and content security policy are
 * configured. The policy combines fixed connect and image sources with the gallery's configured
 * sources. parse_semantic_version splits the text at its first two dots and hands each piece to
 * parse_part.
 */
#include "shell/app_context.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "shell/gallery_settings.h"

namespace lumvane::shell {

namespace {

// The sign-in service's REST host; the maker's hosts come from the build.
constexpr const char* kIdentityToolkitHost = "identitytoolkit.googleapis.com";

#ifdef NDEBUG
// Devtools are enabled only when NDEBUG is not defined.
constexpr bool kDeveloperBuild = false;
#else
constexpr bool kDeveloperBuild = true;
#endif

// The page talks to the gallery and the sign-in service itself: their
// configured bases join the maker's hosts, so a program pointed at another
// service (or a test at a loopback stub) can still reach it.
ContentSecurityPolicy front_end_policy() {
  const std::string api = std::string("https://") + LUMVANE_API_HOST;
  const std::string domain_wildcard = std::string("https://*.") + LUMVANE_MAKER_DOMAIN;
  std::vector<std::string> connect = {"'self'", "ipc:", "http://ipc.localhost", "https://ipc.localhost", "asset:",
                                      "http://asset.localhost", "https://asset.localhost", "http://localhost:1420",
                                      "ws://localhost:1420", api, domain_wildcard,
                                      std::string("https://") + kIdentityToolkitHost};
  // Gallery settings are read each time the policy is built. Their sources go after the fixed
  // ones, and any source already listed is skipped, so the list has no duplicates from this step.
  for (std::string& source : gallery_connect_sources(load_gallery_settings())) {
    if (std::find(connect.begin(), connect.end(), source) == connect.end()) connect.push_back(std::move(source));
  }
  return {
      {"connect-src", std::move(connect)},
      {"img-src",
       {"'self'", "asset:", "http://asset.localhost", "https://asset.localhost", "blob:", "data:"}},
  };
}

// Rejects an empty piece, a non-digit, trailing characters, a value too large for unsigned, and
// leading zeros. For example, "0" and "12" pass, while "01", "1a" and "" throw.
unsigned parse_part(std::string_view part, const std::string& text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  bool leading_zero = part.size() > 1 && part.front() == '0';
  if (part.empty() || ec != std::errc() || end != part.data() + part.size() || leading_zero)
    throw std::invalid_argument("not a semantic version: " + text);
  return value;
}

}  // namespace

SemanticVersion parse_semantic_version(const std::string& text) {
  std::size_t first = text.find('.');
  // The second search starts after the first dot. Without a first dot, `second` stays npos and the
  // text is rejected. For "1.2.3", first is 1 and second is 3; "1.2" throws.
  std::size_t second = first == std::string::npos ? first : text.find('.', first + 1);
  if (second == std::string::npos) throw std::invalid_argument("not a semantic version: " + text);
  std::string_view all(text);
  SemanticVersion v;
  v.major = parse_part(all.substr(0, first), text);
  v.minor = parse_part(all.substr(first + 1, second - first - 1), text);
  v.patch = parse_part(all.substr(second + 1), text);
  v.text = text;
  return v;
}

AppContext build_app_context(const EmbeddedAssets& assets) {
  AppContext context;
  context.assets = &assets;

  context.package.product_name = "Lumvane Culling AI";
  context.package.version = parse_semantic_version(LUMVANE_VERSION);
  context.package.authors = {"you"};
  context.package.description = "Lumvane AI \u2014 AI photo culling";
  context.package.package_name = "lumvaneai";

  AppConfig& config = context.config;
  config.product_name = context.package.product_name;
  config.version = context.package.version.text;
  config.identifier = LUMVANE_IDENTIFIER;
  config.dev_url = "http://localhost:1420/";
  // The policy is built once here, from the gallery settings as they are when the context is
  // built.
  config.csp = front_end_policy();
  config.updater.endpoints = {std::string("https://") + LUMVANE_UPDATE_HOST + "/lumvane-app/latest.json"};
  config.updater.pubkey = LUMVANE_UPDATE_PUBKEY;
  config.updater.windows_install_mode = "passive";

  WindowConfig& w = config.main_window;
  w.label = "main";
  w.url = "index.html";
  w.title = "Lumvane AI";
  w.width = 740;
  w.height = 540;
  w.min_width = 560;
  w.min_height = 360;
  w.center = true;
  w.decorations = false;
  w.resizable = true;
  w.zoom_hotkeys = false;
  w.devtools = kDeveloperBuild;
  return context;
}

}  // namespace lumvane::shell
