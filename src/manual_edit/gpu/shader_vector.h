// The small part of GLSL the shared shader files use, in C++: float and int
// vectors with x, y, z, w members (no swizzles), component-wise operators and
// the built-in functions, each with GLSL's own definition. The reference
// develop includes the shared files with this header, so one text is both
// the shader and its reference. Compile its users with -ffp-contract=off.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>

namespace lumvane::manual_edit::gpu::shader {

using uint = std::uint32_t;
// GLSL's `precise float`: C++ never contracts under -ffp-contract=off.
using pfloat = float;
// The element of a constant table: const here; the shader declares its
// tables as private globals instead, as every dynamic index into a GLSL
// const array copies the whole array.
using table_float = const float;

// Integer texel coordinates. It has kSize but no operator[], so FloatVector rejects it and none of
// the component-wise templates below apply to it; its only arithmetic is the two operators further
// down.
struct ivec2 {
  static constexpr int kSize = 2;
  int x = 0, y = 0;
  ivec2() = default;
  ivec2(int x_, int y_) : x(x_), y(y_) {}
};

// Only built and returned, as lut_size does; like ivec2 it has no subscript, so no operator or
// built-in below accepts it.
struct ivec3 {
  static constexpr int kSize = 3;
  int x = 0, y = 0, z = 0;
  ivec3() = default;
  ivec3(int x_, int y_, int z_) : x(x_), y(y_), z(z_) {}
};

// The one-scalar constructor is explicit, so a float turns into a vector only where the text
// writes vec2(s), as GLSL requires; the ivec2 one converts each component as GLSL's vec2(ivec2)
// does.
struct vec2 {
  static constexpr int kSize = 2;
  float x = 0, y = 0;
  vec2() = default;
  explicit vec2(float s) : x(s), y(s) {}
  vec2(float x_, float y_) : x(x_), y(y_) {}
  explicit vec2(ivec2 v) : x(static_cast<float>(v.x)), y(static_cast<float>(v.y)) {}
  // Indexes through &x, relying on the float members lying one after another; each() and dot()
  // reach every component this way.
  float& operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }
};

struct vec3 {
  static constexpr int kSize = 3;
  float x = 0, y = 0, z = 0;
  vec3() = default;
  explicit vec3(float s) : x(s), y(s), z(s) {}
  vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  float& operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }
};

struct vec4 {
  static constexpr int kSize = 4;
  float x = 0, y = 0, z = 0, w = 0;
  vec4() = default;
  explicit vec4(float s) : x(s), y(s), z(s), w(s) {}
  vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  // GLSL's vec4(v, w): the three components of v, then w.
  vec4(vec3 v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}
  float& operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }
};

// Admits the float vectors only: kSize gives the loop bound and v[0] must yield something
// convertible to float, which excludes ivec2 and ivec3.
template <class V>
concept FloatVector = requires(V v) {
  V::kSize;
  { v[0] } -> std::convertible_to<float>;
};

// f applied to each component (of one, two or three vectors).
template <FloatVector V, class F>
V each(V a, F f) {
  // `a` is taken by value, so the loop overwrites the copy and returns it; the caller's vector is
  // left as it was.
  for (int i = 0; i < V::kSize; ++i) a[i] = f(a[i]);
  return a;
}
template <FloatVector V, class F>
V each(V a, const V& b, F f) {
  for (int i = 0; i < V::kSize; ++i) a[i] = f(a[i], b[i]);
  return a;
}
template <FloatVector V, class F>
V each(V a, const V& b, const V& c, F f) {
  for (int i = 0; i < V::kSize; ++i) a[i] = f(a[i], b[i], c[i]);
  return a;
}

// Both operands must be the same V, since V is deduced from both: vec3 + vec4 does not compile,
// just as GLSL rejects it.
template <FloatVector V> V operator+(V a, const V& b) { return each(a, b, [](float p, float q) { return p + q; }); }
template <FloatVector V> V operator-(V a, const V& b) { return each(a, b, [](float p, float q) { return p - q; }); }
template <FloatVector V> V operator*(V a, const V& b) { return each(a, b, [](float p, float q) { return p * q; }); }
template <FloatVector V> V operator/(V a, const V& b) { return each(a, b, [](float p, float q) { return p / q; }); }
template <FloatVector V> V operator+(V a, float s) { return each(a, [s](float p) { return p + s; }); }
template <FloatVector V> V operator-(V a, float s) { return each(a, [s](float p) { return p - s; }); }
template <FloatVector V> V operator*(V a, float s) { return each(a, [s](float p) { return p * s; }); }
template <FloatVector V> V operator/(V a, float s) { return each(a, [s](float p) { return p / s; }); }
// The scalar-first forms keep the operand order for the non-commutative cases: 1.0f - vec3(1, 2,
// 3) is (0, -1, -2) and 1.0f / vec2(2, 4) is (0.5, 0.25).
template <FloatVector V> V operator+(float s, V a) { return each(a, [s](float p) { return s + p; }); }
template <FloatVector V> V operator-(float s, V a) { return each(a, [s](float p) { return s - p; }); }
template <FloatVector V> V operator*(float s, V a) { return each(a, [s](float p) { return s * p; }); }
template <FloatVector V> V operator/(float s, V a) { return each(a, [s](float p) { return s / p; }); }
template <FloatVector V> V operator-(V a) { return each(a, [](float p) { return -p; }); }
// Each compound form is the plain operator plus assignment, so it rounds exactly as `a = a + b`
// would.
template <FloatVector V> V& operator+=(V& a, const V& b) { return a = a + b; }
template <FloatVector V> V& operator-=(V& a, const V& b) { return a = a - b; }
template <FloatVector V> V& operator*=(V& a, const V& b) { return a = a * b; }
template <FloatVector V> V& operator*=(V& a, float s) { return a = a * s; }
template <FloatVector V> V& operator/=(V& a, float s) { return a = a / s; }

