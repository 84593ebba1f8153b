// The automatic rating and colour label that a cull label stands for.
#pragma once

#include <cstdint>
#include <string_view>

namespace lumvane::cull {

struct CullRatingColor {
  std::uint8_t rating = 5;
  std::string_view color = "Green";  // "Green", "Blue" or "Red"
};

// The label trimmed of white space and lower-cased: "review" gives 3 and
// "Blue", "rejected" 1 and "Red", anything else (the empty text included)
// 5 and "Green". Never fails.
CullRatingColor cull_label_rating_color(std::string_view label);

}  // namespace lumvane::cull
