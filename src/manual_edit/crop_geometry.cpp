/*
 * Applies the geometric part of a develop to an 8-bit image in a fixed order. The order is quarter
 * turns from orientationSteps, the horizontal then the vertical flip, free rotation, then the crop
 * rectangle. Each step reads its value from the adjustment JSON and is skipped when that value is
 * absent or malformed. Turns and flips are index remaps that keep the channel count. Free rotation
 * converts to RGBA and resamples bilinearly in horizontal bands, one thread per band.
 * has_crop_or_rotation reports whether a rotation acts or the crop differs from the whole frame by
 * more than about half a percent.
 */
#include "manual_edit/crop_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumvane::manual_edit {
namespace {

using nlohmann::json;

// Rotations under a hundredth of a degree, 0 included, count as none, so they cause no RGBA
// conversion and no resampling.
constexpr double kMinRotationDegrees = 0.01;
constexpr unsigned kMaxRotationThreads = 8;

const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

double number_or_zero(const json& object, const char* key) {
  const json* v = member(object, key);
  return v && v->is_number() ? v->get<double>() : 0.0;
}

// Integers only: 1.0 is not a quarter turn.
int quarter_turns(const json& adjustments) {
  const json* v = member(adjustments, "orientationSteps");
  if (!v) return 0;
  // An unsigned JSON number is read as uint64, so values above the int64 range are reduced without
  // wrapping.
  if (v->is_number_unsigned()) return static_cast<int>(v->get<std::uint64_t>() % 4);
  // Example: -1 becomes ((-1 % 4) + 4) % 4 = 3, a three-quarter turn; 5 becomes 1.
  if (v->is_number_integer()) return static_cast<int>(((v->get<std::int64_t>() % 4) + 4) % 4);
  return 0;
}

bool is_true(const json& adjustments, const char* key) {
  const json* v = member(adjustments, key);
  return v && v->is_boolean() && v->get<bool>();
}

// The rotation in degrees when it acts.
std::optional<double> acting_rotation(const json& adjustments) {
  const json* v = member(adjustments, "rotation");
  if (!v || !v->is_number()) return std::nullopt;
  const double degrees = v->get<double>();
  // NaN and infinities are ignored rather than passed to cos and sin.
  if (!std::isfinite(degrees) || std::abs(degrees) < kMinRotationDegrees) return std::nullopt;
  return degrees;
}

struct CropRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool percent = false;
};

std::optional<CropRect> read_crop(const json& adjustments) {
  const json* crop = member(adjustments, "crop");
  if (!crop || !crop->is_object()) return std::nullopt;
  const json* unit = member(*crop, "unit");
  // Missing or non-numeric members read as 0. A unit of "%" marks percentages; any other unit
  // leaves the numbers as pixels, or as fractions when both sizes are at most 1.
  return CropRect{number_or_zero(*crop, "x"), number_or_zero(*crop, "y"), number_or_zero(*crop, "width"),
                  number_or_zero(*crop, "height"), unit && unit->is_string() && unit->get<std::string>() == "%"};
}

// Moves pixels: dst(x, y) = src(map(x, y)) for an output of out_w x out_h.
template <class SourceOf>
EditImage remap(const EditImage& src, std::uint32_t out_w, std::uint32_t out_h, SourceOf source_of) {
  // The output keeps the source's channel count. source_of must return coordinates inside the
  // source, as each mapping in this file does.
  EditImage out{out_w, out_h, src.channels, {}};
  const std::size_t ch = src.channels;
  out.pixels.resize(std::size_t{out_w} * out_h * ch);
  for (std::uint32_t y = 0; y < out_h; ++y) {
    for (std::uint32_t x = 0; x < out_w; ++x) {
      const auto [sx, sy] = source_of(x, y);
      const std::uint8_t* from = &src.pixels[(std::size_t{sy} * src.width + sx) * ch];
      std::copy(from, from + ch, &out.pixels[(std::size_t{y} * out_w + x) * ch]);
    }
  }
  return out;
}

EditImage turn_quarters(const EditImage& img, int turns) {
  const std::uint32_t w = img.width;
  const std::uint32_t h = img.height;
  using P = std::pair<std::uint32_t, std::uint32_t>;
  switch (turns) {
    case 1:
      // Example: a 4×2 image turned once becomes 2×4, and output (0,0) takes source (0,1), the
      // bottom-left pixel.
      return remap(img, h, w, [&](std::uint32_t x, std::uint32_t y) { return P{y, h - 1 - x}; });
    case 2:
      return remap(img, w, h, [&](std::uint32_t x, std::uint32_t y) { return P{w - 1 - x, h - 1 - y}; });
    case 3:
      return remap(img, h, w, [&](std::uint32_t x, std::uint32_t y) { return P{w - 1 - y, x}; });
    default:
      // A count of 0, or any value outside 1..3, returns a copy of the input.
      return img;
  }
}

