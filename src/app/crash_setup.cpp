/*
 * Builds the process's crash client from a DSN text and a spool folder, and keeps it bound for the
 * life of a CrashReporting object. The constructor binds the client, then installs native crash
 * capture only when the client is enabled and has a spool folder. The destructor undoes these
 * steps in reverse order. start_crash_reporting ties the steps together: it chooses the DSN,
 * resolves the spool folder, builds the client and ends the process if that fails.
 */
#include "app/crash_setup.h"

#include <cstdio>
#include <cstdlib>

#include "base/crash_dsn.h"
#include "base/debug_log.h"
#include "base/native_crash.h"
#include "shell/app_folders.h"

namespace lumvane::app {

namespace fs = std::filesystem;

Result<std::shared_ptr<base::CrashClient>> make_crash_client(std::string_view dsn_text, const fs::path& spool_dir) {
  base::CrashClientOptions options;
  options.context = {kCrashRelease, kCrashEnvironment};
  options.spool_dir = spool_dir;
  // Empty text skips parsing and leaves options.dsn at its default.
  if (!dsn_text.empty()) {
    auto dsn = base::parse_crash_dsn(dsn_text);
    if (!dsn) return dsn.error();
    options.dsn = std::move(*dsn);
  }
  return std::make_shared<base::CrashClient>(std::move(options));
}

CrashReporting::CrashReporting(std::shared_ptr<base::CrashClient> client) : client_(std::move(client)) {
  base::bind_crash_client(client_);
  const fs::path& spool = client_->options().spool_dir;
  // Returning early leaves native_capture_ false, so the destructor does not uninstall a capture
  // that was never installed.
  if (!client_->is_enabled() || spool.empty()) return;
  std::string envelope = native_crash_envelope_template(client_->options().context, client_->session_start());
  Status installed = base::install_native_crash_capture(spool, envelope);
  if (!installed) {
    // A failed install is only logged; crash reporting goes on without native capture.
    base::push_debug_log("[crash] native crash capture off: " + installed.message());
    return;
  }
  native_capture_ = true;
}

CrashReporting::~CrashReporting() {
  // Native capture is removed before the client is unbound.
  if (native_capture_) base::uninstall_native_crash_capture();
  base::bind_crash_client(nullptr);
}

std::unique_ptr<CrashReporting> start_crash_reporting() {
  std::string dsn_text = base::choose_dsn_text(std::getenv("SENTRY_DSN"), LUMVANE_BUILD_DSN);
  fs::path spool_dir;
  // When no data folder resolves, spool_dir stays empty, so the constructor skips native capture.
  if (auto app_data = shell::resolve_app_data_dir()) spool_dir = *app_data / kCrashSpoolFolder;
  auto client = make_crash_client(dsn_text, spool_dir);
  if (!client) {
    // The client's error goes to stderr before exit(1).
    std::fprintf(stderr, "%s\n", client.message().c_str());
    std::exit(1);
  }
  return std::make_unique<CrashReporting>(std::move(*client));
}

}  // namespace lumvane::app
