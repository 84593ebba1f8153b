// The fixed description of the application that the shell needs before it
// opens a window, assembled from build constants once per process.
#pragma once

#include <string>
#include <vector>

#include "shell/content_security_policy.h"
#include "shell/embedded_assets.h"

namespace lumvane::shell {

struct SemanticVersion {
  unsigned major = 0, minor = 0, patch = 0;
  std::string text;
};

struct PackageInfo {
  std::string product_name;
  SemanticVersion version;
  std::vector<std::string> authors;
  std::string description;
  std::string package_name;
};

// The one window, in the shell's window settings; what is not here is off.
struct WindowConfig {
  std::string label;
  std::string url;  // entry page in the embedded assets
  std::string title;
  int width = 0, height = 0;          // initial inner size, logical pixels
  int min_width = 0, min_height = 0;  // no upper bound
  bool center = false;
  bool decorations = false;  // the front-end draws its own title bar
  bool resizable = false;
  bool zoom_hotkeys = false;
  bool devtools = false;  // developer builds only
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // empty when the build was given no signing key
  std::string windows_install_mode;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig main_window;
  ContentSecurityPolicy csp;  // "connect-src" and "img-src"
  std::string dev_url;
  UpdaterConfig updater;
};

struct AppContext {
  AppConfig config;
  const EmbeddedAssets* assets = nullptr;  // static table; outlives the context
  PackageInfo package;
};

// Parses "MAJOR.MINOR.PATCH"; throws std::invalid_argument otherwise.
SemanticVersion parse_semantic_version(const std::string& text);

// Builds the context from build constants and the embedded table. Throws only
// when the build's constants are broken (a version that does not parse).
AppContext build_app_context(const EmbeddedAssets& assets);

}  // namespace lumvane::shell
