/*
 * Builds the default develop record from a table of slider defaults, nested curve, colour-grading
 * and HSL objects and the geometry keys. It also completes a stored record by laying it over those
 * defaults. The merge replaces top-level keys whole, except "hsl", "curves" and "colorGrading",
 * which merge one level down; within "colorGrading" the four wheels merge one level more. Keys
 * unknown to the defaults are added as they are, because operator[] creates them.
 */
#include "manual_edit/develop_settings.h"

#include <array>
#include <string_view>

namespace lumvane::manual_edit {
namespace {

using nlohmann::json;

struct SliderDefault {
  const char* key;
  double value;
};

// "centré" ends in U+00E9, written as its UTF-8 bytes.
constexpr std::array<SliderDefault, 32> kSliders = {{
    {"brightness", 0.0},
    {"exposure", 0.0},
    {"contrast", 0.0},
    {"highlights", 0.0},
    {"shadows", 0.0},
    {"whites", 0.0},
    {"blacks", 0.0},
    {"temperature", 0.0},
    {"tint", 0.0},
    {"vibrance", 0.0},
    {"saturation", 0.0},
    {"hue", 0.0},
    {"sharpness", 0.0},
    {"sharpnessThreshold", 15.0},
    {"clarity", 0.0},
    {"dehaze", 0.0},
    {"structure", 0.0},
    {"centr\xC3\xA9", 0.0},
    {"lumaNoiseReduction", 0.0},
    {"colorNoiseReduction", 0.0},
    {"chromaticAberrationRedCyan", 0.0},
    {"chromaticAberrationBlueYellow", 0.0},
    {"glowAmount", 0.0},
    {"halationAmount", 0.0},
    {"flareAmount", 0.0},
    {"vignetteAmount", 0.0},
    {"vignetteMidpoint", 50.0},
    {"vignetteRoundness", 0.0},
    {"vignetteFeather", 50.0},
    {"grainAmount", 0.0},
    {"grainSize", 25.0},
    {"grainRoughness", 50.0},
}};

json hue_saturation_luminance() { return json{{"hue", 0.0}, {"saturation", 0.0}, {"luminance", 0.0}}; }

// An identity curve: the two end points (0,0) and (255,255).
json straight_curve() { return json::array({json{{"x", 0.0}, {"y", 0.0}}, json{{"x", 255.0}, {"y", 255.0}}}); }

// "shadows" and "highlights" are also slider names, but this test is consulted only inside
// "colorGrading".
bool is_wheel(std::string_view key) {
  return key == "shadows" || key == "midtones" || key == "highlights" || key == "global";
}

bool merges_one_level_down(std::string_view key) {
  return key == "hsl" || key == "curves" || key == "colorGrading";
}

}  // namespace

DevelopAdjustments default_adjustments() {
  json d = json::object();
  for (const SliderDefault& s : kSliders) d[s.key] = s.value;
  d["toneMapper"] = "basic";

  json curves = json::object();
  for (const char* channel : {"luma", "red", "green", "blue"}) curves[channel] = straight_curve();
  d["curves"] = std::move(curves);

  json grading = json::object();
  for (const char* wheel : {"shadows", "midtones", "highlights", "global"}) grading[wheel] = hue_saturation_luminance();
  grading["blending"] = 50.0;
  grading["balance"] = 0.0;
  d["colorGrading"] = std::move(grading);

  json hsl = json::object();
  for (const char* band : {"reds", "oranges", "yellows", "greens", "aquas", "blues", "purples", "magentas"})
    hsl[band] = hue_saturation_luminance();
  d["hsl"] = std::move(hsl);

  d["aspectRatio"] = nullptr;
  d["crop"] = nullptr;
  d["rotation"] = 0.0;
  d["flipHorizontal"] = false;
  d["flipVertical"] = false;
  // An integer literal, so this is the one integer number in the defaults.
  d["orientationSteps"] = 0;
  return d;
}

DevelopAdjustments merge_adjustments_over_defaults(const json& value) {
  json d = default_adjustments();
  if (!value.is_object()) return d;
  for (const auto& [key, stored] : value.items()) {
    // Creates a null entry for a key the defaults lack, so unknown keys are carried through.
    json& current = d[key];
    // If either side is not an object, the stored value replaces the default whole; "hsl": null,
    // for example, gives a null "hsl".
    if (!merges_one_level_down(key) || !stored.is_object() || !current.is_object()) {
      current = stored;
      continue;
    }
    for (const auto& [sub_key, sub_value] : stored.items()) {
      json& sub_current = current[sub_key];
      // Example: {"colorGrading":{"shadows":{"hue":30}}} sets only the shadows hue and keeps its
      // saturation and luminance at 0; "blending" or "balance" would be replaced whole.
      if (key == "colorGrading" && is_wheel(sub_key) && sub_value.is_object() && sub_current.is_object()) {
        for (const auto& [wheel_key, wheel_value] : sub_value.items()) sub_current[wheel_key] = wheel_value;
      } else {
        sub_current = sub_value;
      }
    }
  }
  return d;
}

}  // namespace lumvane::manual_edit
