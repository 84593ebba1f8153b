// Crash reporting for the whole run: the first steps of run().
//
// The DSN comes from SENTRY_DSN (trimmed; blank or not UTF-8 counts as unset),
// else from the build (LUMVANE_BUILD_DSN, empty by default: reporting off).
// The spool folder is "crash-reports" inside the application data folder, so
// events and native crashes survive until the next start of the same user's
// program; when that folder cannot be resolved, events are only sent live and
// native crashes are not captured.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "base/crash_client.h"
#include "base/result.h"

namespace lumvane::app {

inline constexpr char kCrashSpoolFolder[] = "crash-reports";

// The release of every event: package name and version, fixed per build.
inline constexpr char kCrashRelease[] = "lumvaneai@" LUMVANE_VERSION;
inline constexpr char kCrashEnvironment[] = "production";

// Builds the client from the DSN text chosen by base::choose_dsn_text (empty: a
// disabled client). Fails with "invalid value for DSN" on a DSN that does not
// parse.
Result<std::shared_ptr<base::CrashClient>> make_crash_client(std::string_view dsn_text,
                                                       const std::filesystem::path& spool_dir);

// Owns the process's crash reporting: keeps the client bound and the native
// crash capture installed while it lives; on destruction removes both, and
// the client ends its session and flushes.
class CrashReporting {
 public:
  explicit CrashReporting(std::shared_ptr<base::CrashClient> client);
  ~CrashReporting();
  CrashReporting(const CrashReporting&) = delete;
  CrashReporting& operator=(const CrashReporting&) = delete;

 private:
  std::shared_ptr<base::CrashClient> client_;
  bool native_capture_ = false;
};

// Reads the DSN, builds and binds the client and installs the native crash
// capture. Stops the program with "invalid value for DSN" when the DSN does
// not parse. REQUIRES: called on the main thread before other threads start.
std::unique_ptr<CrashReporting> start_crash_reporting();

}  // namespace lumvane::app
