// An optional value as the front-end reads it: the value itself, or null.
#pragma once

#include <cmath>
#include <optional>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace lumvane::base {

// Null for none, and for a number that is not finite (JSON has no NaN).
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  if (!v) return nullptr;
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(*v)) return nullptr;
  }
  return nlohmann::ordered_json(*v);
}

}  // namespace lumvane::base
