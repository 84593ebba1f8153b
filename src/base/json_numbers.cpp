/*
 * Writes floats and doubles as JSON numbers in their shortest round-trip form. to_chars supplies
 * the digits in scientific form. They are then laid out in plain or exponent notation, depending
 * on how far the decimal point sits from the digits.
 */
#include "base/json_numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace lumvane::base {

namespace {

// How far plain notation reaches before exponent notation takes over: a
// whole number below 10^max_digits_before_point is written out in full, a
// fraction with up to max_zeros_after_point zeros after the point.
struct PlainReach {
  int max_digits_before_point;
  int max_zeros_after_point;
};

// For a float, plain notation allows up to 13 digits before the point or up to 5 zeros after it; a
// double allows 16 and 4.
constexpr PlainReach kFloat32Reach{13, 5};
constexpr PlainReach kFloat64Reach{16, 4};

template <class F>
void append_shortest_json(std::string& out, F value, PlainReach reach) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Shortest round-trip digits in scientific form: "-d.ddde+XX".
  char buf[48];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, ec == std::errc() ? static_cast<std::size_t>(end - buf) : 0);
  if (sci.empty()) {
    out += "null";
    return;
  }
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  const int length = static_cast<int>(digits.size());
  // E.g. "1.2345e+02" gives digits "12345", exponent 2 and point 3, so the text is "123.45".
  const int point = exponent + 1;  // digits before the decimal point

  if (point > 0 && point <= reach.max_digits_before_point) {
    // Whole number: the digits are padded with zeros and followed by ".0". E.g. 1.2e3 gives digits
    // "12" and point 4, so the text is "1200.0".
    if (length <= point) {
      out += digits;
      out.append(static_cast<std::size_t>(point - length), '0');
      out += ".0";
    } else {
      out.append(digits, 0, static_cast<std::size_t>(point));
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(point));
    }
  } else if (point <= 0 && point > -reach.max_zeros_after_point - 1) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    // to_string writes the exponent without a plus sign or leading zeros, e.g. "2.5e-7".
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(exponent);
  }
}

}  // namespace

void append_float32_json(std::string& out, float value) { append_shortest_json(out, value, kFloat32Reach); }

void append_float64_json(std::string& out, double value) { append_shortest_json(out, value, kFloat64Reach); }

std::string float32_json_text(float value) {
  std::string out;
  append_float32_json(out, value);
  return out;
}

std::string float64_json_text(double value) {
  std::string out;
  append_float64_json(out, value);
  return out;
}

// Parsing the float's shortest text gives the double nearest that decimal text.
double float32_as_shortest_double(float value) { return std::stod(float32_json_text(value)); }

}  // namespace lumvane::base
