/*
 * Runs Xvfb as a child process that mirrors its framebuffer as an XWD file in a work folder, and
 * reads that file back as Screenshot pixels. The constructor blocks until Xvfb prints its display
 * number on standard output (-displayfd 1). screenshot re-reads the file on each call, so it shows
 * what the server has drawn by then. bounds_of_content and save_png work on any Screenshot.
 */
#include "support/xvfb_display.h"

#include <cairo.h>

#include <arpa/inet.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lumvane::testing {

namespace fs = std::filesystem;

XvfbDisplay::XvfbDisplay(const fs::path& work_dir, int width, int height, RootColour root)
    : fb_dir_(work_dir / "xvfb") {
  fs::create_directories(fb_dir_);
  // Depth is always 24; e.g. 800 by 600 gives "800x600x24".
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // -wr and -br select a white or black root window; -nolisten tcp limits clients to local
  // connections.
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", screen, "-fbdir",
                               fb_dir_.string(), "-nolisten", "tcp", root == RootColour::White ? "-wr" : "-br"},
      std::map<std::string, std::optional<std::string>>{});
  // Xvfb writes the display number once it accepts clients.
  auto number = server_->read_line(std::chrono::seconds(20));
  // No line within 20 seconds, or an empty one, means the server never accepted clients; its
  // stderr goes into the error.
  if (!number || number->empty()) throw std::runtime_error("Xvfb did not start: " + server_->stderr_text());
  name_ = ":" + *number;
}

namespace {

// XWD stores its header as big-endian 32-bit words.
std::uint32_t word(const std::string& file, std::size_t index) {
  // memcpy avoids a misaligned 32-bit read from the string buffer.
  std::uint32_t v;
  std::memcpy(&v, file.data() + index * 4, 4);
  return ntohl(v);
}

}  // namespace

Screenshot XvfbDisplay::screenshot() const {
  std::ifstream in(fb_dir_ / "Xvfb_screen0", std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 100) throw std::runtime_error("no Xvfb framebuffer");
  const std::uint32_t header_size = word(file, 0);
  const std::uint32_t width = word(file, 4), height = word(file, 5);
  const std::uint32_t byte_order = word(file, 7), bits_per_pixel = word(file, 11);
  const std::uint32_t bytes_per_line = word(file, 12), colours = word(file, 19);
  if (bits_per_pixel != 32) throw std::runtime_error("unexpected Xvfb pixel size");
  // Pixel data follows the header and a colour table of 12 bytes per entry; e.g. a 100-byte header
  // and 256 colours put it at byte 3172.
  const std::size_t data = header_size + colours * 12;
  // bytes_per_line can include row padding, so the size check and row addressing use it rather
  // than width * 4.
  if (file.size() < data + static_cast<std::size_t>(bytes_per_line) * height)
    throw std::runtime_error("short Xvfb framebuffer");
  Screenshot shot;
  shot.width = static_cast<int>(width);
  shot.height = static_cast<int>(height);
  shot.pixels.resize(static_cast<std::size_t>(width) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(file.data() + data + y * bytes_per_line);
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned char* p = row + x * 4;
      // Byte order 0 stores each pixel low byte first (blue, green, red, pad), so p[2] is red;
      // otherwise the pad byte comes first and p[1] is red. Both give 0x00RRGGBB.
      std::uint32_t v = byte_order == 0 ? (p[2] << 16 | p[1] << 8 | p[0]) : (p[1] << 16 | p[2] << 8 | p[3]);
      shot.pixels[static_cast<std::size_t>(y) * width + x] = v;
    }
  }
  return shot;
}

Rect bounds_of_content(const Screenshot& shot, std::uint32_t background) {
  // Sentinels sit past the opposite edges, so the first differing pixel replaces all four; right
  // staying -1 means no content and an empty Rect.
  int left = shot.width, top = shot.height, right = -1, bottom = -1;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (shot.at(x, y) != background) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  if (right < 0) return {};
  // Bounds are inclusive, hence + 1; content at x 10..19 and y 5..7 gives {10, 5, 10, 3}.
  return {left, top, right - left + 1, bottom - top + 1};
}

bool save_png(const Screenshot& shot, const fs::path& file) {
  std::vector<std::uint32_t> argb(shot.pixels.size());
  // Cairo's ARGB32 reads the top byte as alpha, so it is forced to 0xff; the zero byte in
  // Screenshot pixels would otherwise make the PNG transparent.
  for (std::size_t i = 0; i < argb.size(); ++i) argb[i] = 0xff000000u | shot.pixels[i];
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(argb.data()), CAIRO_FORMAT_ARGB32, shot.width, shot.height,
      shot.width * 4);
  fs::create_directories(file.parent_path());
  bool ok = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace lumvane::testing
