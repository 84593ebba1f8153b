// The colour stages before tone mapping: white balance, calibration, the
// eight-band HSL panel, the global hue shift, saturation with vibrance and
// three-way colour grading. Linear light with sRGB primaries; the HSL panel
// and the hue shift work on display-encoded values inside. Shared by the
// shader and the reference (the same rules as develop_common.glsl).

// Degrees wrapped into [0, 360), whatever the sign.
float wrap_degrees(float h) { return h - 360.0f * floor(h / 360.0f); }

// smoothstep that is a hard step where its edges meet (no division by 0).
float edge_step(float e0, float e1, float x) {
  if (e1 > e0) return smoothstep(e0, e1, x);
  return x < e0 ? 0.0f : 1.0f;
}

// Temperature warms (red up, blue down), tint turns magenta (green down).
vec3 apply_white_balance(vec3 c, float temperature, float tint) {
  vec3 warm = vec3(1.0f + 0.2f * temperature, 1.0f + 0.05f * temperature, 1.0f - 0.2f * temperature);
  vec3 magenta = vec3(1.0f + 0.25f * tint, 1.0f - 0.25f * tint, 1.0f + 0.25f * tint);
  return c * warm * magenta;
}

vec3 apply_color_calibration(vec3 c, ColorCalibrationSettings cal) {
  float hr = cal.red_hue;
  float hg = cal.green_hue;
  float hb = cal.blue_hue;
  // A positive hue moves red toward green, green toward blue, blue toward red.
  vec3 r = vec3(1.0f - abs(hr), max(0.0f, hr), max(0.0f, -hr));
  vec3 g = vec3(max(0.0f, -hg), 1.0f - abs(hg), max(0.0f, hg));
  vec3 b = vec3(max(0.0f, hb), max(0.0f, -hb), 1.0f - abs(hb));
  c = r * c.x + g * c.y + b * c.z;

  float luma = get_luma(max(c, 0.0f));
  float sum = c.x + c.y + c.z;
  vec3 weights = sum > 0.001f ? c / sum : vec3(0.0f);
  float amount = weights.x * cal.red_saturation + weights.y * cal.green_saturation + weights.z * cal.blue_saturation;
  c = c + (c - luma) * amount;

  float st = cal.shadows_tint;
  if (abs(st) > 0.001f) {
    float m = 1.0f - smoothstep(0.0f, 0.3f, get_luma(max(c, 0.0f)));
    c = mix(c, c * vec3(1.0f + 0.25f * st, 1.0f - 0.25f * st, 1.0f + 0.25f * st), m);
  }
  return c;
}

struct HslRange {
  float center;
  float width;
};

const HslRange HSL_RANGES[8] = {
    {358.0f, 35.0f},  // red
    {25.0f, 45.0f},   // orange
    {60.0f, 40.0f},   // yellow
    {105.0f, 90.0f},  // green
    {180.0f, 60.0f},  // aqua
    {220.0f, 70.0f},  // blue
    {255.0f, 80.0f},  // purple
    {330.0f, 50.0f},  // magenta
};

// Degrees of hue rotation at a band hue of +50 (record 15) on the band's
// peak colour.
table_float LR_HSL_HUE50[8] = {33.5f, 11.8f, 11.8f, 51.5f, 8.5f, 80.0f, 41.2f, 7.7f};

float get_raw_hsl_influence(float hue, float center, float width) {
  float d = abs(hue - center);
  d = min(d, 360.0f - d);
  float f = d / (width / 2.0f);
  return exp(-1.5f * f * f);
}

bool hsl_bands_active(const HslColor bands[8]) {
  for (int i = 0; i < 8; ++i) {
    if (bands[i].hue != 0.0f || bands[i].saturation != 0.0f || bands[i].luminance != 0.0f) return true;
  }
  return false;
}

