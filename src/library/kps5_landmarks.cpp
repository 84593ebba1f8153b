/*
 * Parses the five key points from JSON text without exceptions, checking each point's shape and
 * returning none at the first mismatch.
 */
#include "library/kps5_landmarks.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace lumvane::library {

std::optional<Kps5Landmarks> parse_kps5_landmarks(std::string_view text) {
  const auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto kps = doc.find("kps5");
  if (kps == doc.end() || !kps->is_array() || kps->size() != 5) return std::nullopt;
  Kps5Landmarks points;
  for (std::size_t i = 0; i < 5; ++i) {
    const auto& p = (*kps)[i];
    if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) return std::nullopt;
    const auto x = static_cast<float>(p[0].get<double>());
    const auto y = static_cast<float>(p[1].get<double>());
    // The finiteness check runs after narrowing to float, so it tests the values as they will be
    // stored.
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    points[i] = {x, y};
  }
  return points;
}

}  // namespace lumvane::library
