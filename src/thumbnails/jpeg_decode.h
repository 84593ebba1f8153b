// Scaled JPEG decoding: the decoder shrinks by M/8 in the DCT domain to the
// smallest size that still covers the wanted edge, then an exact fit follows.
// All functions are pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::thumbnails {

struct ScaleFactor {
  int num = 1;
  int den = 1;
  bool operator==(const ScaleFactor&) const = default;
};

// The first of 1/8, 1/4, 3/8, 1/2, 5/8, 3/4, 7/8 whose scaled larger side
// (sides rounded up) reaches the wanted edge (0 counts as 1); else 1/1.
ScaleFactor choose_jpeg_scale(std::uint32_t width, std::uint32_t height, std::uint32_t wanted_edge);

// The frame size from the JPEG header, without decoding pixels; none when
// the header cannot be read or a side is 0.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_image_dimensions(std::string_view bytes);

// RGB at the chosen scale, then shrunk by area averaging to fit
// wanted_edge x wanted_edge (no fit when wanted_edge is 0). Not rotated.
// Errors: the decoder's message, or "rgb buffer too small".
Result<RgbImage> decode_jpeg_scaled(std::string_view bytes, std::uint32_t wanted_edge);

// The whole image at full size, not rotated.
Result<RgbImage> decode_jpeg_full_size(std::string_view bytes);

struct ScaledGray {
  GrayImage image;
  std::uint32_t source_width = 0;
  std::uint32_t source_height = 0;
};

// Luma at the chosen scale, fitted with fit_gray_within; the source size is
// the header's.
Result<ScaledGray> decode_jpeg_gray_scaled(std::string_view bytes, std::uint32_t wanted_edge);

enum class PixelLayout { kGray, kRgb, kRgba };

// A GrayImage from a decoded buffer: grey is copied, RGB becomes
// (77 R + 150 G + 29 B) >> 8. Errors: "grayscale buffer too small",
// "rgb buffer too small", "unexpected pixel format: <layout>".
Result<GrayImage> gray_from_buffer(std::string_view bytes, PixelLayout layout, std::uint32_t width,
                                   std::uint32_t height);

// Unchanged when edge covers both sides; otherwise shrunk with the triangle
// filter to fit edge x edge (edge 0 gives 1 x 1).
GrayImage fit_gray_within(GrayImage image, std::uint32_t edge);

}  // namespace lumvane::thumbnails
