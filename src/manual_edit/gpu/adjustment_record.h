// The fixed-layout adjustment record the image-processing shader reads from
// its storage buffer (std430): the global part built from the develop
// settings, 32 per-mask entries that stay zero, and the tile fields the
// passes write. Every padding field is 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lumvane::manual_edit::gpu {

// One curve point. The two pad floats bring it to 16 bytes, so a 16-point Curve is 256 bytes. That
// is the gap between luma_curve at 528 and red_curve at 784 in the asserts below.
struct Point {
  float x = 0;  // input level 0..255
  float y = 0;  // output level 0..255
  float pad1 = 0;
  float pad2 = 0;
};

// One HSL band of 16 bytes. Eight bands span 400..528 in GlobalAdjustments.
struct HslColor {
  float hue = 0;
  float saturation = 0;
  float luminance = 0;
  float pad = 0;
};

// One colour-grading wheel of 16 bytes. The four wheels span 288..352 in GlobalAdjustments.
struct ColorGradeSettings {
  float hue = 0;  // degrees
  float saturation = 0;
  float luminance = 0;
  float pad = 0;
};

// Seven values plus one pad float make 32 bytes, from 368 to 400.
struct ColorCalibrationSettings {
  float shadows_tint = 0;
  float red_hue = 0;
  float red_saturation = 0;
  float green_hue = 0;
  float green_saturation = 0;
  float blue_hue = 0;
  float blue_saturation = 0;
  float pad1 = 0;
};

// Three columns of three floats, each followed by a padding float.
struct Mat3Columns {
  std::array<float, 12> m{};
  // Column-major, with a stride of four floats per column. For example, at(1, 2) reads m[2 * 4 +
  // 1] = m[9], and m[3], m[7] and m[11] are never addressed.
  float at(int row, int column) const { return m[column * 4 + row]; }
  void set(int row, int column, float v) { m[column * 4 + row] = v; }
};

// A fixed array that passes to the shared shader text as GLSL passes an
// array argument: it converts to a pointer to its first element.
template <class T, std::size_t N>
struct ShaderArray : std::array<T, N> {
  // The conversion lets a Curve or HslBands go wherever a `const T*` is expected, without calling
  // data().
  operator const T*() const { return this->data(); }
};

using Curve = ShaderArray<Point, 16>;
using HslBands = ShaderArray<HslColor, 8>;

// The global part, 1600 bytes, filled by adjustments_from_json. Fields are grouped so that each
// 16-byte-aligned member, such as the matrices and wheels, lands where the static_asserts put it.
struct GlobalAdjustments {
  float exposure = 0;
  float brightness = 0;
  float contrast = 0;
  float highlights = 0;
  float shadows = 0;
  float whites = 0;
  float blacks = 0;
  float saturation = 0;
  float temperature = 0;
  float tint = 0;
  float vibrance = 0;
  float hue = 0;
  // Brings `sharpness` to offset 60 after the twelve floats from exposure to hue.
  float pad_color[3] = {};
  float sharpness = 0;
  float luma_noise_reduction = 0;
  float color_noise_reduction = 0;
  float clarity = 0;
  float dehaze = 0;
  float structure = 0;
  float centre = 0;
  float vignette_amount = 0;
  float vignette_midpoint = 0;
  float vignette_roundness = 0;
  float vignette_feather = 0;
  float grain_amount = 0;
  float grain_size = 0;
  float grain_roughness = 0;
  float chromatic_aberration_red_cyan = 0;
  float chromatic_aberration_blue_yellow = 0;
  // Counted from the start: 31 floats of four bytes put this at 124.
  std::uint32_t show_clipping = 0;
  std::uint32_t is_raw_image = 0;
  float pad_ca1 = 0;
  std::uint32_t has_lut = 0;
  float lut_intensity = 0;
  std::uint32_t tonemapper_mode = 0;  // 0 basic, 1 AgX
  std::uint32_t lut_is_scene_referred = 0;
  // Six floats fill 152..176, so the first matrix starts 16-byte aligned at 176.
  float pad_lut_agx[6] = {};
  Mat3Columns agx_pipe_to_rendering_matrix;
  Mat3Columns agx_rendering_to_pipe_matrix;
  // The second matrix ends at 272; these four floats move the wheels to 288.
  float pad_cg[4] = {};
  ColorGradeSettings color_grading_shadows;
  ColorGradeSettings color_grading_midtones;
  ColorGradeSettings color_grading_highlights;
  ColorGradeSettings color_grading_global;
  float color_grading_blending = 0;
  float color_grading_balance = 0;
  float pad2 = 0;
  float pad3 = 0;
  ColorCalibrationSettings color_calibration;
  HslBands hsl{};
  Curve luma_curve{};
  Curve red_curve{};
  Curve green_curve{};
  Curve blue_curve{};
  std::uint32_t luma_curve_count = 0;
  std::uint32_t red_curve_count = 0;
  std::uint32_t green_curve_count = 0;
  std::uint32_t blue_curve_count = 0;
  // The counts fill 1552..1568 and this pad fills 1568..1584, leaving glow_amount at 1584 and
  // sharpness_threshold as the last float at 1596.
  float pad_end[4] = {};
  float glow_amount = 0;
  float halation_amount = 0;
  float flare_amount = 0;
  float sharpness_threshold = 0;
};

