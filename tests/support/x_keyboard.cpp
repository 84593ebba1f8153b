#include "support/x_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>
#include <thread>

namespace lumvane::testing {

namespace {

struct DisplayClose {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

bool has_title(Display* d, Window w, const std::string& title) {
  XTextProperty name{};
  if (!XGetWMName(d, w, &name) || !name.value) return false;
  const bool same = std::string(reinterpret_cast<char*>(name.value), name.nitems) == title;
  XFree(name.value);
  return same;
}

Window find_window(Display* d, Window under, const std::string& title) {
  if (has_title(d, under, title)) return under;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, under, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) found = find_window(d, children[i], title);
  if (children) XFree(children);
  return found;
}

bool is_viewable(Display* d, Window w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

void press(Display* d, KeySym sym) {
  KeyCode code = XKeysymToKeycode(d, sym);
  if (code == 0) return;
  // Characters on the shifted level of their key need Shift held.
  const bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != sym && XkbKeycodeToKeysym(d, code, 0, 1) == sym;
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
}

KeySym keysym_of(char c) {
  switch (c) {
    case '/': return XK_slash;
    case '-': return XK_minus;
    case '_': return XK_underscore;
    case '.': return XK_period;
    case ' ': return XK_space;
    default: return static_cast<KeySym>(static_cast<unsigned char>(c));  // Latin-1 keysyms are the characters
  }
}

}  // namespace

bool type_into_window(const std::string& display, const std::string& title, const std::string& text,
                      FinalKey last, std::chrono::seconds wait) {
  std::unique_ptr<Display, DisplayClose> d(XOpenDisplay(display.c_str()));
  if (!d) return false;
  // A window may go between finding and focusing it: such errors are expected.
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  const auto deadline = std::chrono::steady_clock::now() + wait;
  Window answered = 0;  // the window the keys went to
  while (std::chrono::steady_clock::now() < deadline) {
    if (answered && !is_viewable(d.get(), answered)) return true;
    Window window = answered ? answered : find_window(d.get(), DefaultRootWindow(d.get()), title);
    if (!window || !is_viewable(d.get(), window)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    // Let the window settle (a dialog lists its first folder) before typing.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    XSetInputFocus(d.get(), window, RevertToParent, CurrentTime);
    XSync(d.get(), False);
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(d.get(), &focused, &revert);
    if (focused != window) continue;
    if (!text.empty()) {
      // Ctrl+A selects what a field already holds, so typing replaces it;
      // a path typed into a file dialog opens its location field.
      const KeyCode control = XKeysymToKeycode(d.get(), XK_Control_L);
      XTestFakeKeyEvent(d.get(), control, True, CurrentTime);
      press(d.get(), XK_a);
      XTestFakeKeyEvent(d.get(), control, False, CurrentTime);
      XSync(d.get(), False);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      for (char c : text) press(d.get(), keysym_of(c));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    press(d.get(), last == FinalKey::Return ? XK_Return : XK_Escape);
    answered = window;
    // Still there after a while (keys lost under load): try again.
    for (int i = 0; i < 25 && is_viewable(d.get(), window); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

}  // namespace lumvane::testing
