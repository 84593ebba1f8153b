/*
 * Turns the develop settings JSON into the global adjustment record, dividing each slider value by
 * a fixed divisor to reach shader units. A small lookup layer (member, number, is_true) returns
 * fixed defaults for missing keys, wrong types and non-objects. Each section (basic, color,
 * details, effects, curves) is read only when sectionVisibility does not turn it off. A hidden
 * section keeps zero or the same defaults its reader would have produced. The two AgX colour
 * matrices are derived once from four sets of primaries and copied into every record.
 */
#include "manual_edit/gpu/adjustments_from_json.h"

#include <cmath>
#include <string_view>

namespace lumvane::manual_edit::gpu {
namespace {

using nlohmann::json;

// A shared object without keys, so a non-object `settings` is read like an empty one.
const json& empty_object() {
  static const json empty = json::object();
  return empty;
}

// Returns a static null for non-objects and missing keys. Callers can chain lookups such as
// member(member(s, "a"), "b") without checks.
const json& member(const json& object, std::string_view key) {
  static const json missing;
  if (!object.is_object()) return missing;
  auto it = object.find(key);
  return it == object.end() ? missing : *it;
}

// A JSON number through double to float, then divided in float; anything
// else gives the default, divided the same way.
float number(const json& object, std::string_view key, float divisor, float fallback) {
  const json& value = member(object, key);
  const float v = value.is_number() ? static_cast<float>(value.get<double>()) : fallback;
  return v / divisor;
}

// Only a JSON true gives 1. The strings "true" and 1 give 0.
std::uint32_t is_true(const json& object, std::string_view key) {
  const json& value = member(object, key);
  return value.is_boolean() && value.get<bool>() ? 1u : 0u;
}

// Only an explicit false hides a section. A missing, null or non-boolean entry, or no
// sectionVisibility at all, leaves it on.
bool section_on(const json& settings, std::string_view section) {
  const json& value = member(member(settings, "sectionVisibility"), section);
  return !(value.is_boolean() && !value.get<bool>());
}

// The two-point identity, count 2.
std::pair<Curve, std::uint32_t> identity_curve() {
  Curve curve{};
  // Point 0 stays (0, 0), so with count 2 the curve runs from (0, 0) to (255, 255).
  curve[1] = Point{255, 255, 0, 0};
  return {curve, 2};
}

// There are three outcomes. With no curves object or no such channel, the result is the identity
// with count 2. A channel that is not an array gives all zeros with count 0. An array gives its
// parsed points with count min(size, 16).
std::pair<Curve, std::uint32_t> read_curve(const json& curves, std::string_view channel) {
  if (!curves.is_object() || !curves.contains(channel)) return identity_curve();
  const json& points = curves.at(channel);
  if (!points.is_array()) return {Curve{}, 0};
  // The shader reads at most 16 points, so the count never says more.
  const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(points.size(), 16));
  return {parse_curve_points(points), count};
}

void read_basic(const json& s, GlobalAdjustments& g) {
  g.exposure = number(s, "exposure", 1, 0);
  // Brightness is divided by 0.8, which scales it up: 40 becomes 50.
  g.brightness = number(s, "brightness", 0.8f, 0);
  g.contrast = number(s, "contrast", 100, 0);
  g.highlights = number(s, "highlights", 120, 0);
  g.shadows = number(s, "shadows", 120, 0);
  g.whites = number(s, "whites", 30, 0);
  g.blacks = number(s, "blacks", 40, 0);
}

void read_color(const json& s, GlobalAdjustments& g) {
  g.saturation = number(s, "saturation", 100, 0);
  // Temperature 50 becomes 2. Hue is taken as is (divisor 1).
  g.temperature = number(s, "temperature", 25, 0);
  g.tint = number(s, "tint", 100, 0);
  g.vibrance = number(s, "vibrance", 100, 0);
  g.hue = number(s, "hue", 1, 0);
  const json& grading = member(s, "colorGrading");
  g.color_grading_shadows = parse_color_grade(member(grading, "shadows"));
  g.color_grading_midtones = parse_color_grade(member(grading, "midtones"));
  g.color_grading_highlights = parse_color_grade(member(grading, "highlights"));
  g.color_grading_global = parse_color_grade(member(grading, "global"));
  g.color_grading_blending = number(grading, "blending", 100, 50);
  // Balance has divisor 200, so 100 becomes 0.5.
  g.color_grading_balance = number(grading, "balance", 200, 0);
  const json& calibration = member(s, "colorCalibration");
  // Hues and the shadows tint are divided by 400, saturations by 120, and the pad is 0.
  g.color_calibration = ColorCalibrationSettings{
      number(calibration, "shadowsTint", 400, 0),   number(calibration, "redHue", 400, 0),
      number(calibration, "redSaturation", 120, 0), number(calibration, "greenHue", 400, 0),
      number(calibration, "greenSaturation", 120, 0), number(calibration, "blueHue", 400, 0),
      number(calibration, "blueSaturation", 120, 0), 0};
  g.hsl = parse_hsl_bands(member(s, "hsl"));
}

void read_details(const json& s, GlobalAdjustments& g) {
  g.sharpness = number(s, "sharpness", 50, 0);
  // The fallback 15 / 100 = 0.15 matches the value adjustments_from_json sets when the details
  // section is hidden.
  g.sharpness_threshold = number(s, "sharpnessThreshold", 100, 15);
  g.luma_noise_reduction = number(s, "lumaNoiseReduction", 100, 0);
  g.color_noise_reduction = number(s, "colorNoiseReduction", 100, 0);
  g.clarity = number(s, "clarity", 125, 0);
  g.dehaze = number(s, "dehaze", 750, 0);
  g.structure = number(s, "structure", 125, 0);
  g.centre = number(s, "centré", 250, 0);
  g.chromatic_aberration_red_cyan = number(s, "chromaticAberrationRedCyan", 10000, 0);
  g.chromatic_aberration_blue_yellow = number(s, "chromaticAberrationBlueYellow", 10000, 0);
}

// `has_lut` stays 0: the program loads no look-up table (the file a setting
// names arrives with the photo and is never opened), and the placeholder
// texel would blend every pixel toward black.
void read_effects(const json& s, GlobalAdjustments& g) {
  g.vignette_amount = number(s, "vignetteAmount", 100, 0);
  // The fallbacks give 0.5, 0.5, 0.5 (25 / 50), 0.5 and 1.0. These match the values set when the
  // effects section is hidden.
  g.vignette_midpoint = number(s, "vignetteMidpoint", 100, 50);
  g.vignette_roundness = number(s, "vignetteRoundness", 100, 0);
  g.vignette_feather = number(s, "vignetteFeather", 100, 50);
  g.grain_amount = number(s, "grainAmount", 200, 0);
  g.grain_size = number(s, "grainSize", 50, 25);
  g.grain_roughness = number(s, "grainRoughness", 100, 50);
  g.glow_amount = number(s, "glowAmount", 100, 0);
  g.halation_amount = number(s, "halationAmount", 100, 0);
  g.flare_amount = number(s, "flareAmount", 100, 0);
  g.lut_intensity = number(s, "lutIntensity", 100, 100);
  g.lut_is_scene_referred = is_true(s, "lutIsSceneReferred");
  g.has_lut = 0;
}

void read_curves(const json& s, GlobalAdjustments& g) {
  const json& curves = member(s, "curves");
  std::tie(g.luma_curve, g.luma_curve_count) = read_curve(curves, "luma");
  std::tie(g.red_curve, g.red_curve_count) = read_curve(curves, "red");
  std::tie(g.green_curve, g.green_curve_count) = read_curve(curves, "green");
  std::tie(g.blue_curve, g.blue_curve_count) = read_curve(curves, "blue");
}

// Ordinary row-major product: out[r][c] is row r of a dotted with column c of b.
Mat3 multiply(const Mat3& a, const Mat3& b) {
  Mat3 out{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      float sum = 0;
      for (int k = 0; k < 3; ++k) sum += a[r][k] * b[k][c];
      out[r][c] = sum;
    }
  }
  return out;
}

