#version 450
// The blur passes: BLUR_HORIZONTAL reads the whole photo along rows into the
// ping-pong texture; otherwise the vertical half reads the ping-pong texture
// down the padded tile into a blur texture.
#extension GL_EXT_samplerless_texture_functions : require

#define pfloat precise float

#ifdef BLUR_HORIZONTAL
layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;
#else
layout(local_size_x = 1, local_size_y = 256, local_size_z = 1) in;
#endif

layout(set = 0, binding = 0) uniform texture2D input_texture;
layout(set = 0, binding = 1, rgba16f) uniform writeonly image2D output_texture;
layout(set = 0, binding = 2, std140) uniform BlurParams {
  uint radius;
  uint tile_offset_x;
  uint tile_offset_y;
  uint input_width;
  uint input_height;
  uint _pad1;
  uint _pad2;
  uint _pad3;
} params;

vec4 blur_source(ivec2 p) { return texelFetch(input_texture, p, 0); }
float tap_weight(int o, int radius);

#include "develop_common.glsl"
#include "blur_kernel.glsl"

float tap_weight(int o, int radius) { return gaussian_weight(o, radius); }

void main() {
  ivec2 id = ivec2(gl_GlobalInvocationID.xy);
#ifdef BLUR_HORIZONTAL
  if (id.x >= imageSize(output_texture).x) return;
  ivec2 source = id + ivec2(int(params.tile_offset_x), int(params.tile_offset_y));
  int width = textureSize(input_texture, 0).x;
  imageStore(output_texture, id, horizontal_blur_texel(source, int(params.radius), width));
#else
  if (id.y >= int(params.input_height)) return;
  imageStore(output_texture, id, vertical_blur_texel(id, int(params.radius), int(params.input_height)));
#endif
}
