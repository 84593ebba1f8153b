/*
 * Turns a cull label into its automatic rating and colour; only exact matches after trimming and
 * Unicode lower-casing count.
 */
#include "cull/scoring/cull_labels.h"

#include <string>

#include "base/unicode_case.h"
#include "base/unicode_trim.h"

namespace lumvane::cull {

CullRatingColor cull_label_rating_color(std::string_view label) {
  const std::string lower = base::to_lower_unicode(base::trim_unicode_whitespace(label));
  if (lower == "review") return {3, "Blue"};
  if (lower == "rejected") return {1, "Red"};
  return {5, "Green"};
}

}  // namespace lumvane::cull