EditImage rotate_free(const EditImage& image, double degrees) {
  // Rotation always works in four channels, so the result is RGBA even for an RGB input.
  const EditImage source = to_rgba(image);
  EditImage out{source.width, source.height, 4, {}};
  const std::size_t row_bytes = std::size_t{source.width} * 4;
  out.pixels.resize(row_bytes * source.height);

  // Degrees to radians, multiplied by π/180.
  const double angle = degrees * 0.017453292519943295;
  RotateBandJob base;
  base.source = source.pixels.data();
  base.row_bytes = row_bytes;
  base.width = source.width;
  base.height = source.height;
  // The image turns about its centre and keeps its size. Corners rotated past the frame are cut
  // off, and uncovered areas repeat the clamped edge pixels.
  base.cx = static_cast<float>(source.width) * 0.5f;
  base.cy = static_cast<float>(source.height) * 0.5f;
  base.cos = static_cast<float>(std::cos(angle));
  base.sin = static_cast<float>(std::sin(angle));

  unsigned threads = std::thread::hardware_concurrency();
  threads = threads == 0 ? 1 : std::min(threads, kMaxRotationThreads);
  // Example: height 1000 with 8 threads gives bands of 125 rows. Height 5 with 8 threads gives
  // five 1-row bands.
  const std::uint32_t rows_per_band = std::max<std::uint32_t>(1, (source.height + threads - 1) / threads);
  {
    // Each jthread joins when the vector is destroyed at the end of this block, so out is complete
    // before it is returned. Bands write disjoint rows and only read the shared source.
    std::vector<std::jthread> bands;
    for (std::uint32_t first = 0; first < source.height; first += rows_per_band) {
      RotateBandJob job = base;
      const std::uint32_t rows = std::min(rows_per_band, source.height - first);
      job.first_row = first;
      job.band = out.pixels.data() + first * row_bytes;
      job.band_bytes = rows * row_bytes;
      bands.emplace_back([job] { rotate_band(job); });
    }
  }  // joined here
  return out;
}

// NaN, negatives and zero become 0; values at or above the uint32 maximum saturate to it.
std::uint32_t rounded_u32(double v) {
  const double r = std::round(v);
  if (!(r > 0)) return 0;
  if (r >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

EditImage crop(const EditImage& image, const CropRect& rect) {
  const std::uint32_t w = image.width;
  const std::uint32_t h = image.height;
  // A crop without a positive size, or an empty image, leaves the image unchanged.
  if (!(rect.width > 0 && rect.height > 0) || w == 0 || h == 0) return image;
  double x = rect.x;
  double y = rect.y;
  double cw = rect.width;
  double ch = rect.height;
  if (rect.percent) {
    x *= w / 100.0;
    cw *= w / 100.0;
    y *= h / 100.0;
    ch *= h / 100.0;
  } else if (cw <= 1 && ch <= 1) {
    x *= w;
    cw *= w;
    y *= h;
    ch *= h;
  }
  // The origin is clamped into the image, and the size to at least one pixel and at most what
  // remains. Example: x 3990 with width 100 on a 4000-wide image gives left 3990 and width 10.
  const std::uint32_t left = std::min(rounded_u32(x), w - 1);
  const std::uint32_t top = std::min(rounded_u32(y), h - 1);
  const std::uint32_t width = std::min(std::max<std::uint32_t>(rounded_u32(cw), 1), w - left);
  const std::uint32_t height = std::min(std::max<std::uint32_t>(rounded_u32(ch), 1), h - top);
  // A rectangle covering the whole frame returns the image as it is.
  if (width == w && height == h && left == 0 && top == 0) return image;

  EditImage out{width, height, image.channels, {}};
  const std::size_t out_row = std::size_t{width} * image.channels;
  out.pixels.resize(out_row * height);
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* from = &image.pixels[((std::size_t{top} + row) * w + left) * image.channels];
    std::copy(from, from + out_row, &out.pixels[row * out_row]);
  }
  return out;
}

}  // namespace

