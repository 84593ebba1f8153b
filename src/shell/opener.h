// Opens a URL in the user's browser with xdg-open, never through a shell.
#pragma once

#include <string>

#include "base/result.h"

namespace lumvane::shell {

// Starts xdg-open with the URL as its one argument and returns at once; the
// child is reaped by the GLib main loop. Fails with the spawn error's text.
Status open_in_system_browser(const std::string& url);

}  // namespace lumvane::shell