// With every band at 0 the panel is off and the pixel passes untouched:
// otherwise its round trip through display values would clip every bright
// coloured pixel at 1 before tone mapping, though no control was moved.
vec3 apply_hsl_panel(vec3 c, const HslColor bands[8]) {
  if (!hsl_bands_active(bands)) return c;
  vec3 safe = max(c, 0.0f);
  if (abs(safe.x - safe.y) < 0.001f && abs(safe.y - safe.z) < 0.001f) return safe;
  vec3 s = clamp(linear_to_srgb_extended(safe), 0.0f, 1.0f);
  vec3 hsl = rgb_to_hsl(s);
  if (hsl.y < 0.001f) return safe;

  float influence[8];
  float total = 0.0f;
  for (int i = 0; i < 8; ++i) {
    influence[i] = get_raw_hsl_influence(hsl.x, HSL_RANGES[i].center, HSL_RANGES[i].width);
    total += influence[i];
  }
  if (total < 0.001f) return safe;

  float hue_shift = 0.0f;
  float saturation_change = 0.0f;
  float luminance_change = 0.0f;
  for (int i = 0; i < 8; ++i) {
    float w = influence[i] / total;
    hue_shift += bands[i].hue * (LR_HSL_HUE50[i] / 15.0f) * w;
    saturation_change += bands[i].saturation * 2.0f * w;
    luminance_change += bands[i].luminance * w;
  }
  float h = wrap_degrees(hsl.x + hue_shift);
  float sat = clamp(hsl.y * (1.0f + saturation_change), 0.0f, 1.0f);
  float l = hsl.z;
  l = luminance_change > 0.0f ? l + luminance_change * (1.0f - l) : l + luminance_change * l;
  return srgb_to_linear(hsl_to_rgb(h, sat, clamp(l, 0.0f, 1.0f)));
}

// Turns every hue by `degrees`; values above 1 survive.
vec3 apply_hue_shift(vec3 c, float degrees) {
  if (abs(degrees) < 0.01f) return c;
  vec3 hsv = rgb_to_hsv(linear_to_srgb_extended(c));
  return srgb_to_linear(hsv_to_rgb(wrap_degrees(hsv.x + degrees), hsv.y, hsv.z));
}

// Saturation -1 gives grey; vibrance follows the measured response.
vec3 apply_creative_color(vec3 c, float saturation, float vibrance) {
  if (saturation != 0.0f) {
    float luma = get_luma(c);
    c = luma + (c - luma) * (1.0f + saturation);
  }
  if (vibrance != 0.0f) c = lr_sat_apply(c, 0, vibrance);
  return c;
}

vec3 grade_wheel(vec3 c, ColorGradeSettings wheel, float mask, float saturation_strength,
                 float luminance_strength) {
  if (wheel.saturation > 0.001f) {
    vec3 tint = hsv_to_rgb(wrap_degrees(wheel.hue), 1.0f, 1.0f);
    c = c + (tint - 0.5f) * (wheel.saturation * mask * saturation_strength);
  }
  return c + wheel.luminance * mask * luminance_strength;
}

// Shadows, midtones, highlights and a global wheel; balance moves the
// crossovers, blending widens them.
vec3 apply_color_grading(vec3 c, ColorGradeSettings shadows, ColorGradeSettings midtones,
                         ColorGradeSettings highlights, ColorGradeSettings global_wheel, float blending,
                         float balance) {
  float luma = get_luma(max(c, 0.0f));
  float shadow = 0.1f + max(0.0f, -balance) * 0.5f;
  float highlight = 0.5f - max(0.0f, balance) * 0.5f;
  float feather = 0.2f * blending;
  float shadow_crossover = min(shadow, highlight - 0.01f);
  float shadow_mask = 1.0f - edge_step(shadow_crossover - feather, shadow_crossover + feather, luma);
  float highlight_mask = edge_step(highlight - feather, highlight + feather, luma);
  float midtone_mask = max(0.0f, 1.0f - shadow_mask - highlight_mask);
  c = grade_wheel(c, shadows, shadow_mask, 0.1f, 0.5f);
  c = grade_wheel(c, midtones, midtone_mask, 0.6f, 0.8f);
  c = grade_wheel(c, highlights, highlight_mask, 0.8f, 1.0f);
  return grade_wheel(c, global_wheel, 1.0f, 1.0f, 1.0f);
}