// By cofactors; a singular matrix gives zeros.
Mat3 inverse(const Mat3& m) {
  Mat3 cof{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // Cyclic indices give each cofactor with its sign already included. For the identity matrix,
      // cof is the identity and det is 1.
      const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      cof[r][c] = m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
    }
  }
  const float det = m[0][0] * cof[0][0] + m[0][1] * cof[0][1] + m[0][2] * cof[0][2];
  Mat3 out{};
  // Only an exact zero determinant takes this path. A nearly singular matrix still divides.
  if (det == 0) return out;
  for (int r = 0; r < 3; ++r) {
    // The adjugate is the transpose of the cofactors, hence cof[c][r].
    for (int c = 0; c < 3; ++c) out[r][c] = cof[c][r] / det;
  }
  return out;
}

// Row-major Mat3 to the column layout: m[r][c] goes to slot c * 4 + r, and the pad slots keep
// their zero from `m{}`.
Mat3Columns to_columns(const Mat3& m) {
  Mat3Columns out;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out.set(r, c, m[r][c]);
  }
  return out;
}

// Each primaries set becomes an RGB-to-XYZ matrix; n converts XYZ back into the space of m2020. a,
// b and c take inset, m709 and outset RGB into that space. The pair returned is a·b and then
// b⁻¹·c⁻¹.
std::pair<Mat3Columns, Mat3Columns> compute_agx_matrices() {
  const Mat3 m709 = rgb_to_xyz_from_primaries({{{0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f}}});
  const Mat3 m2020 = rgb_to_xyz_from_primaries({{{0.708f, 0.292f}, {0.170f, 0.797f}, {0.131f, 0.046f}}});
  const Mat3 inset = rgb_to_xyz_from_primaries(
      {{{0.59228396f, 0.31278706f}, {0.21424404f, 0.67811966f}, {0.14268929f, 0.09768866f}}});
  const Mat3 outset = rgb_to_xyz_from_primaries(
      {{{0.5930561f, 0.30275872f}, {0.20755228f, 0.67384326f}, {0.1393238f, 0.05896443f}}});
  const Mat3 n = inverse(m2020);
  const Mat3 a = multiply(n, inset);
  const Mat3 b = multiply(n, m709);
  const Mat3 c = multiply(n, outset);
  return {to_columns(multiply(a, b)), to_columns(multiply(inverse(b), inverse(c)))};
}

}  // namespace