void rotate_band(const RotateBandJob& job) {
  // The row count comes from the band's byte size; a zero row width gives no rows instead of a
  // division by zero.
  const std::size_t rows = job.row_bytes == 0 ? 0 : job.band_bytes / job.row_bytes;
  const std::int64_t max_x = static_cast<std::int64_t>(job.width) - 1;
  const std::int64_t max_y = static_cast<std::int64_t>(job.height) - 1;
  auto at = [&](std::int64_t x, std::int64_t y, int c) {
    return static_cast<float>(job.source[static_cast<std::size_t>(y) * job.row_bytes + static_cast<std::size_t>(x) * 4 + c]);
  };
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint32_t y = job.first_row + static_cast<std::uint32_t>(r);
    std::uint8_t* out_row = job.band + r * job.row_bytes;
    for (std::uint32_t x = 0; x < job.width; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - job.cx;
      const float dy = static_cast<float>(y) + 0.5f - job.cy;
      // Inverse mapping: each output pixel centre is rotated back about the image centre to find
      // its source position, so every output pixel gets a value.
      const float sx = job.cos * dx + job.sin * dy + job.cx - 0.5f;
      const float sy = job.cos * dy - job.sin * dx + job.cy - 0.5f;
      const float fx0 = std::floor(sx);
      const float fy0 = std::floor(sy);
      const float fx = sx - fx0;
      const float fy = sy - fy0;
      const auto x0 = static_cast<std::int64_t>(fx0);
      const auto y0 = static_cast<std::int64_t>(fy0);
      // Neighbours are clamped to the edges, so samples beyond the source repeat edge pixels.
      const std::int64_t xa = std::clamp<std::int64_t>(x0, 0, max_x);
      const std::int64_t xb = std::clamp<std::int64_t>(x0 + 1, 0, max_x);
      const std::int64_t ya = std::clamp<std::int64_t>(y0, 0, max_y);
      const std::int64_t yb = std::clamp<std::int64_t>(y0 + 1, 0, max_y);
      for (int c = 0; c < 4; ++c) {
        const float top = at(xa, ya, c) + (at(xb, ya, c) - at(xa, ya, c)) * fx;
        const float bottom = at(xa, yb, c) + (at(xb, yb, c) - at(xa, yb, c)) * fx;
        // Bilinear blend of the four neighbours, rounded and clamped to a byte.
        const float value = std::round(top + (bottom - top) * fy);
        out_row[std::size_t{x} * 4 + c] = static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
      }
    }
  }
}

EditImage apply_crop_geometry(const EditImage& image, const DevelopAdjustments& adjustments) {
  // The order matters: flips apply to the turned image, and the crop rectangle is read against the
  // turned, flipped and rotated frame.
  EditImage out = turn_quarters(image, quarter_turns(adjustments));
  if (is_true(adjustments, "flipHorizontal")) {
    out = remap(out, out.width, out.height,
                [w = out.width](std::uint32_t x, std::uint32_t y) { return std::pair{w - 1 - x, y}; });
  }
  if (is_true(adjustments, "flipVertical")) {
    out = remap(out, out.width, out.height,
                [h = out.height](std::uint32_t x, std::uint32_t y) { return std::pair{x, h - 1 - y}; });
  }
  // An empty image skips the rotation.
  if (auto degrees = acting_rotation(adjustments); degrees && out.width != 0 && out.height != 0) {
    out = rotate_free(out, *degrees);
  }
  if (auto rect = read_crop(adjustments)) out = crop(out, *rect);
  return out;
}

bool has_crop_or_rotation(const DevelopAdjustments& adjustments) {
  if (acting_rotation(adjustments)) return true;
  const json* crop = member(adjustments, "crop");
  // A crop counts only as an object with a numeric height member.
  if (!crop || crop->is_null()) return false;
  const json* height = member(*crop, "height");
  if (!height || !height->is_number()) return false;
  auto rect = read_crop(adjustments);
  if (!rect) return false;
  if (rect->width <= 0 || rect->height <= 0) return false;
  // Fractional rectangles are scaled to percentages so that one set of limits serves both. Pixel
  // sizes above 1 count as a crop at once.
  if (!rect->percent) {
    if (rect->width > 1 || rect->height > 1) return true;
    rect->x *= 100;
    rect->y *= 100;
    rect->width *= 100;
    rect->height *= 100;
  }
  // A rectangle within about half a percent of the full frame counts as no crop: width 99.6 is
  // none, width 99.4 is a crop.
  return rect->width < 99.5 || rect->height < 99.5 || rect->x > 0.51 || rect->y > 0.51;
}

}  // namespace lumvane::manual_edit
