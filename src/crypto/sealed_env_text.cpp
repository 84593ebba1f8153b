/*
 * Parses KEY=value text line by line into pairs, in order. Each line and each side of its first
 * "=" is trimmed, and the value's quotes are removed by strip_all.
 */
#include "crypto/sealed_env_text.h"

#include "base/unicode_trim.h"

namespace lumvane::crypto {

namespace {

// Removes whole runs of the quote at both ends, not one matching pair: ""a"" gives a, and an
// unmatched "a gives a too.
std::string_view strip_all(std::string_view s, char quote) {
  while (!s.empty() && s.front() == quote) s.remove_prefix(1);
  while (!s.empty() && s.back() == quote) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_env_lines(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Without a final line feed the rest of the text is the last line, and the loop ends after it.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // A carriage return before the line feed is white space, so the trim takes it.
    line = base::trim_unicode_whitespace(line);
    if (line.empty() || line.front() == '#') continue;
    // Only the first "=" splits the line, so in A=b=c the value is b=c.
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = base::trim_unicode_whitespace(line.substr(0, eq));
    if (key.empty()) continue;
    std::string_view value = base::trim_unicode_whitespace(line.substr(eq + 1));
    // Double quotes go first, then single quotes: "'x'" gives 'x', then x.
    value = strip_all(strip_all(value, '"'), '\'');
    out.emplace_back(std::string(key), std::string(value));
  }
  return out;
}

}  // namespace lumvane::crypto
