// The XMP packet of a sidecar that does not exist yet, built from a fixed
// template so every new sidecar has the same bytes for the same patch.
#pragma once

#include <string>
#include <vector>

#include "cull/xmp/sidecar_patch.h"

namespace lumvane::cull {

// The dc:subject element of a new packet: empty for no keywords, else a line
// feed, then the element with one escaped rdf:li per keyword.
std::string keyword_element(const std::vector<std::string>& keywords);

// The packet written where no sidecar (or only white space) exists.
std::string build_new_packet(const SidecarPatch& patch);

}  // namespace lumvane::cull
