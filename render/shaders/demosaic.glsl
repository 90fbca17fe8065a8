// render/shaders/demosaic.glsl: sensor mosaic to linear sRGB, and source uploads.
//
// `DemosaicUniforms` is mirrored in render/demosaic.h; the C++ references
// of both Bayer kernels are in render/demosaic_test.cpp. Pattern values are
// 0 red, 1 green, 2 blue and 3 the second green.

#if defined(demosaic_bilinear) || defined(demosaic_mhc)
layout(local_size_x = 16, local_size_y = 8) in;
layout(std140, binding = 0) uniform DemosaicUniforms {
  vec4 black;  // black level per CFA position (y mod 2) * 2 + (x mod 2)
  vec4 scale;  // white-balance multiplier / (white - mean black), per position
  uvec4 cfa;   // colour per position
  vec4 m0;     // camera to linear sRGB, row by row
  vec4 m1;
  vec4 m2;
};
layout(binding = 0) uniform usampler2D mosaic;
layout(binding = 1, rgba16) uniform writeonly image2D dst;

// Mirrors an index into 0..n-1 so that the mirrored sample keeps its CFA parity.
int mirror(int i, int n) {
  if (i < 0) i = -i;
  if (i >= n) i = 2 * (n - 1) - i;
  return clamp(i, 0, n - 1);
}

int cfa_pos(int x, int y) { return (y & 1) * 2 + (x & 1); }
uint colour_at(int x, int y) {
  uint c = cfa[cfa_pos(x, y)];
  return c == 3u ? 1u : c;
}

float S(int x, int y) {
  ivec2 size = textureSize(mosaic, 0);
  int mx = mirror(x, size.x), my = mirror(y, size.y);
  float v = float(texelFetch(mosaic, ivec2(mx, my), 0).r);
  int p = cfa_pos(mx, my);
  return clamp((v - black[p]) * scale[p], 0.0, 1.0);
}

void write_rgb(ivec2 p, vec3 rgb) {
  rgb = clamp(rgb, 0.0, 1.0);
  vec3 o = vec3(dot(m0.xyz, rgb), dot(m1.xyz, rgb), dot(m2.xyz, rgb));
  imageStore(dst, p, vec4(clamp(o, 0.0, 1.0), 1.0));
}

// Puts the horizontal neighbours' colour h and the vertical one v at a green site.
vec3 green_site(int x, int y, float s, float h, float v) {
  bool redRow = colour_at(x + 1, y) == 0u;
  return redRow ? vec3(h, s, v) : vec3(v, s, h);
}
vec3 chroma_site(uint c, float s, float g, float opposite) {
  return c == 0u ? vec3(s, g, opposite) : vec3(opposite, g, s);
}
#endif

#ifdef demosaic_bilinear
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(p, imageSize(dst)))) return;
  int x = p.x, y = p.y;
  uint c = colour_at(x, y);
  float s = S(x, y);
  float l = S(x - 1, y), r = S(x + 1, y), t = S(x, y - 1), b = S(x, y + 1);
  vec3 rgb;
  if (c == 1u) {
    rgb = green_site(x, y, s, 0.5 * (l + r), 0.5 * (t + b));
  } else {
    float d = S(x - 1, y - 1) + S(x + 1, y - 1) + S(x - 1, y + 1) + S(x + 1, y + 1);
    rgb = chroma_site(c, s, 0.25 * (l + r + t + b), 0.25 * d);
  }
  write_rgb(p, rgb);
}
#endif

#ifdef demosaic_mhc
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(p, imageSize(dst)))) return;
  int x = p.x, y = p.y;
  uint c = colour_at(x, y);
  float s = S(x, y);
  float l1 = S(x - 1, y), r1 = S(x + 1, y), t1 = S(x, y - 1), b1 = S(x, y + 1);
  float l2 = S(x - 2, y), r2 = S(x + 2, y), t2 = S(x, y - 2), b2 = S(x, y + 2);
  float D = S(x - 1, y - 1) + S(x + 1, y - 1) + S(x - 1, y + 1) + S(x + 1, y + 1);
  float H1 = l1 + r1, V1 = t1 + b1, F = l2 + r2 + t2 + b2;
  vec3 rgb;
  if (c == 1u) {
    float xh = (5.0 * s + 4.0 * H1 - (l2 + r2) - D + 0.5 * (t2 + b2)) / 8.0;
    float xv = (5.0 * s + 4.0 * V1 - (t2 + b2) - D + 0.5 * (l2 + r2)) / 8.0;
    rgb = green_site(x, y, s, xh, xv);
  } else {
    float g = (4.0 * s + 2.0 * (H1 + V1) - F) / 8.0;
    float o = (6.0 * s + 2.0 * D - 1.5 * F) / 8.0;
    rgb = chroma_site(c, s, g, o);
  }
  write_rgb(p, rgb);
}
#endif

#ifdef rgb16_to_rgba16
layout(local_size_x = 16, local_size_y = 8) in;
// Interleaved 16-bit R, G, B samples, two per word (little-endian halves).
layout(std430, binding = 0) readonly buffer Samples { uint words[]; };
layout(binding = 0, rgba16) uniform writeonly image2D dst;
float sample16(uint i) { return float((words[i >> 1] >> ((i & 1u) * 16u)) & 0xffffu) / 65535.0; }
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (any(greaterThanEqual(p, size))) return;
  uint i = (uint(p.y) * uint(size.x) + uint(p.x)) * 3u;
  imageStore(dst, p, vec4(sample16(i), sample16(i + 1u), sample16(i + 2u), 1.0));
}
#endif

#ifdef orient_image
layout(local_size_x = 32, local_size_y = 8) in;
layout(std140, binding = 0) uniform Orient { int orientation; };  // EXIF code
layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba16) uniform writeonly image2D dst;
void main() {
  ivec2 d = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(d, imageSize(dst)))) return;
  ivec2 s = textureSize(src, 0);
  int w = s.x, h = s.y, dx = d.x, dy = d.y;
  ivec2 from;
  switch (orientation) {
    case 2: from = ivec2(w - 1 - dx, dy); break;
    case 3: from = ivec2(w - 1 - dx, h - 1 - dy); break;
    case 4: from = ivec2(dx, h - 1 - dy); break;
    case 5: from = ivec2(dy, dx); break;
    case 6: from = ivec2(dy, h - 1 - dx); break;
    case 7: from = ivec2(w - 1 - dy, h - 1 - dx); break;
    case 8: from = ivec2(w - 1 - dy, dx); break;
    default: from = d; break;
  }
  imageStore(dst, d, texelFetch(src, from, 0));
}
#endif
