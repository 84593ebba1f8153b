// Per-album JSON-lines process logs under logs/.
#pragma once

#include <string>

namespace lumvane::db {

// Writes the debug line into the calling thread's current album log as stage
// "debug", event "line". Never fails; a thread without an album writes nothing.
void mirror_debug_line_to_album_log(const std::string& line);

}  // namespace lumvane::db
