// render/shaders/xtrans.glsl: 6x6 X-Trans mosaics to linear sRGB with per-cell plane-fit taps.
//
// `XTUniforms` is mirrored in render/xtrans_demosaic.h, which also computes
// the tap tables (one buffer: fast, green, own, diff). Tap k addresses the
// 7x7 window offset (k mod 7 - 3, k div 7 - 3); a cell (phase) is
// (y mod 6) * 6 + (x mod 6). Edge samples are shifted by 6 inwards, which
// keeps the pattern phase, then clamped.

#if defined(xtrans_fast) || defined(xtrans_green) || defined(xtrans_chroma)
layout(local_size_x = 16, local_size_y = 8) in;
layout(std140, binding = 0) uniform XTUniforms {
  vec4 scale;  // per colour: multiplier / (white - mean black)
  vec4 m0;
  vec4 m1;
  vec4 m2;
  float gain;  // own-colour correction of the green pass
};
layout(std430, binding = 1) readonly buffer Taps { float taps[]; };
layout(std430, binding = 2) readonly buffer Pattern { uint pattern[36]; };
layout(std430, binding = 3) readonly buffer Black { float black[36]; };
layout(binding = 0) uniform usampler2D mosaic;

const int FAST = 0, GREEN = 5292, OWN = 7056, DIFF = 8820;

int phase(ivec2 p) { return (p.y % 6) * 6 + (p.x % 6); }

ivec2 sample_pos(ivec2 p, int k, ivec2 size) {
  ivec2 s = p + ivec2(k % 7 - 3, k / 7 - 3);
  if (s.x < 0) s.x += 6;
  if (s.y < 0) s.y += 6;
  if (s.x >= size.x) s.x -= 6;
  if (s.y >= size.y) s.y -= 6;
  return clamp(s, ivec2(0), size - 1);
}

float S(ivec2 p) {
  int ph = phase(p);
  float raw = float(texelFetch(mosaic, p, 0).r);
  return clamp((raw - black[ph]) * scale[pattern[ph]], 0.0, 1.0);
}

vec4 finish(vec3 rgb) {
  rgb = clamp(rgb, 0.0, 1.0);
  return vec4(clamp(vec3(dot(m0.xyz, rgb), dot(m1.xyz, rgb), dot(m2.xyz, rgb)), 0.0, 1.0), 1.0);
}
#endif

#ifdef xtrans_fast
layout(binding = 1, rgba16) uniform writeonly image2D dst;
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = textureSize(mosaic, 0);
  if (any(greaterThanEqual(p, size))) return;
  int ph = phase(p);
  uint own = pattern[ph];
  vec3 rgb;
  for (uint q = 0u; q < 3u; ++q) {
    if (q == own) {
      rgb[q] = S(p);
      continue;
    }
    float v = 0.0;
    int base = FAST + (ph * 3 + int(q)) * 49;
    for (int k = 0; k < 49; ++k) {
      float t = taps[base + k];
      if (t != 0.0) v += t * S(sample_pos(p, k, size));
    }
    rgb[q] = v;
  }
  imageStore(dst, p, finish(rgb));
}
#endif

#ifdef xtrans_green
layout(binding = 1, r16f) uniform writeonly image2D plane;
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = textureSize(mosaic, 0);
  if (any(greaterThanEqual(p, size))) return;
  int ph = phase(p);
  float s = S(p);
  if (pattern[ph] == 1u) {
    imageStore(plane, p, vec4(s));
    return;
  }
  float fitG = 0.0, fitS = 0.0;
  for (int k = 0; k < 49; ++k) {
    float g = taps[GREEN + ph * 49 + k], o = taps[OWN + ph * 49 + k];
    if (g == 0.0 && o == 0.0) continue;
    float v = S(sample_pos(p, k, size));
    fitG += g * v;
    fitS += o * v;
  }
  imageStore(plane, p, vec4(clamp(fitG + gain * (s - fitS), 0.0, 1.0)));
}
#endif

#ifdef xtrans_chroma
layout(binding = 1, r16f) uniform readonly image2D plane;
layout(binding = 2, rgba16) uniform writeonly image2D dst;
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = textureSize(mosaic, 0);
  if (any(greaterThanEqual(p, size))) return;
  int ph = phase(p);
  uint own = pattern[ph];
  float s = S(p);
  float G = imageLoad(plane, p).r;
  vec3 rgb = vec3(0.0, own == 1u ? s : G, 0.0);
  for (int slot = 0; slot < 2; ++slot) {
    uint colour = slot == 0 ? 0u : 2u;
    float v;
    if (colour == own) {
      v = s;
    } else {
      v = G;
      int base = DIFF + (ph * 2 + slot) * 49;
      for (int k = 0; k < 49; ++k) {
        float t = taps[base + k];
        if (t == 0.0) continue;
        ivec2 q = sample_pos(p, k, size);
        v += t * (S(q) - imageLoad(plane, q).r);
      }
    }
    rgb[colour] = v;
  }
  imageStore(dst, p, finish(rgb));
}
#endif
