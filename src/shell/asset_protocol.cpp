/*
 * Maps asset URL paths to file paths by percent-decoding them. It also reduces a Range header to a
 * whole, partial or unsatisfiable answer, accepting exactly one range.
 */
#include "shell/asset_protocol.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "base/percent_encoding.h"

namespace lumvane::shell {

std::filesystem::path asset_file_path(std::string_view url_path) {
  // The front-end encodes the path's own "/" too, so it arrives as "/%2Fhome%2F...".
  if (!url_path.empty() && url_path.front() == '/') url_path.remove_prefix(1);
  // For example, "/%2Fhome%2Fa.jpg" loses its leading slash, then decodes to "/home/a.jpg".
  return std::filesystem::path(base::percent_decode(url_path));
}

namespace {

std::optional<std::uint64_t> read_number(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only whole decimal text is accepted. For example, "12x" or "" gives nullopt, which the caller
  // treats as malformed.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

RangeRequest parse_range_header(std::string_view header, std::uint64_t size,
                                std::uint64_t max_length) {
  RangeRequest whole;
  header = trim(header);
  constexpr std::string_view kUnit = "bytes=";
  // The unit is compared case-sensitively.
  if (header.substr(0, kUnit.size()) != kUnit) return whole;
  std::string_view ranges = trim(header.substr(kUnit.size()));
  if (ranges.find(',') != std::string_view::npos) return whole;
  std::size_t dash = ranges.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view from = trim(ranges.substr(0, dash));
  std::string_view to = trim(ranges.substr(dash + 1));

  ByteRange range;
  if (from.empty()) {  // the last N bytes
    auto suffix = read_number(to);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return {RangeRequest::Kind::Unsatisfiable, {}};
    // Suffix form example: for size 1000, "bytes=-200" gives 800..999, and "bytes=-5000" is
    // clamped to 0..999.
    range.first = *suffix >= size ? 0 : size - *suffix;
    range.last = size - 1;
  } else {
    auto first = read_number(from);
    if (!first) return whole;
    // An open end ("bytes=100-") first copies `first`, so the order check passes, and is then
    // replaced by size - 1.
    std::optional<std::uint64_t> last = to.empty() ? first : read_number(to);
    if (!last || *last < *first) return whole;
    // A start at or past the end, including any start on an empty file, is unsatisfiable.
    if (*first >= size) return {RangeRequest::Kind::Unsatisfiable, {}};
    if (to.empty()) last = size - 1;
    range.first = *first;
    range.last = std::min(*last, size - 1);
  }
  // A max_length of 0 means no cap. For example, with 0..999 and max_length 256, last becomes 255.
  if (max_length > 0 && range.length() > max_length) range.last = range.first + max_length - 1;
  return {RangeRequest::Kind::Partial, range};
}

}  // namespace lumvane::shell
