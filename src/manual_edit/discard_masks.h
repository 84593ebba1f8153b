// Discarding the program's masks of a photo, without an open session: the
// "masks" of its edit record and the mask section of its XMP sidecar (the
// mask group, the range mask map and the program's mask digest). An edit
// session open on the photo keeps its masks and writes them again on its next
// flush or save.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace lumvane::manual_edit {

// The XMP text without the mask digest attribute and the white space before
// it; unchanged when the attribute is missing or has no closing quote.
std::string remove_mask_digest_attribute(std::string_view text);

// Removes "masks" from the edit record (rewritten whole; every other setting
// kept) and the mask section from the sidecar (rewritten in place under the
// sidecar writer's lock; every other byte kept). A missing record or
// sidecar, a record without masks or not JSON, and a sidecar that cannot be
// read are left alone. Errors: "read rrdata: ", the record's write error, or
// "write sidecar: " with the system's text. Thread-safe.
// REQUIRES: the caller checked that the photo is the user's.
Status discard_lumvane_masks(const std::filesystem::path& photo_path);

}  // namespace lumvane::manual_edit
