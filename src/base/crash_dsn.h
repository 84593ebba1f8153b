// The crash-reporting DSN: which service project the program's crash events
// go to, and how the start-up choice between the environment and the build's
// value is made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace lumvane::base {

inline constexpr char kInvalidDsnText[] = "invalid value for DSN";

// "<scheme>://<public key>[:<secret>]@<host>[:<port>][/<prefix>]/<project id>".
// The service's DSNs are https; http is accepted as the format allows it
// (self-hosted services, and the loopback stubs of our tests).
struct CrashDsn {
  std::string scheme;
  std::string public_key;
  std::string host;  // an IPv6 literal keeps its brackets
  std::optional<std::uint16_t> port;
  std::string path_prefix;  // "" or "/segment..." without a trailing "/"
  std::string project_id;   // decimal digits
};

// Parses a DSN; any text that is not one fails with kInvalidDsnText.
Result<CrashDsn> parse_crash_dsn(std::string_view text);

// The project's envelope endpoint: "<scheme>://<host>[:<port>]<prefix>/api/<id>/envelope/".
std::string crash_envelope_url(const CrashDsn& dsn);

// The DSN text to use: the value of the DSN environment variable trimmed of
// white space when it is set, valid UTF-8 and not blank; else the build's.
std::string choose_dsn_text(const char* env_value, std::string_view build_dsn);

}  // namespace lumvane::base
