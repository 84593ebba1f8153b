// From linear scene values to display values and after: AgX, the V-Log
// encoding for scene-referred tables, the point curves (monotone cubics)
// and the clipping warning. The basic tone mapper is in develop_common.glsl.
// Shared by the shader and the reference (the same rules as
// develop_common.glsl).

const float AGX_EPSILON = 1.0e-6f;
const float AGX_MIN_EV = -15.2f;
const float AGX_MAX_EV = 5.0f;
const float AGX_GAMMA = 2.4f;
const float AGX_SLOPE = 2.3843f;
const float AGX_TOE_POWER = 1.5f;
const float AGX_SHOULDER_POWER = 1.5f;
const float AGX_TOE_TRANSITION_X = 0.6060606f;
const float AGX_TOE_TRANSITION_Y = 0.43446f;
const float AGX_SHOULDER_TRANSITION_X = 0.6060606f;
const float AGX_SHOULDER_TRANSITION_Y = 0.43446f;
const float AGX_INTERCEPT = -1.0112f;
const float AGX_TOE_SCALE = -1.0359f;
const float AGX_SHOULDER_SCALE = 1.3475f;
const float AGX_TARGET_BLACK_PRE_GAMMA = 0.0f;
const float AGX_TARGET_WHITE_PRE_GAMMA = 1.0f;

// A colour with a negative channel is lifted until that channel is 0.
vec3 agx_compress_gamut(vec3 c) {
  float lowest = min(c.x, min(c.y, c.z));
  return lowest < 0.0f ? c - lowest : c;
}

float agx_sigmoid(float x, float power) { return x / pow(1.0f + pow(x, power), 1.0f / power); }

// The negative toe scale bends the toe downward.
float agx_scaled_sigmoid(float x, float scale, float slope, float power, float tx, float ty) {
  return scale * agx_sigmoid(slope * (x - tx) / scale, power) + ty;
}

float agx_apply_curve_channel(float e) {
  float y;
  if (e < AGX_TOE_TRANSITION_X) {
    y = agx_scaled_sigmoid(e, AGX_TOE_SCALE, AGX_SLOPE, AGX_TOE_POWER, AGX_TOE_TRANSITION_X, AGX_TOE_TRANSITION_Y);
  } else if (e == AGX_TOE_TRANSITION_X) {
    y = AGX_SLOPE * e + AGX_INTERCEPT;
  } else {
    y = agx_scaled_sigmoid(e, AGX_SHOULDER_SCALE, AGX_SLOPE, AGX_SHOULDER_POWER, AGX_SHOULDER_TRANSITION_X,
                           AGX_SHOULDER_TRANSITION_Y);
  }
  return clamp(y, AGX_TARGET_BLACK_PRE_GAMMA, AGX_TARGET_WHITE_PRE_GAMMA);
}

// Mid-grey 0.18 sits at 0.7525 of the 20.2-stop log range.
float agx_tonemap_channel(float v) {
  float x = max(v / 0.18f, AGX_EPSILON);
  float e = clamp((log2(x) - AGX_MIN_EV) / (AGX_MAX_EV - AGX_MIN_EV), 0.0f, 1.0f);
  return pow(max(agx_apply_curve_channel(e), 0.0f), AGX_GAMMA);
}

// Linear sRGB-primary values to display values, as they stand (no further
// encoding). Both matrices' rows sum to 1, so neutrals stay neutral.
vec3 agx_full_transform(vec3 c, mat3 pipe_to_rendering, mat3 rendering_to_pipe) {
  vec3 r = pipe_to_rendering * agx_compress_gamut(c);
  r = vec3(agx_tonemap_channel(r.x), agx_tonemap_channel(r.y), agx_tonemap_channel(r.z));
  return rendering_to_pipe * r;
}

vec3 tone_map(vec3 c, uint mode, bool is_raw, mat3 pipe_to_rendering, mat3 rendering_to_pipe) {
  if (mode == 1u) return agx_full_transform(c, pipe_to_rendering, rendering_to_pipe);
  return basic_tonemap(c, is_raw);
}

float linear_to_vlog_channel(float v) {
  v = max(v, 0.0f);
  if (v <= 0.01f) return 5.6f * v + 0.125f;
  return 0.241514f * (log2(v + 0.00873f) * 0.30102999566398f) + 0.598206f;
}

