// Edits of an existing XMP text: each finds the property it sets on the
// packet's top-level rdf:Description elements and splices in only the bytes
// it changes, so every foreign property and byte stays as it was. Text whose
// markup is broken, or that has no rdf:Description, comes back unchanged.
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cull/xmp/sidecar_patch.h"

namespace lumvane::cull {

// Sets property `name` to `escaped_value`: in place where it stands as an
// attribute or as an element (a language alternative gets its default
// item), else as a new attribute of the Description that binds the name's
// prefix, or of the first one. `namespace_uri`, when not empty, is declared
// on that Description unless the prefix is bound there or above.
std::string upsert_description_attribute(std::string_view text, std::string_view name,
                                         std::string_view escaped_value, std::string_view namespace_uri);

// Puts `fragment` (a whole element named `name`) in place of the property:
// replaces the element of that name, or an attribute of that name, else adds
// the fragment at the end of the Description that binds the prefix (or the
// last one), turning a self-closing Description into an open one. The
// prefix is declared as for attributes when `namespace_uri` is not empty.
std::string upsert_description_property(std::string_view text, std::string_view name, std::string_view fragment,
                                        std::string_view namespace_uri);
// As above with the URI of one of the writer's own prefixes (none for others).
std::string upsert_description_property(std::string_view text, std::string_view name, std::string_view fragment);

// Declares `prefix` on rdf:RDF unless some element already declares it.
std::string ensure_namespace_declared(std::string_view text, std::string_view prefix, std::string_view uri);

// Every edit of `patch` on an existing text, in the writer's fixed order.
std::string apply_patch_to_text(std::string_view text, const SidecarPatch& patch);

}  // namespace lumvane::cull
