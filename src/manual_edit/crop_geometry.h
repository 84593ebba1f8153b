// The frame of an edited photo, from the geometry keys of its develop
// settings: quarter turns ("orientationSteps"), flips, a free rotation about
// the centre ("rotation", degrees) and a crop rectangle ("crop"), applied in
// that order to a developed image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "manual_edit/develop_settings.h"
#include "manual_edit/edit_image.h"

namespace lumvane::manual_edit {

// A new image framed by the settings. Geometry values of the wrong JSON type,
// zero-sized crops and a rotation below 0.01 degrees (or not finite) are
// skipped. A free rotation keeps the frame's size, repeats the edge pixels
// into the uncovered corners and makes the result RGBA; it runs on up to 8
// threads, all joined before the call returns. Never fails.
EditImage apply_crop_geometry(const EditImage& image, const DevelopAdjustments& adjustments);

// Whether the settings change the frame: a rotation that acts, any pixel
// crop, or a percentage (or fraction) crop that leaves out more than a
// sliver (below 99.5 % wide or high, or starting past 0.51 %).
bool has_crop_or_rotation(const DevelopAdjustments& adjustments);

// One run of whole output rows of a free rotation.
struct RotateBandJob {
  std::uint8_t* band = nullptr;  // the output rows, RGBA
  std::size_t band_bytes = 0;
  const std::uint8_t* source = nullptr;  // RGBA, width x height
  std::size_t row_bytes = 0;             // width x 4
  std::uint32_t first_row = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float cx = 0;
  float cy = 0;
  float cos = 0;
  float sin = 0;
};

// Fills the band's rows by the bilinear rule of the free rotation; reads only
// the source and writes only the band.
void rotate_band(const RotateBandJob& job);

}  // namespace lumvane::manual_edit
