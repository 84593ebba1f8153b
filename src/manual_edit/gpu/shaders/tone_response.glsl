// The tone sliders as measured responses: exposure, contrast, highlights,
// shadows, whites, blacks, dehaze and vibrance look up tone_tables.glsl
// and interpolate between bins and measured slider values; brightness is a
// rational curve. Linear light with sRGB primaries. Shared by the shader and
// the reference (the same rules as develop_common.glsl).

// The fractional bin (0..19) of a linear luminance in perceptual terms.
float lr_bin_x(float luma) {
  return clamp(pow(max(luma, 0.0001f), 0.4545f) * 20.0f - 0.5f, 0.0f, 19.0f);
}

float lr_chroma_row(int row, float x) {
  int i = min(int(floor(x)), 18);
  return mix(LR_CHROMA[20 * row + i], LR_CHROMA[20 * row + i + 1], x - float(i));
}

float lr_sat_row(int row, float x) {
  int i = min(int(floor(x)), 18);
  return mix(LR_SATURATION[20 * row + i], LR_SATURATION[20 * row + i + 1], x - float(i));
}

// Scales the distance from grey in a gamma-2.2 space; f = 1 leaves a
// non-negative colour unchanged.
vec3 lr_chroma_scale(vec3 c, float f) {
  vec3 safe = max(c, 0.0f);
  vec3 p = pow(safe, vec3(1.0f / 2.2f));
  float g = pow(get_luma(safe), 1.0f / 2.2f);
  return pow(max(g + (p - g) * f, 0.0f), vec3(2.2f));
}

float lr_level_entry(int which, int index) {
  return which == 0 ? LR_EXPOSURE_LV[index] : LR_CONTRAST_LV[index];
}

// which 0 exposure, 1 contrast; pos 0..4 over the five measured rows; x the
// input level / 5. An sRGB level 0..255.
float lr_curve_level(int which, float pos, float x) {
  int r = min(int(floor(pos)), 3);
  float f = pos - float(r);
  int i = min(int(floor(x)), 50);
  float fx = x - float(i);
  float lo = mix(lr_level_entry(which, 52 * r + i), lr_level_entry(which, 52 * r + i + 1), fx);
  float hi = mix(lr_level_entry(which, 52 * (r + 1) + i), lr_level_entry(which, 52 * (r + 1) + i + 1), fx);
  return mix(lo, hi, f);
}

// A channel at 1 or above passes: the measured curves end at white.
float lr_curve_channel(float v, int which, float pos) {
  if (v >= 1.0f) return v;
  float x = clamp(51.0f * linear_to_srgb_extended_channel(clamp(v, 0.0f, 1.0f)), 0.0f, 51.0f);
  float level = lr_curve_level(which, clamp(pos, 0.0f, 4.0f), x);
  return srgb_to_linear_channel(level / 255.0f);
}

// The grey response per channel, so hues change little.
vec3 lr_curve_apply(vec3 c, int which, float pos) {
  return vec3(lr_curve_channel(c.x, which, pos), lr_curve_channel(c.y, which, pos),
              lr_curve_channel(c.z, which, pos));
}

// Chroma factor at knot position pos 0..4, knot 2 the identity; rows base
// .. base + 3 hold knots 0, 1, 3 and 4.
float lr_knot_chroma(int base, int knot, float x) {
  if (knot == 2) return 1.0f;
  return lr_chroma_row(base + (knot < 2 ? knot : knot - 1), x);
}

float lr_curve_chroma(int base, float pos, float x) {
  float p = clamp(pos, 0.0f, 4.0f);
  int k = min(int(floor(p)), 3);
  return mix(lr_knot_chroma(base, k, x), lr_knot_chroma(base, k + 1, x), p - float(k));
}

// The shift of perceptual luminance t for tone slider row `which` (2 s, plus
// 1 when negative) at an amount 0..100; below 25 the amount-25 response
// scaled toward zero.
float lr_tone_dt(int which, float amount, float t) {
  float x = clamp(20.0f * t - 0.5f, 0.0f, 19.0f);
  int i = min(int(floor(x)), 18);
  float fx = x - float(i);
  int base = 60 * which + i;
  float r25 = mix(LR_TONE_DT[base], LR_TONE_DT[base + 1], fx);
  float r50 = mix(LR_TONE_DT[base + 20], LR_TONE_DT[base + 21], fx);
  float r100 = mix(LR_TONE_DT[base + 40], LR_TONE_DT[base + 41], fx);
  float a = clamp(amount, 0.0f, 100.0f);
  if (a <= 25.0f) return r25 * a / 25.0f;
  if (a <= 50.0f) return mix(r25, r50, (a - 25.0f) / 25.0f);
  return mix(r50, r100, (a - 50.0f) / 50.0f);
}

int lr_tone_row(int slider, float value) { return 2 * slider + (value < 0.0f ? 1 : 0); }

// A gain for the whole colour; the exponents are as measured, not inverses.
float lr_tone_ratio(float luma, int slider, float value) {
  float y = max(luma, 0.0001f);
  float t = pow(y, 0.4545f);
  float shifted = max(t + lr_tone_dt(lr_tone_row(slider, value), abs(value), clamp(t, 0.0f, 1.0f)), 0.0f);
  return pow(shifted, 2.2f) / y;
}

float lr_tone_chroma(int which, float amount, float x) {
  int b = 8 + 3 * which;
  float a = clamp(amount, 0.0f, 100.0f);
  if (a <= 25.0f) return mix(1.0f, lr_chroma_row(b, x), a / 25.0f);
  if (a <= 50.0f) return mix(lr_chroma_row(b, x), lr_chroma_row(b + 1, x), (a - 25.0f) / 25.0f);
  return mix(lr_chroma_row(b + 1, x), lr_chroma_row(b + 2, x), (a - 50.0f) / 50.0f);
}

