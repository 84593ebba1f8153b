// The image-processing shader's frame for one pixel, in stage order; shared
// by the shader and the reference develop. The includer provides
// `adjustments` (the record), `vec4 input_at(ivec2)` (the photo at an
// absolute coordinate), `ivec2 input_size()`, `vec4 blur_at(int, ivec2)`
// (blur texture 0..3, sharpness to structure, at a tile coordinate) and the
// look-up table's `lut_size`, `lut_texel` (lut_sampling.glsl included before).
// A stage is one function in a shared stage file and one call here.

// `id` is the pixel in the padded tile. Returns the display colour, dithered
// and clamped, with the photo's alpha.
vec4 develop_pixel(ivec2 id) {
  ivec2 absolute = id + ivec2(int(adjustments.tile_offset_x), int(adjustments.tile_offset_y));
  bool is_raw = adjustments.global.is_raw_image == 1u;

  vec4 source = input_at(absolute);
  vec3 color = vec3(source.x, source.y, source.z);
  if (!is_raw) color = srgb_to_linear(color);

  // TODO(#67): chromatic aberration, noise reduction, sharpening, local
  // contrast and the centre effects (they read blur_at).
  color = apply_linear_exposure(color, adjustments.global.exposure);
  // TODO(#67): glow, halation and flare.
  color = apply_dehaze(color, adjustments.global.dehaze);
  color = apply_white_balance(color, adjustments.global.temperature, adjustments.global.tint);
  // TODO(#67): centre tone and colour.
  color = apply_filmic_exposure(color, adjustments.global.brightness);
  color = apply_tonal_adjustments(color, adjustments.global.contrast, adjustments.global.shadows,
                                  adjustments.global.whites, adjustments.global.blacks);
  color = apply_highlights_adjustment(color, adjustments.global.highlights);
  color = apply_color_calibration(color, adjustments.global.color_calibration);
  color = apply_hsl_panel(color, adjustments.global.hsl);
  color = apply_hue_shift(color, adjustments.global.hue);
  color = apply_creative_color(color, adjustments.global.saturation, adjustments.global.vibrance);
  color = apply_color_grading(color, adjustments.global.color_grading_shadows,
                              adjustments.global.color_grading_midtones,
                              adjustments.global.color_grading_highlights,
                              adjustments.global.color_grading_global, adjustments.global.color_grading_blending,
                              adjustments.global.color_grading_balance);
  // TODO(#67): vignette.

  vec3 display = tone_map(color, adjustments.global.tonemapper_mode, is_raw,
                          adjustments.global.agx_pipe_to_rendering_matrix,
                          adjustments.global.agx_rendering_to_pipe_matrix);
  bool has_table = adjustments.global.has_lut == 1u && lut_is_bound();
  bool scene_table = adjustments.global.lut_is_scene_referred == 1u;
  if (has_table && scene_table) {
    display = mix(display, sample_lut_tetrahedral(linear_to_vlog(color)), adjustments.global.lut_intensity);
  }
  display = apply_all_curves(display, adjustments.global.luma_curve, adjustments.global.luma_curve_count,
                             adjustments.global.red_curve, adjustments.global.red_curve_count,
                             adjustments.global.green_curve, adjustments.global.green_curve_count,
                             adjustments.global.blue_curve, adjustments.global.blue_curve_count);
  if (has_table && !scene_table) {
    display = mix(display, sample_lut_tetrahedral(display), adjustments.global.lut_intensity);
  }
  // TODO(#67): grain.
  if (adjustments.global.show_clipping == 1u) display = apply_clipping_warning(display);

  display = clamp(display + vec3(dither(vec2(id)) / 255.0f), 0.0f, 1.0f);
  return vec4(display, source.w);
}
