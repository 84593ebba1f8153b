/*
 * Seals allow-listed sign-in settings from an env file into an output file. parse_args picks the
 * paths, and same_file rejects an output that would overwrite the env file. Next the wrap key
 * variable is checked and parsed. The env file is then read, mapped by parse_env_text and reduced
 * by build_sealed_settings to KEY=value lines, which seal_bytes writes under kLogicalName. Each
 * failure writes one "credwrap: " line and returns 1, and the two ScrubString guards wipe the env
 * text and settings on every return after they are made.
 */
#include "credwrap_driver.h"

#include <openssl/crypto.h>

#include <filesystem>
#include <span>
#include <variant>

#include "base/env_files.h"
#include "base/utf8.h"
#include "base/file_io.h"
#include "crypto/file_sealing.h"
#include "crypto/sealed_env_text.h"

namespace lumvane::credwrap {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogicalName = "auth_env";
constexpr const char* kUsage =
    "Usage: credwrap [--env PATH] [--out PATH]\n"
    "Requires env LUMVANE_SECRETS_WRAP_KEY (64 hex chars).\n";

// written_as names the key that is written out; fallback is read only when written_as is absent
// from the env map.
struct AllowRow {
  const char* written_as;
  const char* fallback;
};

// The written key is also the key looked up first.
constexpr AllowRow kAllowList[] = {
    {"LUMVANE_GOOGLE_CLIENT_ID", "VITE_GOOGLE_CLIENT_ID_LOGIN"},
    {"LUMVANE_GOOGLE_CLIENT_SECRET", "GOOGLE_CLIENT_SECRET"},
    {"LUMVANE_FIREBASE_PROJECT_ID", "VITE_FIREBASE_PROJECT_ID"},
};

struct RunSettings {
  std::string env_path = ".env.production";
  std::string out_path = "gen/auth_env.lvenv";
  bool show_usage = false;
};

// The settings, or the message of the first bad argument.
std::variant<RunSettings, std::string> parse_args(const std::vector<std::string>& args) {
  // A flag given twice keeps its last path, e.g. "--out a --out b" gives out_path "b".
  RunSettings run;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--env" || a == "--out") {
      if (i + 1 == args.size()) return a + " requires a path";
      (a == "--env" ? run.env_path : run.out_path) = args[++i];
    } else if (a == "-h" || a == "--help") {
      // Returns at once, so arguments after -h are never checked: "-h --bogus" shows the usage.
      run.show_usage = true;
      return run;
    } else {
      return "unknown arg: " + a;
    }
  }
  return run;
}

// Returns the exit code so that callers can write "return fail(...)".
int fail(std::ostream& err, const std::string& message) {
  err << "credwrap: " << message << "\n";
  return 1;
}

// True when both paths reach one file (through links or spellings like "./").
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // equivalent reports false when either path does not exist yet, such as a new output. The
  // fallback then compares absolute paths normalized by weakly_canonical, which handles "./" and
  // ".." spellings.
  if (fs::equivalent(a, b, ec)) return true;
  const fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
  const fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  return ca == cb;
}

// Overwrites the settings text when the run is done with it.
struct ScrubString {
  std::string& s;
  ~ScrubString() { OPENSSL_cleanse(s.data(), s.capacity()); }
};

}  // namespace

std::map<std::string, std::string> parse_env_text(std::string_view text) {
  std::map<std::string, std::string> env;
  // Each pair is moved into the map, and operator[] overwrites an earlier key.
  for (auto& [key, value] : crypto::parse_env_lines(text)) env[key] = std::move(value);
  return env;
}

std::string build_sealed_settings(const std::map<std::string, std::string>& env) {
  std::string text;
  for (const AllowRow& row : kAllowList) {
    auto it = env.find(row.written_as);
    // The value is always written under written_as. With only GOOGLE_CLIENT_SECRET=s present, the
    // line is "LUMVANE_GOOGLE_CLIENT_SECRET=s".
    if (it == env.end()) it = env.find(row.fallback);
    if (it == env.end()) continue;
    text += row.written_as;
    text += '=';
    text += it->second;
    text += '\n';
  }
  return text;
}

int credwrap_main(const std::vector<std::string>& args, const std::optional<std::string>& wrap_key_var,
                  std::ostream& out, std::ostream& err) {
  auto parsed = parse_args(args);
  if (auto* message = std::get_if<std::string>(&parsed)) return fail(err, *message);
  const RunSettings& run = std::get<RunSettings>(parsed);
  if (run.show_usage) {
    out << kUsage;
    return 0;
  }
  // Sealing over the env file would destroy the settings it was made from.
  if (same_file(run.env_path, run.out_path)) return fail(err, "--env and --out name the same file");

  // An unset variable and one holding invalid UTF-8 both get the same message, before any parsing.
  if (!wrap_key_var || !base::is_valid_utf8(*wrap_key_var))
    return fail(err, "set LUMVANE_SECRETS_WRAP_KEY to a 64-char hex key");
  auto key = crypto::parse_wrap_key(*wrap_key_var);
  if (!key) return fail(err, key.message());

  auto env_text = base::read_utf8_file(run.env_path);
  if (!env_text) return fail(err, "read " + run.env_path + ": " + env_text.message());
  ScrubString scrub_env{*env_text};
  std::string settings = build_sealed_settings(parse_env_text(*env_text));
  ScrubString scrub_settings{settings};
  // Every line holds "KEY=", so the text is empty exactly when no row matched.
  if (settings.empty())
    return fail(err, "no allowlisted auth keys found (need Google client id and/or Firebase project id)");

  fs::path out_path(run.out_path);
  // A bare file name has no parent and is written in the current directory.
  if (out_path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(out_path.parent_path(), ec);
    if (ec) return fail(err, base::io_error(ec.value()).message);
  }
  // The span views the settings bytes without copying them, so scrub_settings still covers the
  // only plaintext buffer here.
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(settings.data()), settings.size());
  if (auto s = crypto::seal_bytes(*key, bytes, out_path, kLogicalName); !s) return fail(err, s.message());

  // The report prints only the byte count, the path and the logical name, never the sealed values.
  out << "sealed " << settings.size() << " plaintext bytes \xE2\x86\x92 " << run.out_path
      << " (logical=" << kLogicalName << ")\n";
  return 0;
}

}  // namespace lumvane::credwrap
