// Plays a user at the keyboard of a test X display: finds a top-level
// window by its title, focuses it and types into it through XTest.
#pragma once

#include <chrono>
#include <string>

namespace lumvane::testing {

enum class FinalKey { Return, Escape };

// Waits until a window titled `title` shows on `display`, focuses it, types
// `text` into its location field (when not empty) and presses `last`, again
// until the window goes. Returns false when it did not come and go in time.
bool type_into_window(const std::string& display, const std::string& title, const std::string& text,
                      FinalKey last, std::chrono::seconds wait);

}  // namespace lumvane::testing
