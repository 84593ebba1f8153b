// Tetrahedral sampling of the 3D colour look-up table with exact texel
// loads (red along width, green along height, blue along depth). The
// includer provides `ivec3 lut_size()` and `vec3 lut_texel(ivec3)`.

// Only a table with two entries or more on every axis is a table; the
// 1 x 1 x 1 placeholder bound in its absence is not applied.
bool lut_is_bound() {
  ivec3 n = lut_size();
  return n.x >= 2 && n.y >= 2 && n.z >= 2;
}

vec3 lut_corner(ivec3 base, ivec3 top, int r, int g, int b) {
  return lut_texel(ivec3(r == 0 ? base.x : top.x, g == 0 ? base.y : top.y, b == 0 ? base.z : top.z));
}

vec3 sample_lut_tetrahedral(vec3 u) {
  ivec3 n = lut_size();
  vec3 p = vec3(clamp(u.x, 0.0f, 1.0f) * float(n.x - 1), clamp(u.y, 0.0f, 1.0f) * float(n.y - 1),
                clamp(u.z, 0.0f, 1.0f) * float(n.z - 1));
  ivec3 base = ivec3(int(floor(p.x)), int(floor(p.y)), int(floor(p.z)));
  vec3 f = vec3(p.x - float(base.x), p.y - float(base.y), p.z - float(base.z));
  ivec3 top = ivec3(min(base.x + 1, n.x - 1), min(base.y + 1, n.y - 1), min(base.z + 1, n.z - 1));
  vec3 c000 = lut_corner(base, top, 0, 0, 0);
  vec3 c111 = lut_corner(base, top, 1, 1, 1);
  if (f.x > f.y) {
    if (f.y > f.z) {
      return c000 * (1.0f - f.x) + lut_corner(base, top, 1, 0, 0) * (f.x - f.y) +
             lut_corner(base, top, 1, 1, 0) * (f.y - f.z) + c111 * f.z;
    }
    if (f.x > f.z) {
      return c000 * (1.0f - f.x) + lut_corner(base, top, 1, 0, 0) * (f.x - f.z) +
             lut_corner(base, top, 1, 0, 1) * (f.z - f.y) + c111 * f.y;
    }
    return c000 * (1.0f - f.z) + lut_corner(base, top, 0, 0, 1) * (f.z - f.x) +
           lut_corner(base, top, 1, 0, 1) * (f.x - f.y) + c111 * f.y;
  }
  if (f.z > f.y) {
    return c000 * (1.0f - f.z) + lut_corner(base, top, 0, 0, 1) * (f.z - f.y) +
           lut_corner(base, top, 0, 1, 1) * (f.y - f.x) + c111 * f.x;
  }
  if (f.z > f.x) {
    return c000 * (1.0f - f.y) + lut_corner(base, top, 0, 1, 0) * (f.y - f.z) +
           lut_corner(base, top, 0, 1, 1) * (f.z - f.x) + c111 * f.x;
  }
  return c000 * (1.0f - f.y) + lut_corner(base, top, 0, 1, 0) * (f.y - f.x) +
         lut_corner(base, top, 1, 1, 0) * (f.x - f.z) + c111 * f.z;
}
