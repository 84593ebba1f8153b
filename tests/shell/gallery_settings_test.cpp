/*
 * Tests loading the gallery service URLs from five VITE_ environment variables with built-in
 * fallbacks, and deriving the CSP connect-src origins from them. The fixture unsets every name
 * before each test so the host's environment cannot change the results. Loaded values are trimmed
 * and lose one trailing slash. Only http and https bases with a host yield an origin.
 */
#include "shell/gallery_settings.h"

#include <gtest/gtest.h>

#include "shell/app_context.h"
#include "shell/content_security_policy.h"
#include "shell/embedded_assets.h"
#include "support/scoped_env.h"

namespace lumvane::shell {
namespace {

constexpr const char* kNames[] = {"VITE_LUMVANE_GALLERY_API_URL", "VITE_LUMVANE_UPLOAD_API_URL",
                                  "VITE_LUMVANE_DASHBOARD_URL", "VITE_FIREBASE_IDENTITY_TOOLKIT_URL",
                                  "VITE_FIREBASE_API_KEY"};

class GallerySettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) env_.unset(name);
  }
  testing::ScopedEnv env_;
};

TEST_F(GallerySettingsTest, BuildValuesServeWhenTheEnvironmentIsSilent) {
  // A value of only spaces counts as unset, so the built-in dashboard URL is used.
  env_.set("VITE_LUMVANE_DASHBOARD_URL", "   ");
  EXPECT_EQ(gallery_settings_json(load_gallery_settings()).dump(),
            R"({"VITE_LUMVANE_GALLERY_API_URL":"https://api.lumvane.ai",)"
            R"("VITE_LUMVANE_UPLOAD_API_URL":"https://api.lumvane.ai/upload-v2",)"
            R"("VITE_LUMVANE_DASHBOARD_URL":"https://dashboard.lumvane.ai",)"
            R"("VITE_FIREBASE_IDENTITY_TOOLKIT_URL":"https://identitytoolkit.googleapis.com/v1",)"
            R"("VITE_FIREBASE_API_KEY":null})");
}

TEST_F(GallerySettingsTest, TheEnvironmentWinsTrimmedWithOneTrailingSlashRemoved) {
  env_.set("VITE_LUMVANE_GALLERY_API_URL", " http://127.0.0.1:4100/api// ");
  env_.set("VITE_LUMVANE_UPLOAD_API_URL", "http://127.0.0.1:4200/");
  env_.set("VITE_FIREBASE_IDENTITY_TOOLKIT_URL", "http://127.0.0.1:4300/v1");
  env_.set("VITE_FIREBASE_API_KEY", "key-1");
  env_.set("VITE_LUMVANE_DASHBOARD_URL", "/");
  GallerySettings s = load_gallery_settings();
  EXPECT_EQ(s.gallery_api_url, "http://127.0.0.1:4100/api/");
  EXPECT_EQ(s.upload_api_url, "http://127.0.0.1:4200");
  EXPECT_EQ(s.firebase_api_key, "key-1");
  // "/" becomes empty once its slash is removed, which gives nullopt rather than the built-in
  // value.
  EXPECT_EQ(s.dashboard_url, std::nullopt);
  // The origins come from the gallery, upload and identity toolkit URLs, in that order; the
  // dashboard is not a connect source.
  EXPECT_EQ(gallery_connect_sources(s),
            (std::vector<std::string>{"http://127.0.0.1:4100", "http://127.0.0.1:4200", "http://127.0.0.1:4300"}));
}

TEST_F(GallerySettingsTest, ConnectSourcesAreOriginsOfHttpBasesOnly) {
  GallerySettings s;
  s.gallery_api_url = "https://gallery.example.test/v3?x=1";
  s.upload_api_url = "https://gallery.example.test/upload";
  s.identity_toolkit_url = "javascript:alert(1)";
  s.dashboard_url = "https://dashboard.example.test";
  // The gallery and upload share an origin, which appears once; the javascript: URL yields none,
  // and the dashboard is ignored.
  EXPECT_EQ(gallery_connect_sources(s), std::vector<std::string>{"https://gallery.example.test"});
  // A value with spaces and a semicolon, and a base with no host, give no origin.
  s.gallery_api_url = "https://a.test; script-src *";
  s.upload_api_url = "https://";
  EXPECT_EQ(gallery_connect_sources(s), std::vector<std::string>{});
}

TEST_F(GallerySettingsTest, ThePagePolicyLetsThePageReachTheConfiguredServices) {
  env_.set("VITE_LUMVANE_GALLERY_API_URL", "http://127.0.0.1:4100/api");
  env_.set("VITE_LUMVANE_UPLOAD_API_URL", "https://api.lumvane.ai/upload-v2");
  static const EmbeddedAssets kNoAssets{};
  AppContext context = build_app_context(kNoAssets);
  ASSERT_FALSE(context.config.csp.empty());
  EXPECT_EQ(policy_header_value({context.config.csp.front()}),
            "connect-src 'self' ipc: http://ipc.localhost https://ipc.localhost asset: "
            "http://asset.localhost https://asset.localhost http://localhost:1420 ws://localhost:1420 "
            "https://api.lumvane.ai https://*.lumvane.ai https://identitytoolkit.googleapis.com "
            "http://127.0.0.1:4100");
}

}  // namespace
}  // namespace lumvane::shell