// Band order is fixed; index i of the result is kBands[i]. A missing band reads as zeros.
HslBands parse_hsl_bands(const json& hsl) {
  static constexpr const char* kBands[8] = {"reds", "oranges", "yellows", "greens",
                                            "aquas", "blues",   "purples", "magentas"};
  HslBands bands{};
  if (!hsl.is_object()) return bands;
  for (int i = 0; i < 8; ++i) {
    const json& band = member(hsl, kBands[i]);
    // Hue is multiplied by 0.3, so 100 becomes 30. Saturation and luminance are divided by 100.
    bands[i] = HslColor{number(band, "hue", 1, 0) * 0.3f, number(band, "saturation", 100, 0),
                        number(band, "luminance", 100, 0), 0};
  }
  return bands;
}

Curve parse_curve_points(const json& points) {
  Curve curve{};
  if (!points.is_array()) return curve;
  // Stops at 16 points or the end of the array, whichever comes first. Points that are not objects
  // read as missing and stay zero.
  for (std::size_t k = 0; k < points.size() && k < curve.size(); ++k) {
    const json& x = member(points[k], "x");
    const json& y = member(points[k], "y");
    if (x.is_number() && y.is_number()) {
      curve[k] = Point{static_cast<float>(x.get<double>()), static_cast<float>(y.get<double>()), 0, 0};
    }
  }
  return curve;
}

