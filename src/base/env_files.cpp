/*
 * Parses env-file text line by line into name and value pairs and copies them into the process
 * environment without overriding variables already set. parse_env_text handles the BOM, comment
 * lines, "export " and names; parse_value handles the single-quoted, double-quoted and unquoted
 * value forms; load_env_files applies "../.env" before ".env".
 */
#include "base/env_files.h"
#include "base/unicode_trim.h"
#include "base/utf8.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace lumvane::base {

namespace {

bool is_name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
// After a letter or underscore, names may also hold digits and dots.
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '.'; }
// Carriage return counts as blank, so CRLF files parse like LF files.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// What may follow a closing quote: nothing, blanks, or a comment.
bool only_comment_left(std::string_view rest) {
  rest = trim(rest);
  return rest.empty() || rest.front() == '#';
}

std::optional<std::string> parse_value(std::string_view raw) {
  std::string_view v = trim(raw);
  if (v.empty()) return std::string();
  // Single quotes are literal: the value ends at the next quote and 'a\nb' keeps its backslash.
  if (v.front() == '\'') {
    auto end = v.find('\'', 1);
    if (end == std::string_view::npos || !only_comment_left(v.substr(end + 1))) return std::nullopt;
    return std::string(v.substr(1, end - 1));
  }
  if (v.front() == '"') {
    std::string out;
    for (std::size_t i = 1; i < v.size(); ++i) {
      char c = v[i];
      if (c == '"') {
        if (!only_comment_left(v.substr(i + 1))) return std::nullopt;
        return out;
      }
      if (c == '\\') {
        if (++i >= v.size()) return std::nullopt;
        switch (v[i]) {
          case 'n': out.push_back('\n'); break;
          case 'r': out.push_back('\r'); break;
          case 't': out.push_back('\t'); break;
          // Only these escapes are known; any other, such as \x, fails the whole line.
          case '"': case '\\': case '$': case '\'': out.push_back(v[i]); break;
          default: return std::nullopt;
        }
        continue;
      }
      out.push_back(c);
    }
    return std::nullopt;  // unterminated
  }
  // Unquoted: a blank followed by "#" starts a comment.
  auto hash = v.find(" #");
  if (hash != std::string_view::npos) v = trim(v.substr(0, hash));
  return std::string(v);
}

}  // namespace

EnvFileParse parse_env_text(std::string_view text) {
  EnvFileParse out;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);

    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    // Example: export A = "x\ty" # note gives name A and the value x, tab, y.
    if (line.substr(0, 7) == "export " ) line = trim(line.substr(7));
    std::size_t n = 0;
    if (line.empty() || !is_name_start(line[0])) {
      out.stopped_at_bad_line = true;
      return out;
    }
    while (n < line.size() && is_name_char(line[n])) ++n;
    std::string name(line.substr(0, n));
    std::string_view rest = trim(line.substr(n));
    if (rest.empty() || rest.front() != '=') {
      out.stopped_at_bad_line = true;
      return out;
    }
    auto value = parse_value(rest.substr(1));
    if (!value) {
      out.stopped_at_bad_line = true;
      return out;
    }
    out.vars.emplace_back(std::move(name), std::move(*value));
  }
  return out;
}

void load_env_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::ostringstream buf;
  buf << in.rdbuf();
  for (const auto& [name, value] : parse_env_text(buf.str()).vars) {
    const char* current = std::getenv(name.c_str());
    // Only an already set value that is valid UTF-8 wins; an invalid one is overwritten, since
    // setenv is called with overwrite 1.
    if (current && is_valid_utf8(current)) continue;
    ::setenv(name.c_str(), value.c_str(), 1);
  }
}

void load_env_files() {
  // Because later files never override, a variable in both files keeps its value from "../.env".
  load_env_file("../.env");
  load_env_file(".env");
}

std::optional<std::string> env_setting(const char* name) {
  const char* raw = std::getenv(name);
  if (!raw || !is_valid_utf8(raw)) return std::nullopt;
  std::string_view v = trim_unicode_whitespace(raw);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

}  // namespace lumvane::base
