/*
 * Develops an 8-bit RGB image on the CPU in one pass per pixel. read_tone_values first turns the
 * adjustment JSON into scaled floats. Each pixel then goes through exposure gain and brightness,
 * contrast around mid-grey, and highlight and shadow gain weighted by luma. It continues through
 * the whites and blacks remap, temperature and tint shifts, and saturation around luma, then is
 * rounded back to a byte. Each stage clamps to 0..1, so extreme sliders saturate the result
 * instead of wrapping it.
 */
#include "manual_edit/cpu_develop.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace lumvane::manual_edit {
namespace {

using nlohmann::json;

// A number converted through double to float, then divided in float.
float scaled(const json& adjustments, const char* key, float divisor) {
  auto it = adjustments.find(key);
  // Absent keys and non-numeric values, including numeric strings, read as 0, which leaves that
  // slider without effect.
  if (it == adjustments.end() || !it->is_number()) return 0.0f;
  return static_cast<float>(it->get<double>()) / divisor;
}

bool section_off(const json& adjustments, const char* section) {
  auto visibility = adjustments.find("sectionVisibility");
  if (visibility == adjustments.end() || !visibility->is_object()) return false;
  auto entry = visibility->find(section);
  // Only an explicit boolean false hides a section; a missing entry or a non-boolean value leaves
  // it shown.
  return entry != visibility->end() && entry->is_boolean() && !entry->get<bool>();
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float smoothstep(float x) { return x * x * (3.0f - 2.0f * x); }

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f)); }

}  // namespace

ToneValues read_tone_values(const DevelopAdjustments& adjustments) {
  ToneValues t;
  if (!adjustments.is_object()) return t;
  if (!section_off(adjustments, "basic")) {
    t.exposure = scaled(adjustments, "exposure", 1.0f);
    t.brightness = scaled(adjustments, "brightness", 0.8f);
    t.contrast = scaled(adjustments, "contrast", 100.0f);
    t.highlights = scaled(adjustments, "highlights", 120.0f);
    t.shadows = scaled(adjustments, "shadows", 120.0f);
    t.whites = scaled(adjustments, "whites", 30.0f);
    t.blacks = scaled(adjustments, "blacks", 40.0f);
  }
  if (!section_off(adjustments, "color")) {
    t.saturation = scaled(adjustments, "saturation", 100.0f);
    t.temperature = scaled(adjustments, "temperature", 25.0f);
    t.tint = scaled(adjustments, "tint", 100.0f);
  }
  return t;
}

thumbnails::RgbImage cpu_develop(const thumbnails::RgbImage& image, const DevelopAdjustments& adjustments) {
  const ToneValues t = read_tone_values(adjustments);
  // Exposure is in stops: 1 doubles each value before clamping, -1 halves it.
  const float gain = std::exp2(t.exposure);
  // Example: whites 30 reads as 1.0, giving a white point of 0.75, and blacks 40 reads as 1.0,
  // giving a black point of 0.25. The range of 0.5 then stretches 0.25..0.75 to 0..1. The 0.0001
  // floor guards the division when both points reach 0.5.
  const float white_point = std::clamp(1.0f - t.whites / 4.0f, 0.5f, 1.0f);
  const float black_point = std::clamp(t.blacks / 4.0f, 0.0f, 0.5f);
  const float range = std::max(white_point - black_point, 0.0001f);

  thumbnails::RgbImage out{image.width, image.height, {}};
  const std::size_t n = std::size_t{image.width} * image.height;
  out.pixels.resize(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    float c[3];
    for (int k = 0; k < 3; ++k) {
      float v = image.pixels[i * 3 + k] / 255.0f;
      v = clamp01(v * gain + t.brightness);
      c[k] = clamp01((v - 0.5f) * (1.0f + t.contrast) + 0.5f);
    }
    const float luma = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    // hi weights luma above 0.4, rising to 1 at luma 1. lo weights luma below 0.5, falling from 1
    // at luma 0. Between 0.4 and 0.5 both act.
    const float hi = smoothstep(clamp01((luma - 0.4f) / 0.6f));
    const float lo = 1.0f - smoothstep(clamp01(2.0f * luma));
    const float tone = 1.0f + t.highlights * hi + t.shadows * lo;
    for (float& v : c) v = clamp01((clamp01(v * tone) - black_point) / range);

    // Positive temperature raises red and lowers blue. Positive tint lowers red and blue and
    // raises green.
    c[0] = clamp01(c[0] + 0.15f * t.temperature - 0.05f * t.tint);
    c[2] = clamp01(c[2] - 0.15f * t.temperature - 0.05f * t.tint);
    c[1] = clamp01(c[1] + 0.1f * t.tint);

    const float y = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    // Saturation scales each channel's distance from the luma: a slider of -100 gives factor 0, a
    // grey pixel.
    for (int k = 0; k < 3; ++k) out.pixels[i * 3 + k] = to_byte(clamp01(y + (c[k] - y) * (1.0f + t.saturation)));
  }
  return out;
}

}  // namespace lumvane::manual_edit