ColorGradeSettings parse_color_grade(const json& wheel) {
  // A non-object that is not null also gives zeros, since every lookup falls back to 0.
  if (wheel.is_null()) return {};
  return ColorGradeSettings{number(wheel, "hue", 1, 0), number(wheel, "saturation", 500, 0),
                            number(wheel, "luminance", 500, 0), 0};
}

Mat3 rgb_to_xyz_from_primaries(const std::array<Chromaticity, 3>& primaries) {
  Mat3 p{};
  for (int i = 0; i < 3; ++i) {
    // Each column is the primary's xyY with Y = 1: (x / y, 1, (1 - x - y) / y). A y below 1e-6
    // leaves that column zero instead of dividing.
    const auto [x, y] = primaries[i];
    if (y < 1e-6f) continue;
    p[0][i] = x / y;
    p[1][i] = 1;
    p[2][i] = (1 - x - y) / y;
  }
  const float white[3] = {0.95045596f, 1.0f, 1.0890577f};
  const Mat3 inv = inverse(p);
  Mat3 out{};
  for (int i = 0; i < 3; ++i) {
    // s is entry i of p⁻¹·white. Scaling column i by s makes the columns sum to `white`, so RGB
    // (1, 1, 1) maps to that white. A singular p gives s = 0 and an all-zero matrix.
    const float s = inv[i][0] * white[0] + inv[i][1] * white[1] + inv[i][2] * white[2];
    for (int r = 0; r < 3; ++r) out[r][i] = p[r][i] * s;
  }
  return out;
}

const std::pair<Mat3Columns, Mat3Columns>& agx_matrices() {
  // A function-local static: C++ initialises it once, even under concurrent first calls.
  static const std::pair<Mat3Columns, Mat3Columns> matrices = compute_agx_matrices();
  return matrices;
}

GlobalAdjustments adjustments_from_json(const json& settings, bool is_raw) {
  // Every lookup below goes through `s`, so a non-object `settings` gives the same record as {}.
  const json& s = settings.is_object() ? settings : empty_object();
  GlobalAdjustments g;
  if (section_on(s, "basic")) read_basic(s, g);
  if (section_on(s, "color")) {
    read_color(s, g);
  } else {
    g.color_grading_blending = 0.5f;
  }
  if (section_on(s, "details")) {
    read_details(s, g);
  } else {
    g.sharpness_threshold = 0.15f;
  }
  if (section_on(s, "effects")) {
    read_effects(s, g);
  } else {
    g.vignette_midpoint = 0.5f;
    g.vignette_feather = 0.5f;
    g.grain_size = 0.5f;
    g.grain_roughness = 0.5f;
    g.lut_intensity = 1.0f;
  }
  // A hidden curves section leaves all four curves zero with count 0. An absent "curves" key gives
  // identity curves with count 2.
  if (section_on(s, "curves")) read_curves(s, g);
  // These fields are read whatever the section visibility.
  g.show_clipping = is_true(s, "showClipping");
  g.is_raw_image = is_raw ? 1 : 0;
  const json& mapper = member(s, "toneMapper");
  // Only the exact string "agx" selects mode 1. Any other value or type gives 0.
  g.tonemapper_mode = mapper.is_string() && mapper.get<std::string>() == "agx" ? 1 : 0;
  // Filled whatever the mode, so the record is the same apart from tonemapper_mode.
  std::tie(g.agx_pipe_to_rendering_matrix, g.agx_rendering_to_pipe_matrix) = agx_matrices();
  return g;
}

AllAdjustments develop_record(const json& settings, bool is_raw) {
  AllAdjustments record;
  record.global = adjustments_from_json(settings, is_raw);
  // The per-mask entries, mask_count and the tile offsets keep their zero defaults. run_tile sets
  // the offsets per tile.
  record.mask_atlas_cols = 1;
  return record;
}

}  // namespace lumvane::manual_edit::gpu
