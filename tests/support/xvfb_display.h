// A private X display for window tests: Xvfb on a free display number, its
// framebuffer mirrored to a file so a test can take screenshots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace lumvane::testing {

struct Screenshot {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, rows from the top
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// The root window's colour: white shows a dark window's bounds; black tells
// a window's first frame (white or not) from the empty screen.
enum class RootColour { White, Black };

class XvfbDisplay {
 public:
  // Starts Xvfb with a root window of `root`; throws when it does not come up.
  XvfbDisplay(const std::filesystem::path& work_dir, int width, int height, RootColour root = RootColour::White);

  const std::string& name() const { return name_; }  // for DISPLAY, e.g. ":7"
  Screenshot screenshot() const;

 private:
  std::filesystem::path fb_dir_;
  std::unique_ptr<ChildProcess> server_;
  std::string name_;
};

// The smallest rectangle holding every pixel that is not `background`.
Rect bounds_of_content(const Screenshot& shot, std::uint32_t background);

// Writes the screenshot as a PNG; returns false on failure.
bool save_png(const Screenshot& shot, const std::filesystem::path& file);

}  // namespace lumvane::testing
