#include "base/crash_dsn.h"

#include <charconv>

#include "base/env_files.h"
#include "base/unicode_trim.h"
#include "base/utf8.h"

namespace lumvane::base {

namespace {

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_url_char(char c) {
  auto u = static_cast<unsigned char>(c);
  // Printable ASCII without quotes, angle brackets, backslash, caret, backtick, braces and pipe;
  // '?' and '#' are refused too, so a DSN carries no query or fragment.
  return u > 0x20 && u < 0x7F && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' &&
         c != '`' && c != '{' && c != '|' && c != '}' && c != '?' && c != '#';
}

bool is_host_char(char c) {
  // Bracketed IPv6 hosts skip this check and are kept as written.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

Result<CrashDsn> parse_crash_dsn(std::string_view text) {
  const Error invalid{kInvalidDsnText};
  for (char c : text)
    if (!is_url_char(c)) return invalid;

  CrashDsn dsn;
  auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return invalid;
  dsn.scheme = std::string(text.substr(0, scheme_end));
  if (dsn.scheme != "https" && dsn.scheme != "http") return invalid;
  std::string_view rest = text.substr(scheme_end + 3);

  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return invalid;
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = rest.substr(slash);

  // The last '@' ends the user part; an '@' in the key is refused below, while anything after ':'
  // (a secret) is dropped unchecked.
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return invalid;
  std::string_view user = authority.substr(0, at);
  std::string_view host_port = authority.substr(at + 1);
  std::string_view key = user.substr(0, user.find(':'));
  if (key.empty() || key.find('@') != std::string_view::npos) return invalid;
  dsn.public_key = std::string(key);

  std::string_view port_text;
  if (!host_port.empty() && host_port.front() == '[') {
    auto close = host_port.find(']');
    // close == 1 refuses an empty "[]"; "[::1]:9000" gives host "[::1]", brackets kept, and port
    // 9000.
    if (close == std::string_view::npos || close == 1) return invalid;
    dsn.host = std::string(host_port.substr(0, close + 1));
    std::string_view after = host_port.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return invalid;
      port_text = after.substr(1);
      if (port_text.empty()) return invalid;
    }
  } else {
    auto colon = host_port.find(':');
    std::string_view host = host_port.substr(0, colon);
    if (host.empty()) return invalid;
    for (char c : host)
      if (!is_host_char(c)) return invalid;
    dsn.host = std::string(host);
    if (colon != std::string_view::npos) {
      port_text = host_port.substr(colon + 1);
      if (port_text.empty()) return invalid;
    }
  }
  if (!port_text.empty()) {
    unsigned value = 0;
    if (!is_digits(port_text)) return invalid;
    // is_digits has already ruled out signs and spaces; "0" and "65536" parse but are refused, and
    // a digit string too long for unsigned fails with an out-of-range error.
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (ec != std::errc() || end != port_text.data() + port_text.size() || value == 0 || value > 65535)
      return invalid;
    dsn.port = static_cast<std::uint16_t>(value);
  }

  // The last path segment is the project id; what comes before it is a prefix.
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // For "/sub/42/": trimmed to "/sub/42", project "42", prefix "/sub"; "/42" gives an empty
  // prefix, and "/" fails because the project is empty.
  auto last = path.rfind('/');
  std::string_view project = path.substr(last + 1);
  if (!is_digits(project)) return invalid;
  dsn.project_id = std::string(project);
  dsn.path_prefix = std::string(path.substr(0, last));
  return dsn;
}

std::string crash_envelope_url(const CrashDsn& dsn) {
  std::string url = dsn.scheme + "://" + dsn.host;
  if (dsn.port) url += ":" + std::to_string(*dsn.port);
  return url + dsn.path_prefix + "/api/" + dsn.project_id + "/envelope/";
}

std::string choose_dsn_text(const char* env_value, std::string_view build_dsn) {
  // The environment value wins only when it is valid UTF-8 and not blank after trimming; otherwise
  // the build-time text is used.
  if (env_value && is_valid_utf8(env_value)) {
    std::string_view trimmed = trim_unicode_whitespace(env_value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::string(build_dsn);
}

}  // namespace lumvane::base
