// One texel of the separable Gaussian blur, shared by the blur shader and
// the reference develop. The includer provides `vec4 blur_source(ivec2)`,
// the texel of the pass's input, and `float tap_weight(int o, int radius)`,
// gaussian_weight or a table of it. Weights are normalised by their sum;
// every sample's RGB is first clamped to the half-float range; alpha is 1.

vec3 clamped_sample(ivec2 p) {
  vec4 t = blur_source(p);
  return clamp(vec3(t.x, t.y, t.z), 0.0f, HALF_MAX);
}

// exp(-o^2 / (2 sigma^2)) with sigma = radius / 2.
float gaussian_weight(int o, int radius) {
  float sigma = float(radius) / 2.0f;
  float d = float(o);
  return exp(-(d * d) / (2.0f * sigma * sigma));
}

// Along the row of `center`, clamped to [0, width - 1].
vec4 horizontal_blur_texel(ivec2 center, int radius, int width) {
  vec3 sum = vec3(0.0f);
  float total = 0.0f;
  for (int o = -radius; o <= radius; o++) {
    float w = tap_weight(o, radius);
    sum += clamped_sample(ivec2(clamp(center.x + o, 0, width - 1), center.y)) * w;
    total += w;
  }
  return vec4(sum / total, 1.0f);
}

// Along the column of `center`, clamped to [0, height - 1].
vec4 vertical_blur_texel(ivec2 center, int radius, int height) {
  vec3 sum = vec3(0.0f);
  float total = 0.0f;
  for (int o = -radius; o <= radius; o++) {
    float w = tap_weight(o, radius);
    sum += clamped_sample(ivec2(center.x, clamp(center.y + o, 0, height - 1))) * w;
    total += w;
  }
  return vec4(sum / total, 1.0f);
}
