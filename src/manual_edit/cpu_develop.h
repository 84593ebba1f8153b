// The CPU tone adjustment used when the GPU cannot develop: exposure,
// brightness, contrast, highlights, shadows, whites, blacks, temperature,
// tint and saturation only. Pure functions; any thread may call them.
#pragma once

#include "manual_edit/develop_settings.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::manual_edit {

// The scalar sliders as the develop reads them: the JSON number as a 32-bit
// float divided by its scale (exposure in stops as stored); missing or
// non-numeric keys give 0. "sectionVisibility" with "basic" false zeroes
// exposure to blacks, with "color" false saturation, temperature and tint.
struct ToneValues {
  float exposure = 0;
  float brightness = 0;   // / 0.8
  float contrast = 0;     // / 100
  float highlights = 0;   // / 120
  float shadows = 0;      // / 120
  float whites = 0;       // / 30
  float blacks = 0;       // / 40
  float saturation = 0;   // / 100
  float temperature = 0;  // / 25
  float tint = 0;         // / 100
};

ToneValues read_tone_values(const DevelopAdjustments& adjustments);

// A new RGB image of the input's size; every other setting is ignored.
thumbnails::RgbImage cpu_develop(const thumbnails::RgbImage& image, const DevelopAdjustments& adjustments);

}  // namespace lumvane::manual_edit
