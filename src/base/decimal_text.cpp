/*
 * Parses signed and unsigned 64-bit decimals by checking the text by hand first, so
 * std::from_chars only ever sees a bare run of digits, plus a leading minus for the signed case.
 */
#include "base/decimal_text.h"

#include <charconv>
#include <string>

namespace lumvane::base {

namespace {

bool is_ascii_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

template <class T>
std::optional<T> parse_digits(std::string_view digits) {
  T value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Overflow, e.g. "18446744073709551616" for u64, reports result_out_of_range and gives none.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> parse_decimal_i64(std::string_view text) {
  bool negative = false;
  // Only one sign is removed: "--5" leaves "-5", which fails the digit check.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!is_ascii_digits(text)) return std::nullopt;
  // from_chars takes no "+"; the minus stays so that INT64_MIN parses.
  return parse_digits<std::int64_t>(negative ? "-" + std::string(text) : std::string(text));
}

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (!is_ascii_digits(text)) return std::nullopt;
  return parse_digits<std::uint64_t>(text);
}

}  // namespace lumvane::base
