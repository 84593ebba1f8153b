// Constants and colour functions shared by the develop stages. Written in
// the part of GLSL that shader_vector.h also gives C++: the shaders include
// it, and so does the reference develop. Float literals carry an f, so C++
// computes in float as the shader does; pfloat marks values that must not be
// contracted into fused multiply-adds (hash, noise, dither).

const vec3 LUMA_COEFF = vec3(0.2126f, 0.7152f, 0.0722f);
const float REFERENCE_DIMENSION = 1080.0f;
const float HALF_MAX = 65504.0f;

float get_luma(vec3 c) { return dot(c, LUMA_COEFF); }

float srgb_to_linear_channel(float c) {
  return c <= 0.04045f ? c / 12.92f : pow((c + 0.055f) / 1.055f, 2.4f);
}

vec3 srgb_to_linear(vec3 c) {
  return vec3(srgb_to_linear_channel(c.x), srgb_to_linear_channel(c.y), srgb_to_linear_channel(c.z));
}

float linear_to_srgb_extended_channel(float c) {
  float v = max(c, 0.0f);
  return v <= 0.0031308f ? 12.92f * v : 1.055f * pow(v, 1.0f / 2.4f) - 0.055f;
}

vec3 linear_to_srgb_extended(vec3 c) {
  return vec3(linear_to_srgb_extended_channel(c.x), linear_to_srgb_extended_channel(c.y),
              linear_to_srgb_extended_channel(c.z));
}

vec3 linear_to_srgb(vec3 c) { return linear_to_srgb_extended(clamp(c, 0.0f, 1.0f)); }

// The remainder with the sign of the dividend.
float trunc_mod(float a, float b) {
  pfloat q = trunc(a / b);
  pfloat r = a - b * q;
  return r;
}

float hue_of(vec3 c, float max_c, float delta) {
  if (delta == 0.0f) return 0.0f;
  float h;
  if (c.x == max_c) {
    h = 60.0f * trunc_mod((c.y - c.z) / delta, 6.0f);
  } else if (c.y == max_c) {
    h = 60.0f * ((c.z - c.x) / delta + 2.0f);
  } else {
    h = 60.0f * ((c.x - c.y) / delta + 4.0f);
  }
  return h < 0.0f ? h + 360.0f : h;
}

// (hue in degrees, saturation, value).
vec3 rgb_to_hsv(vec3 c) {
  float max_c = max(c.x, max(c.y, c.z));
  float min_c = min(c.x, min(c.y, c.z));
  float delta = max_c - min_c;
  float s = max_c <= 0.0f ? 0.0f : delta / max_c;
  return vec3(hue_of(c, max_c, delta), s, max_c);
}

// (hue in degrees, saturation, lightness).
vec3 rgb_to_hsl(vec3 c) {
  float max_c = max(c.x, max(c.y, c.z));
  float min_c = min(c.x, min(c.y, c.z));
  float delta = max_c - min_c;
  float l = (max_c + min_c) / 2.0f;
  float s = delta > 0.0f ? delta / max(1.0f - abs(2.0f * l - 1.0f), 1e-6f) : 0.0f;
  return vec3(hue_of(c, max_c, delta), s, l);
}

float hsl_channel(float k, float l, float a) {
  return l - a * clamp(min(k - 3.0f, 9.0f - k), -1.0f, 1.0f);
}

vec3 hsl_to_rgb(float h, float s, float l) {
  float a = s * min(l, 1.0f - l);
  float k0 = trunc_mod(h / 30.0f, 12.0f);
  return vec3(hsl_channel(k0, l, a), hsl_channel(trunc_mod(k0 + 8.0f, 12.0f), l, a),
              hsl_channel(trunc_mod(k0 + 4.0f, 12.0f), l, a));
}

vec3 hsv_to_rgb(float h, float s, float v) {
  float c = v * s;
  float x = c * (1.0f - abs(trunc_mod(h / 60.0f, 2.0f) - 1.0f));
  float m = v - c;
  vec3 rgb;
  if (h < 60.0f) {
    rgb = vec3(c, x, 0.0f);
  } else if (h < 120.0f) {
    rgb = vec3(x, c, 0.0f);
  } else if (h < 180.0f) {
    rgb = vec3(0.0f, c, x);
  } else if (h < 240.0f) {
    rgb = vec3(0.0f, x, c);
  } else if (h < 300.0f) {
    rgb = vec3(x, 0.0f, c);
  } else {
    rgb = vec3(c, 0.0f, x);
  }
  return rgb + m;
}

// In [0, 1).
float hash(vec2 p) {
  pfloat p3x = fract(p.x * 0.1031f);
  pfloat p3y = fract(p.y * 0.1031f);
  pfloat p3z = p3x;
  pfloat d = p3x * (p3y + 33.33f) + p3y * (p3z + 33.33f) + p3z * (p3x + 33.33f);
  pfloat qx = p3x + d;
  pfloat qy = p3y + d;
  pfloat qz = p3z + d;
  pfloat h = fract((qx + qy) * qz);
  return h;
}

float gradient_corner(vec2 lattice, vec2 offset, vec2 f) {
  vec2 q = lattice + offset;
  pfloat gx = hash(q) * 2.0f - 1.0f;
  pfloat gy = hash(q + vec2(11.0f, 37.0f)) * 2.0f - 1.0f;
  pfloat d = gx * (f.x - offset.x) + gy * (f.y - offset.y);
  return d;
}

float gradient_noise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  pfloat ux = f.x * f.x * f.x * (f.x * (f.x * 6.0f - 15.0f) + 10.0f);
  pfloat uy = f.y * f.y * f.y * (f.y * (f.y * 6.0f - 15.0f) + 10.0f);
  float a = gradient_corner(i, vec2(0.0f, 0.0f), f);
  float b = gradient_corner(i, vec2(1.0f, 0.0f), f);
  float c = gradient_corner(i, vec2(0.0f, 1.0f), f);
  float d = gradient_corner(i, vec2(1.0f, 1.0f), f);
  pfloat bottom = a * (1.0f - ux) + b * ux;
  pfloat top = c * (1.0f - ux) + d * ux;
  pfloat n = bottom * (1.0f - uy) + top * uy;
  return n;
}

// sin of a large positive argument: the argument is first brought into
// [-pi, pi] exactly alike on every device (2 pi split so that k times each
// part is exact), where every sin is accurate.
float reduced_sin(float x) {
  pfloat k = roundEven(x * 0.15915494f);
  pfloat r = ((x - k * 6.28125f) - k * 0.00193023681640625f) - k * 5.0703634e-06f;
  return sin(r);
}

// In [-0.5, 0.5); restarts with every tile.
float dither(vec2 p) {
  pfloat d = p.x * 12.9898f + p.y * 78.233f;
  pfloat s = reduced_sin(d) * 43758.5453f;
  pfloat v = fract(s) - 0.5f;
  return v;
}

// Linear scene values to display sRGB; raw photos get a gentler power and
// an S-curve mixed three quarters in.
vec3 basic_tonemap(vec3 c, bool is_raw) {
  vec3 s = linear_to_srgb(c);
  if (!is_raw) return s;
  s = pow(s, vec3(1.0f / 1.1f));
  vec3 curve = s * s * (3.0f - 2.0f * s);
  return mix(s, curve, 0.75f);
}
