#version 450
// The image-processing shader: one invocation per pixel of the padded tile.
#extension GL_EXT_samplerless_texture_functions : require

#define pfloat precise float
// Tables are private globals: a dynamic index into a const array copies the
// whole array, and the device compiler then drowns in the copies.
#define table_float float

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

struct Point {
  float x;
  float y;
  float _pad1;
  float _pad2;
};

struct HslColor {
  float hue;
  float saturation;
  float luminance;
  float _pad;
};

struct ColorGradeSettings {
  float hue;
  float saturation;
  float luminance;
  float _pad;
};

struct ColorCalibrationSettings {
  float shadows_tint;
  float red_hue;
  float red_saturation;
  float green_hue;
  float green_saturation;
  float blue_hue;
  float blue_saturation;
  float _pad1;
};

struct GlobalAdjustments {
  float exposure;
  float brightness;
  float contrast;
  float highlights;
  float shadows;
  float whites;
  float blacks;
  float saturation;
  float temperature;
  float tint;
  float vibrance;
  float hue;
  float _pad_color1;
  float _pad_color2;
  float _pad_color3;
  float sharpness;
  float luma_noise_reduction;
  float color_noise_reduction;
  float clarity;
  float dehaze;
  float structure;
  float centre;
  float vignette_amount;
  float vignette_midpoint;
  float vignette_roundness;
  float vignette_feather;
  float grain_amount;
  float grain_size;
  float grain_roughness;
  float chromatic_aberration_red_cyan;
  float chromatic_aberration_blue_yellow;
  uint show_clipping;
  uint is_raw_image;
  float _pad_ca1;
  uint has_lut;
  float lut_intensity;
  uint tonemapper_mode;
  uint lut_is_scene_referred;
  float _pad_lut3;
  float _pad_lut4;
  float _pad_lut5;
  float _pad_agx1;
  float _pad_agx2;
  float _pad_agx3;
  mat3 agx_pipe_to_rendering_matrix;
  mat3 agx_rendering_to_pipe_matrix;
  float _pad_cg1;
  float _pad_cg2;
  float _pad_cg3;
  float _pad_cg4;
  ColorGradeSettings color_grading_shadows;
  ColorGradeSettings color_grading_midtones;
  ColorGradeSettings color_grading_highlights;
  ColorGradeSettings color_grading_global;
  float color_grading_blending;
  float color_grading_balance;
  float _pad2;
  float _pad3;
  ColorCalibrationSettings color_calibration;
  HslColor hsl[8];
  Point luma_curve[16];
  Point red_curve[16];
  Point green_curve[16];
  Point blue_curve[16];
  uint luma_curve_count;
  uint red_curve_count;
  uint green_curve_count;
  uint blue_curve_count;
  float _pad_end1;
  float _pad_end2;
  float _pad_end3;
  float _pad_end4;
  float glow_amount;
  float halation_amount;
  float flare_amount;
  float sharpness_threshold;
};

layout(set = 0, binding = 0) uniform texture2D input_texture;
layout(set = 0, binding = 1, rgba8) uniform writeonly image2D output_texture;
// The per-mask entries (32 x 1360 bytes) stay zero and are never read.
layout(set = 0, binding = 2, std430) readonly buffer Adjustments {
  GlobalAdjustments global;
  float mask_adjustments[32 * 340];
  uint mask_count;
  uint tile_offset_x;
  uint tile_offset_y;
  uint mask_atlas_cols;
} adjustments;
layout(set = 0, binding = 3) uniform texture2DArray mask_textures;
layout(set = 0, binding = 4) uniform texture3D lut_texture;
layout(set = 0, binding = 5) uniform sampler lut_sampler;
layout(set = 0, binding = 6) uniform texture2D sharpness_blur_texture;
layout(set = 0, binding = 7) uniform texture2D tonal_blur_texture;
layout(set = 0, binding = 8) uniform texture2D clarity_blur_texture;
layout(set = 0, binding = 9) uniform texture2D structure_blur_texture;
layout(set = 0, binding = 10) uniform texture2D flare_texture;
layout(set = 0, binding = 11) uniform sampler flare_sampler;

vec4 input_at(ivec2 p) { return texelFetch(input_texture, p, 0); }
ivec2 input_size() { return textureSize(input_texture, 0); }

vec4 blur_at(int which, ivec2 p) {
  if (which == 0) return texelFetch(sharpness_blur_texture, p, 0);
  if (which == 1) return texelFetch(tonal_blur_texture, p, 0);
  if (which == 2) return texelFetch(clarity_blur_texture, p, 0);
  return texelFetch(structure_blur_texture, p, 0);
}

ivec3 lut_size() { return textureSize(lut_texture, 0); }
vec3 lut_texel(ivec3 p) { return texelFetch(lut_texture, p, 0).rgb; }

#include "develop_common.glsl"
#include "tone_tables.glsl"
#include "tone_response.glsl"
#include "color_stages.glsl"
#include "tone_mapping.glsl"
#include "lut_sampling.glsl"
#include "develop_pixel.glsl"

void main() {
  ivec2 id = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(id, imageSize(output_texture)))) return;
  // Past the photo's right or bottom edge (a last tile narrower than the
  // work textures) there is nothing to read.
  ivec2 absolute = id + ivec2(int(adjustments.tile_offset_x), int(adjustments.tile_offset_y));
  if (any(greaterThanEqual(absolute, input_size()))) return;
  imageStore(output_texture, id, develop_pixel(id));
}
