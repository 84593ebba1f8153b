// Plays a user at the mouse of a test X display through XTest.
#pragma once

#include <string>

namespace lumvane::testing {

struct Point {
  int x = 0, y = 0;
};

// Presses the left button at `from`, waits for the program to take the press
// (a window drag starts asynchronously), moves to `to` in small steps and
// releases. Returns false when the display cannot be opened.
bool drag_pointer(const std::string& display, Point from, Point to);

}  // namespace lumvane::testing
