/*
 * Simulates a left-button drag on an X display through XTest. drag_pointer opens its own
 * connection, presses at the start point, pauses so the program can begin the drag, then moves in
 * twenty equal steps and releases. An XSync after each fake event pushes it to the server before
 * the next sleep.
 */
#include "support/x_pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace lumvane::testing {

namespace {

// Closes the connection when the owning unique_ptr goes out of scope, on every return path.
struct DisplayClose {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

void move_to(Display* d, Point p) {
  // Screen -1 makes XTest use the current screen.
  XTestFakeMotionEvent(d, -1, p.x, p.y, CurrentTime);
  XSync(d, False);
}

}  // namespace

bool drag_pointer(const std::string& display, Point from, Point to) {
  std::unique_ptr<Display, DisplayClose> d(XOpenDisplay(display.c_str()));
  if (!d) return false;
  using std::chrono::milliseconds;
  move_to(d.get(), from);
  std::this_thread::sleep_for(milliseconds(100));
  XTestFakeButtonEvent(d.get(), 1, True, CurrentTime);
  XSync(d.get(), False);
  // The page hears the press and asks the shell to start the drag: give that round trip time.
  std::this_thread::sleep_for(milliseconds(700));
  constexpr int kSteps = 20;
  for (int i = 1; i <= kSteps; ++i) {
    // Integer steps land exactly on `to` at i == kSteps; e.g. from.x 100 to 300 gives 110 at step
    // one and 150 at step five.
    move_to(d.get(), {from.x + (to.x - from.x) * i / kSteps, from.y + (to.y - from.y) * i / kSteps});
    std::this_thread::sleep_for(milliseconds(20));
  }
  std::this_thread::sleep_for(milliseconds(100));
  XTestFakeButtonEvent(d.get(), 1, False, CurrentTime);
  XSync(d.get(), False);
  return true;
}

}  // namespace lumvane::testing
