// The image-processing shader's frame for one pixel, in stage order; shared
// by the shader and the reference develop. The includer provides
// `adjustments` (the record), `vec4 input_at(ivec2)` (the photo at an
// absolute coordinate), `ivec2 input_size()` and `vec4 blur_at(int, ivec2)`
// (blur texture 0..3, sharpness to structure, at a tile coordinate).
// A stage is one function in develop_common.glsl (or a file of its own
// included before this one) and one call here.

// `id` is the pixel in the padded tile. Returns the display colour, dithered
// and clamped, with the photo's alpha.
vec4 develop_pixel(ivec2 id) {
  ivec2 absolute = id + ivec2(int(adjustments.tile_offset_x), int(adjustments.tile_offset_y));
  bool is_raw = adjustments.global.is_raw_image == 1u;

  vec4 source = input_at(absolute);
  vec3 color = vec3(source.x, source.y, source.z);
  if (!is_raw) color = srgb_to_linear(color);

  // TODO(#66): tone response and colour stages; TODO(#67): detail and
  // effects stages (they read blur_at and the flare texture). AgX as well.
  vec3 display = basic_tonemap(color, is_raw);

  display = clamp(display + vec3(dither(vec2(id)) / 255.0f), 0.0f, 1.0f);
  return vec4(display, source.w);
}