// One mask's settings, 1360 bytes. It has no matrices, tone-mapper or LUT fields, so its offsets
// differ from GlobalAdjustments: the 22 leading floats plus two pad floats put the wheels at 96.
struct MaskAdjustments {
  float exposure = 0;
  float brightness = 0;
  float contrast = 0;
  float highlights = 0;
  float shadows = 0;
  float whites = 0;
  float blacks = 0;
  float saturation = 0;
  float temperature = 0;
  float tint = 0;
  float vibrance = 0;
  float sharpness = 0;
  float luma_noise_reduction = 0;
  float color_noise_reduction = 0;
  float clarity = 0;
  float dehaze = 0;
  float structure = 0;
  float glow_amount = 0;
  float halation_amount = 0;
  float flare_amount = 0;
  float sharpness_threshold = 0;
  float hue = 0;
  float pad_cg[2] = {};
  ColorGradeSettings color_grading_shadows;
  ColorGradeSettings color_grading_midtones;
  ColorGradeSettings color_grading_highlights;
  ColorGradeSettings color_grading_global;
  float color_grading_blending = 0;
  float color_grading_balance = 0;
  float pad5 = 0;
  float pad6 = 0;
  // A plain std::array here, while the global record uses HslBands. Both are 128 bytes, from 176
  // to 304.
  std::array<HslColor, 8> hsl{};
  Curve luma_curve{};
  Curve red_curve{};
  Curve green_curve{};
  Curve blue_curve{};
  std::uint32_t luma_curve_count = 0;
  std::uint32_t red_curve_count = 0;
  std::uint32_t green_curve_count = 0;
  std::uint32_t blue_curve_count = 0;
  float pad_end[4] = {};
};

// The per-mask array always has this many entries, whatever mask_count says.
inline constexpr std::size_t kMaxMasks = 32;

// The whole buffer: the global part, then 32 mask entries at 1600 + 32 * 1360 = 45120, then four
// uint32 fields ending at 45136.
struct AllAdjustments {
  GlobalAdjustments global;
  std::array<MaskAdjustments, kMaxMasks> mask_adjustments{};
  std::uint32_t mask_count = 0;
  std::uint32_t tile_offset_x = 0;
  std::uint32_t tile_offset_y = 0;
  // develop_record sets this to 1 and leaves mask_count at 0.
  std::uint32_t mask_atlas_cols = 0;
};

// The shader's layout, byte for byte.
static_assert(offsetof(GlobalAdjustments, show_clipping) == 124);
static_assert(offsetof(GlobalAdjustments, has_lut) == 136);
static_assert(offsetof(GlobalAdjustments, agx_pipe_to_rendering_matrix) == 176);
static_assert(offsetof(GlobalAdjustments, agx_rendering_to_pipe_matrix) == 224);
static_assert(offsetof(GlobalAdjustments, color_grading_shadows) == 288);
static_assert(offsetof(GlobalAdjustments, color_grading_blending) == 352);
static_assert(offsetof(GlobalAdjustments, color_calibration) == 368);
static_assert(offsetof(GlobalAdjustments, hsl) == 400);
static_assert(offsetof(GlobalAdjustments, luma_curve) == 528);
static_assert(offsetof(GlobalAdjustments, blue_curve) == 1296);
static_assert(offsetof(GlobalAdjustments, luma_curve_count) == 1552);
static_assert(offsetof(GlobalAdjustments, glow_amount) == 1584);
static_assert(offsetof(GlobalAdjustments, sharpness_threshold) == 1596);
// Any field added, removed or resized above breaks one of these asserts at compile time rather
// than misreading the shader buffer.
static_assert(sizeof(GlobalAdjustments) == 1600);
static_assert(offsetof(MaskAdjustments, color_grading_shadows) == 96);
static_assert(offsetof(MaskAdjustments, hsl) == 176);
static_assert(offsetof(MaskAdjustments, luma_curve_count) == 1328);
// Checked from the layout: 1328 for the counts, plus 16 bytes of counts and 16 of pad, gives 1360.
static_assert(sizeof(MaskAdjustments) == 1360);
static_assert(offsetof(AllAdjustments, mask_adjustments) == 1600);
static_assert(offsetof(AllAdjustments, mask_count) == 45120);
static_assert(offsetof(AllAdjustments, tile_offset_x) == 45124);
static_assert(offsetof(AllAdjustments, tile_offset_y) == 45128);
static_assert(offsetof(AllAdjustments, mask_atlas_cols) == 45132);
// Equal to mask_atlas_cols at 45132 plus four bytes, so the record has no trailing padding.
static_assert(sizeof(AllAdjustments) == 45136);

}  // namespace lumvane::manual_edit::gpu
