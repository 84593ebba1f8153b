// The two in-memory rasters every decoder hands out, and the size checks that
// come before any pixel buffer is allocated for outside data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace lumvane::thumbnails {

// 8-bit sRGB, rows top first, pixels R, G, B with no padding:
// channel c of pixel (x, y) is at (y * width + x) * 3 + c. Owns its pixels.
struct RgbImage {
  static constexpr std::uint32_t kChannels = 3;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// One luma byte per pixel, same layout.
struct GrayImage {
  static constexpr std::uint32_t kChannels = 1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// The most pixels a decode accepts from a file's header: the largest
// single-shot sensors give about 150 MP, pixel-shift composites about 400 MP,
// an 8x10 inch film scan at 2400 dpi about 460 MP. Whether such an image can
// be decoded whole is the decode memory budget's to say; smaller decodes
// (thumbnails, previews) of it stay possible.
inline constexpr std::uint64_t kMaxImagePixels = 500'000'000;

// width * height * channels in bytes, or none when the image exceeds
// kMaxImagePixels (so the product cannot overflow).
inline std::optional<std::size_t> checked_image_bytes(std::uint64_t width, std::uint64_t height,
                                                      std::uint64_t channels) {
  if (width != 0 && height > kMaxImagePixels / width) return std::nullopt;
  return static_cast<std::size_t>(width * height * channels);
}

// The error for a header that promises more than kMaxImagePixels.
inline Error image_too_large_error(std::uint64_t width, std::uint64_t height) {
  return Error{"image too large: " + std::to_string(width) + "x" + std::to_string(height) + " pixels (limit " +
               std::to_string(kMaxImagePixels) + ")"};
}

}  // namespace lumvane::thumbnails
