/*
 * Answers what the sidecar writer asks of a SidecarPatch (whether it changes anything, which
 * prefixes it uses, which URI a prefix maps to) and builds the rating and label patch for a cull
 * outcome.
 */
#include "cull/xmp/sidecar_patch.h"

#include <algorithm>

#include "base/unicode_case.h"
#include "base/unicode_trim.h"

namespace lumvane::cull {
namespace {

bool has_prefix(std::string_view name, std::string_view prefix) {
  // The name must be longer than the prefix and continue with a colon, so "crs" matches
  // "crs:Exposure2012" but not "crs" or "crsx:A".
  return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix && name[prefix.size()] == ':';
}

template <class Map>
bool any_name_has_prefix(const Map& map, std::string_view prefix) {
  return std::any_of(map.begin(), map.end(), [&](const auto& entry) { return has_prefix(entry.first, prefix); });
}

}  // namespace

bool has_work(const SidecarPatch& patch) {
  return patch.rating || patch.label || patch.title || patch.description ||
         (patch.keywords && !patch.keywords->empty()) || !patch.attributes.empty() || !patch.elements.empty() ||
         !patch.extra_namespaces.empty();
}

bool uses_prefix(const SidecarPatch& patch, std::string_view prefix) {
  return any_name_has_prefix(patch.attributes, prefix) || any_name_has_prefix(patch.elements, prefix) ||
         std::any_of(patch.extra_namespaces.begin(), patch.extra_namespaces.end(),
                     [&](const auto& ns) { return ns.first == prefix; });
}

std::optional<std::string> namespace_uri_for(const SidecarPatch& patch, std::string_view prefix) {
  // The built-in prefixes are checked first, so an extra namespace reusing one of them never
  // changes its URI.
  if (prefix == "rdf") return std::string(kRdfNamespaceUri);
  if (prefix == "xmp") return std::string(kXmpNamespaceUri);
  if (prefix == "dc") return std::string(kDcNamespaceUri);
  if (prefix == "crs") return std::string(kCrsNamespaceUri);
  if (prefix == "lumvane") return std::string(kLumvaneNamespaceUri);
  for (const auto& [p, uri] : patch.extra_namespaces) {
    if (p == prefix) return uri;
  }
  return std::nullopt;
}

SidecarPatch outcome_to_sidecar_patch(std::uint8_t rating, std::string_view outcome) {
  const std::string lower = base::to_lower_unicode(base::trim_unicode_whitespace(outcome));
  SidecarPatch patch;
  patch.rating = std::min<std::uint8_t>(rating, 5);
  if (lower == "review") {
    patch.label = "Blue";
  } else if (lower == "rejected") {
    patch.label = "Red";
  } else if (lower == "selected") {
    patch.label = "Green";
  } else if (rating >= 4) {
    patch.label = "Green";
  } else if (rating <= 1) {
    patch.label = "Red";
  } else {
    patch.label = "Blue";
  }
  return patch;
}

}  // namespace lumvane::cull
