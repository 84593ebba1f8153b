// Float to unsigned conversion without undefined behaviour: a plain cast of
// NaN, of a negative value or of one past the target's range is undefined in
// C++, and pixel sizes and offsets come from arithmetic on outside data.
#pragma once

#include <concepts>
#include <limits>

namespace lumvane::base {

// Truncates toward zero; NaN and values at or below 0 give 0, values at or
// above the largest U give the largest U.
template <std::unsigned_integral U>
constexpr U saturating_cast(double v) {
  constexpr U kMax = std::numeric_limits<U>::max();
  if (!(v > 0.0)) return 0;
  // kMax + 1 is a power of two, so it is exact as a double even for 64 bits.
  if (v >= static_cast<double>(kMax / 2 + 1) * 2.0) return kMax;
  return static_cast<U>(v);
}

}  // namespace lumvane::base