vec3 linear_to_vlog(vec3 c) {
  return vec3(linear_to_vlog_channel(c.x), linear_to_vlog_channel(c.y), linear_to_vlog_channel(c.z));
}

// Near the identity: every point within half a level of the diagonal, from
// (0, 0) to (255, 255). An empty curve is not default.
bool is_default_curve(const Point points[16], uint count) {
  if (count < 2u) return false;
  uint n = min(count, 16u);
  for (uint i = 0u; i < n; ++i) {
    if (abs(points[i].x - points[i].y) > 0.5f) return false;
  }
  Point first = points[0];
  Point last = points[n - 1u];
  return abs(first.x) <= 0.1f && abs(first.y) <= 0.1f && abs(last.x - 255.0f) <= 0.1f &&
         abs(last.y - 255.0f) <= 0.1f;
}

// The curve's output for v (0..1 in, levels on 0..255): a monotone cubic
// (Fritsch-Carlson) through points in ascending x, flat beyond the ends.
float apply_curve(float v, const Point points[16], uint count) {
  if (count < 2u) return v;
  int n = int(min(count, 16u));
  float x = 255.0f * v;
  if (x <= points[0].x) return points[0].y / 255.0f;
  if (x >= points[n - 1].x) return points[n - 1].y / 255.0f;
  // The first segment whose end lies at or past x.
  int i = 0;
  while (i < n - 2 && x > points[i + 1].x) ++i;
  Point p1 = points[i];
  Point p2 = points[i + 1];
  Point p0 = points[max(i - 1, 0)];
  Point p3 = points[min(n - 1, i + 2)];
  float d_before = (p1.y - p0.y) / max(0.001f, p1.x - p0.x);
  float d = (p2.y - p1.y) / max(0.001f, p2.x - p1.x);
  float d_after = (p3.y - p2.y) / max(0.001f, p3.x - p2.x);
  float m1 = i == 0 ? d : (d_before * d <= 0.0f ? 0.0f : (d_before + d) / 2.0f);
  float m2 = i == n - 2 ? d : (d * d_after <= 0.0f ? 0.0f : (d + d_after) / 2.0f);
  if (d != 0.0f) {
    float a = m1 / d;
    float b = m2 / d;
    float s = a * a + b * b;
    if (s > 9.0f) {
      float tau = 3.0f / sqrt(s);
      m1 = m1 * tau;
      m2 = m2 * tau;
    }
  }
  float dx = p2.x - p1.x;
  if (dx <= 0.0f) return clamp(p1.y / 255.0f, 0.0f, 1.0f);
  float t = (x - p1.x) / dx;
  float t2 = t * t;
  float t3 = t2 * t;
  float y = (2.0f * t3 - 3.0f * t2 + 1.0f) * p1.y + (t3 - 2.0f * t2 + t) * m1 * dx +
            (-2.0f * t3 + 3.0f * t2) * p2.y + (t3 - t2) * m2 * dx;
  return clamp(y / 255.0f, 0.0f, 1.0f);
}

// The master curve on every channel, then the channel curves unless all
// three are near the identity; the result clamped to [0, 1].
vec3 apply_all_curves(vec3 c, const Point luma[16], uint luma_count, const Point red[16], uint red_count,
                      const Point green[16], uint green_count, const Point blue[16], uint blue_count) {
  vec3 m = vec3(apply_curve(c.x, luma, luma_count), apply_curve(c.y, luma, luma_count),
                apply_curve(c.z, luma, luma_count));
  if (!is_default_curve(red, red_count) || !is_default_curve(green, green_count) ||
      !is_default_curve(blue, blue_count)) {
    m = vec3(apply_curve(m.x, red, red_count), apply_curve(m.y, green, green_count),
             apply_curve(m.z, blue, blue_count));
  }
  return clamp(m, 0.0f, 1.0f);
}

// Red where a channel clips at white (first), blue where one clips at black.
vec3 apply_clipping_warning(vec3 c) {
  if (c.x > 0.998f || c.y > 0.998f || c.z > 0.998f) return vec3(1.0f, 0.0f, 0.0f);
  if (c.x < 0.002f || c.y < 0.002f || c.z < 0.002f) return vec3(0.0f, 0.0f, 1.0f);
  return c;
}
