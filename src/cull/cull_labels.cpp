/*
 * Maps a cull label to a rating number and a colour name. ASCII white space around the label and
 * the letter case are ignored.
 */
#include "cull/cull_labels.h"

#include <string>

namespace lumvane::cull {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

CullRatingColor cull_label_rating_color(std::string_view label) {
  while (!label.empty() && is_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_space(label.back())) label.remove_suffix(1);
  std::string lower(label);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // For example " Rejected\n" becomes "rejected" and gives {1, "Red"}; any other label, empty
  // included, gives {5, "Green"}.
  if (lower == "review") return {3, "Blue"};
  if (lower == "rejected") return {1, "Red"};
  return {5, "Green"};
}

}  // namespace lumvane::cull
