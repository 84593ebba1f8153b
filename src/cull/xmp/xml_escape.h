// Escaping of text for an XML attribute or element of a sidecar, as both the
// new-packet builder and the in-place editor write it.
#pragma once

#include <string>
#include <string_view>

namespace lumvane::cull {

// "&" first, then "<", ">", the double quote and the apostrophe as entities.
std::string xml_escape(std::string_view text);

}  // namespace lumvane::cull
