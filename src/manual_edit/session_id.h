// Edit session ids: random version-4 UUIDs.
#pragma once

#include <string>

#include "base/result.h"

namespace lumvane::manual_edit {

// 36 characters, hyphenated, lower-case hex, from the kernel's random source.
// Error: the system's text when no random bytes can be had.
Result<std::string> random_session_id();

}  // namespace lumvane::manual_edit
