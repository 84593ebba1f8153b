/*
 * Builds the stored text forms of EXIF values with fixed byte-level rules. Quoting escapes each
 * byte by hand, with no dependence on locale. Date-times are checked position by position before
 * the date's colons become dashes. Numbers go through std::to_chars, so their text is the shortest
 * that reads back.
 */
#include "library/exif_display_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace lumvane::library {

namespace {

void append_quoted(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Quote and backslash are tested first, since both lie inside the printable range that is
    // otherwise copied as is.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b >= 0x20 && b <= 0x7E) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  out += '"';
}

bool is_digits(std::string_view s) {
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string quoted_exif_text(std::string_view raw) {
  std::string out;
  bool first = true;
  while (!raw.empty()) {
    const std::size_t nul = raw.find('\0');
    const std::string_view piece = raw.substr(0, nul);
    if (!first) out += ", ";
    first = false;
    append_quoted(out, piece);
    // A trailing NUL leaves raw empty after remove_prefix, so no empty string follows it; "a\0b"
    // gives "a" and "b" quoted and joined, and an empty raw gives an empty text.
    if (nul == std::string_view::npos) break;
    raw.remove_prefix(nul + 1);
  }
  return out;
}

std::string exif_date_time_text(std::string_view raw) {
  const std::string_view first = raw.substr(0, raw.find('\0'));
  if (first.size() >= 19 && first[4] == ':' && first[7] == ':' && first[10] == ' ' && first[13] == ':' &&
      first[16] == ':' && is_digits(first.substr(0, 4)) && is_digits(first.substr(5, 2)) &&
      is_digits(first.substr(8, 2)) && is_digits(first.substr(11, 2)) && is_digits(first.substr(14, 2)) &&
      is_digits(first.substr(17, 2))) {
    std::string out(first.substr(0, 19));
    out[4] = '-';
    out[7] = '-';
    return out;
  }
  return quoted_exif_text(raw);
}

std::string shortest_plain_decimal(double value) {
  char buf[400];
  // Fixed format without a precision asks for the shortest digits that round-trip, never in
  // exponent form; 400 bytes leave room for the widest finite double written that way.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return {};
  return std::string(buf, end);
}

std::optional<std::string> exposure_time_text(std::uint32_t numerator, std::uint32_t denominator) {
  // A zero numerator keeps its denominator as written, even 0, so 0/0 gives "0/0 s".
  if (numerator == 0) return std::to_string(numerator) + "/" + std::to_string(denominator) + " s";
  if (denominator == 0) return std::nullopt;
  // Below one second the reciprocal is shown: 1/250 gives "1/250 s", and 10/13 gives "1/1.3 s".
  if (numerator < denominator) {
    return "1/" + shortest_plain_decimal(static_cast<double>(denominator) / numerator) + " s";
  }
  return shortest_plain_decimal(static_cast<double>(numerator) / denominator) + " s";
}

std::string raw_shutter_text(double seconds) {
  char buf[64];
  if (seconds >= 1.0) {
    std::snprintf(buf, sizeof buf, "%.3f", seconds);
    return buf;
  }
  // t = 0.004 rounds 1/t to 250, giving "1/250"; for t above about 0.67 and below 1 the rounding
  // gives 1, so the plain decimal is used.
  const double n = std::round(1.0 / seconds);
  if (n > 1.0) {
    std::snprintf(buf, sizeof buf, "1/%.0f", n);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.4f", seconds);
  return buf;
}

}  // namespace lumvane::library