// Integer vectors get only addition and subtraction, enough for moving a texel coordinate by a
// tile offset.
inline ivec2 operator+(ivec2 a, ivec2 b) { return ivec2(a.x + b.x, a.y + b.y); }
inline ivec2 operator-(ivec2 a, ivec2 b) { return ivec2(a.x - b.x, a.y - b.y); }

// Scalar built-ins, as GLSL defines them.
inline float abs(float x) { return std::fabs(x); }
// Both comparisons fail for NaN and for -0, so sign returns 0 for either.
inline float sign(float x) { return x > 0 ? 1.0f : (x < 0 ? -1.0f : 0.0f); }
inline float floor(float x) { return std::floor(x); }
inline float ceil(float x) { return std::ceil(x); }
inline float trunc(float x) { return std::trunc(x); }
// Relies on the rounding mode never being changed on the calling thread: 2.5 gives 2, 3.5 gives 4.
inline float roundEven(float x) { return std::nearbyint(x); }  // the default mode rounds half to even
// Measured from floor, not toward zero: fract(-0.25) is 0.75.
inline float fract(float x) { return x - std::floor(x); }
// Written as GLSL defines them, with the first argument returned whenever the comparison fails; so
// a NaN in either argument comes back only when it is the first, and clamp(NaN, lo, hi) stays NaN.
inline float min(float a, float b) { return b < a ? b : a; }
inline float max(float a, float b) { return a < b ? b : a; }
inline int min(int a, int b) { return b < a ? b : a; }
inline uint min(uint a, uint b) { return b < a ? b : a; }
inline int max(int a, int b) { return a < b ? b : a; }
inline float clamp(float x, float lo, float hi) { return min(max(x, lo), hi); }
inline int clamp(int x, int lo, int hi) { return min(max(x, lo), hi); }
// Kept as a*(1-t) + b*t rather than a + (b-a)*t, so the rounding matches the device: mix(2, 4,
// 0.25) = 1.5 + 1 = 2.5.
inline float mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }
// A value equal to the edge gives 1: step(0.5, 0.5) is 1.
inline float step(float edge, float x) { return x < edge ? 0.0f : 1.0f; }
// Worked through: smoothstep(0.5, 1, 0.75) has t = 0.5 and returns 0.25 * 2 = 0.5.
inline float smoothstep(float e0, float e1, float x) {
  const float t = clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
inline float sqrt(float x) { return std::sqrt(x); }
inline float pow(float x, float y) { return std::pow(x, y); }
inline float exp(float x) { return std::exp(x); }
inline float exp2(float x) { return std::exp2(x); }
inline float log2(float x) { return std::log2(x); }
inline float sin(float x) { return std::sin(x); }
inline float cos(float x) { return std::cos(x); }
// GLSL's two-argument atan takes y first, which is also std::atan2's order.
inline float atan(float y, float x) { return std::atan2(y, x); }

// Their component-wise forms.
template <FloatVector V> V abs(V a) { return each(a, [](float p) { return abs(p); }); }
template <FloatVector V> V floor(V a) { return each(a, [](float p) { return floor(p); }); }
template <FloatVector V> V fract(V a) { return each(a, [](float p) { return fract(p); }); }
template <FloatVector V> V sqrt(V a) { return each(a, [](float p) { return sqrt(p); }); }
template <FloatVector V> V exp2(V a) { return each(a, [](float p) { return exp2(p); }); }
template <FloatVector V> V log2(V a) { return each(a, [](float p) { return log2(p); }); }
template <FloatVector V> V min(V a, const V& b) { return each(a, b, [](float p, float q) { return min(p, q); }); }
template <FloatVector V> V max(V a, const V& b) { return each(a, b, [](float p, float q) { return max(p, q); }); }
// The scalar-bound forms apply the same scalar to every component, as GLSL's min(vec, float) does.
template <FloatVector V> V min(V a, float s) { return each(a, [s](float p) { return min(p, s); }); }
template <FloatVector V> V max(V a, float s) { return each(a, [s](float p) { return max(p, s); }); }
template <FloatVector V> V pow(V a, const V& b) { return each(a, b, [](float p, float q) { return pow(p, q); }); }
template <FloatVector V> V clamp(V a, float lo, float hi) {
  return each(a, [lo, hi](float p) { return clamp(p, lo, hi); });
}
template <FloatVector V> V mix(V a, const V& b, float t) {
  return each(a, b, [t](float p, float q) { return mix(p, q, t); });
}
// The vector-weight form mixes each component with its own weight.
template <FloatVector V> V mix(V a, const V& b, const V& t) {
  return each(a, b, t, [](float p, float q, float s) { return mix(p, q, s); });
}
// Sums from the first product up, in a fixed order, so dot(vec3(1, 2, 3), vec3(4, 5, 6)) is (4 +
// 10) + 18 = 32.
template <FloatVector V> float dot(const V& a, const V& b) {
  float sum = a[0] * b[0];
  for (int i = 1; i < V::kSize; ++i) sum += a[i] * b[i];
  return sum;
}
// length(vec2(3, 4)) is sqrt(25) = 5.
template <FloatVector V> float length(const V& a) { return sqrt(dot(a, a)); }

}  // namespace lumvane::manual_edit::gpu::shader
