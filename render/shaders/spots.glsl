// render/shaders/spots.glsl: heal and clone patches, `stage_spots`.
//
// `SpotParams` is mirrored in render/spots_stage.h (StageMath::SpotGPU);
// the C++ reference is in render/spots_stage_test.cpp. Every patch reads
// the stage input, so a source inside another spot's target copies the
// unretouched image.

#ifdef stage_spots
layout(local_size_x = 64, local_size_y = 4) in;
struct SpotParams {
  vec4 pos;    // target x, y; source x, y (pixels)
  vec4 shape;  // radius (pixels), feather, opacity, mode (0 heal, 1 clone)
};
// At least one entry; `count4.x` of them are spots, at most 64.
layout(std430, binding = 0) readonly buffer Spots { SpotParams spots[]; };
layout(std140, binding = 1) uniform SpotCount { ivec4 count4; };  // x = spots in use
layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba16f) uniform writeonly image2D dst;

// The spots that reach this work group's tile, as a 64-bit set in spot
// order, and their heal offsets. Most tiles meet no spot, and a software
// rasteriser runs both sides of a per-pixel branch, so the per-pixel loop
// visits only the tile's spots and the rings are sampled once per tile.
shared uint tileSpots[2];
shared vec3 healOffset[64];

vec3 ring(vec2 m, float r, vec2 size) {
  vec3 s = vec3(0.0);
  for (int k = 0; k < 8; ++k) {
    float a = float(k) * 0.785398;
    s += texture(src, (m + 1.25 * r * vec2(cos(a), sin(a))) / size).rgb;
  }
  return s / 8.0;
}

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 isize = imageSize(dst);
  vec2 size = vec2(isize);
  int count = clamp(count4.x, 0, 64);
  uint lane = gl_LocalInvocationIndex;
  if (lane < 2u) tileSpots[lane] = 0u;
  barrier();
  // Pixel centres of the tile, clipped to the image.
  vec2 lo = vec2(gl_WorkGroupID.xy * gl_WorkGroupSize.xy) + 0.5;
  vec2 hi = min(lo + vec2(gl_WorkGroupSize.xy) - 1.0, size - 0.5);
  if (int(lane) < count) {
    int i = int(lane);
    vec4 P = spots[i].pos, S = spots[i].shape;
    // Distance from the target centre to the nearest point of the tile.
    vec2 gap = max(max(lo - P.xy, P.xy - hi), vec2(0.0));
    if (length(gap) < S.x) {
      atomicOr(tileSpots[i >> 5], 1u << uint(i & 31));
      healOffset[i] = S.w < 0.5 ? ring(P.xy, S.x, size) - ring(P.zw, S.x, size) : vec3(0.0);
    }
  }
  barrier();
  if (any(greaterThanEqual(p, isize))) return;
  vec2 q = vec2(p) + 0.5;
  vec3 c = texelFetch(src, p, 0).rgb;
  for (int word = 0; word < 2; ++word) {
    uint set = tileSpots[word];
    while (set != 0u) {
      int i = word * 32 + findLSB(set);
      set &= set - 1u;
      vec4 P = spots[i].pos, S = spots[i].shape;
      vec2 rel = q - P.xy;
      float d = length(rel) / S.x;
      if (d >= 1.0) continue;
      float inner = 1.0 - S.y;
      float w = (1.0 - smooth01(inner, max(1.0, inner + 0.0001), d)) * S.z;
      if (w <= 0.0) continue;
      vec3 patch_ = texture(src, (P.zw + rel) / size).rgb;
      if (S.w < 0.5) patch_ = max(patch_ + healOffset[i], vec3(0.0));
      c += (patch_ - c) * w;
    }
  }
  imageStore(dst, p, stage_out(c));
}
#endif