// slider 0 highlights, 1 shadows, 2 whites, 3 blacks; value -100..100. The
// chroma factor is taken at the luminance before the shift.
vec3 lr_tone_apply(vec3 c, int slider, float value) {
  float luma = get_luma(max(c, 0.0f));
  float chroma = lr_tone_chroma(lr_tone_row(slider, value), abs(value), lr_bin_x(luma));
  return lr_chroma_scale(c * lr_tone_ratio(luma, slider, value), chroma);
}

float lr_sat_knot(int base, int knot, float x) {
  if (knot == 2) return 1.0f;
  return lr_sat_row(base + (knot < 2 ? knot : knot - 1), x);
}

// Vibrance by the pixel's own saturation; base is always 0. Protecting
// colours that are already saturated is the table's work.
vec3 lr_sat_apply(vec3 c, int base, float value) {
  vec3 p = pow(max(c, 0.0f), vec3(1.0f / 2.2f));
  float high = max(p.x, max(p.y, p.z));
  float low = min(p.x, min(p.y, p.z));
  float sat = (high - low) / max(high, 0.001f);
  float x = clamp(20.0f * sat - 0.5f, 0.0f, 19.0f);
  float pos = clamp(value, -1.0f, 1.0f) * 2.0f + 2.0f;
  int k = min(int(floor(pos)), 3);
  return lr_chroma_scale(c, mix(lr_sat_knot(base, k, x), lr_sat_knot(base, k + 1, x), pos - float(k)));
}

// Exposure in stops: the measured response up to two stops either way,
// plain gain beyond.
vec3 apply_linear_exposure(vec3 c, float exposure) {
  if (exposure == 0.0f) return c;
  float e = clamp(exposure, -2.0f, 2.0f);
  float x = lr_bin_x(get_luma(max(c, 0.0f)));
  vec3 curved = lr_chroma_scale(lr_curve_apply(c, 0, e + 2.0f), lr_curve_chroma(0, e + 2.0f, x));
  return curved * exp2(exposure - e);
}

const float RATIONAL_CURVE_MIX = 0.95f;
const float MIDTONE_STRENGTH = 1.2f;
const float TOP_ANCHOR = 1.06f;

// Brightness: a rational curve within each 1.06-wide band of luminance
// (continuous at the band edges), colour carried along with a roll-off.
vec3 apply_filmic_exposure(vec3 c, float brightness) {
  if (brightness == 0.0f) return c;
  float l = get_luma(c);
  if (abs(l) < 0.00001f) return c;
  float scale = exp2((1.0f - RATIONAL_CURVE_MIX) * brightness);
  float k = exp2(-RATIONAL_CURVE_MIX * brightness * MIDTONE_STRENGTH);
  float a = abs(l);
  float band = floor(a / TOP_ANCHOR) * TOP_ANCHOR;
  float n = (a - band) / TOP_ANCHOR;
  float shaped = n / (n + (1.0f - n) * k);
  float shifted = sign(l) * (band + TOP_ANCHOR * shaped) * scale;
  vec3 chroma = c - l;
  float ratio = shifted / l;
  float w = clamp(shifted, 0.0f, 2.0f) * 0.5f;
  float exponent = mix(0.95f, 0.65f, w);
  float roll_off = 1.0f / (1.0f + 2.0f * max(0.0f, shifted - 0.9f));
  return shifted + chroma * (pow(ratio, exponent) * roll_off);
}

// Whites, shadows, blacks, then contrast, each in shader units.
vec3 apply_tonal_adjustments(vec3 c, float contrast, float shadows, float whites, float blacks) {
  if (whites != 0.0f) c = lr_tone_apply(c, 2, 30.0f * whites);
  if (shadows != 0.0f) c = lr_tone_apply(c, 1, 120.0f * shadows);
  if (blacks != 0.0f) c = lr_tone_apply(c, 3, 40.0f * blacks);
  if (contrast != 0.0f) {
    float pos = clamp(contrast, -1.0f, 1.0f) * 2.0f + 2.0f;
    float x = lr_bin_x(get_luma(max(c, 0.0f)));
    c = lr_chroma_scale(lr_curve_apply(c, 1, pos), lr_curve_chroma(4, pos, x));
  }
  return c;
}

vec3 apply_highlights_adjustment(vec3 c, float highlights) {
  if (highlights == 0.0f) return c;
  return lr_tone_apply(c, 0, 120.0f * highlights);
}

// The measured +-50 rows, extrapolated linearly to twice their effect at
// +-100 and held there.
vec3 apply_dehaze(vec3 c, float dehaze) {
  if (dehaze == 0.0f) return c;
  float m = clamp(abs(dehaze) * 750.0f / 50.0f, 0.0f, 2.0f);
  int side = dehaze > 0.0f ? 1 : 0;
  float luma = get_luma(max(c, 0.0f));
  float x = lr_bin_x(luma);
  int i = min(int(floor(x)), 18);
  float dt = mix(LR_DEHAZE_DT[20 * side + i], LR_DEHAZE_DT[20 * side + i + 1], x - float(i)) * m;
  float y = max(luma, 0.0001f);
  float shifted = max(pow(y, 0.4545f) + dt, 0.0f);
  float f = 1.0f + (lr_chroma_row(32 + side, x) - 1.0f) * m;
  return lr_chroma_scale(c * (pow(shifted, 2.2f) / y), max(f, 0.0f));
}
