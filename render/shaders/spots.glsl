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
// order. Most tiles meet no spot, and a software rasteriser may run both
// sides of a per-pixel branch, so the per-pixel loop visits only the
// tile's spots, and the 16 ring points of a tile's heal spot are sampled
// once by 16 invocations instead of by every pixel.
shared uint tileSpots[2];
shared vec3 ringSample[64 * 16];  // spot i: 8 around the target, then 8 around the source

vec2 ring_point(vec2 m, float r, int k) {
  float a = float(k) * 0.785398;
  return m + 1.25 * r * vec2(cos(a), sin(a));
}

// ring(target) - ring(source), each the mean of its 8 points in order.
vec3 heal_offset(int i) {
  vec3 t = vec3(0.0), s = vec3(0.0);
  for (int k = 0; k < 8; ++k) t += ringSample[i * 16 + k];
  for (int k = 0; k < 8; ++k) s += ringSample[i * 16 + 8 + k];
  return t / 8.0 - s / 8.0;
}

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 isize = imageSize(dst);
  vec2 size = vec2(isize);
  int count = clamp(count4.x, 0, 64);
  int lane = int(gl_LocalInvocationIndex);
  if (lane < 2) tileSpots[lane] = 0u;
  barrier();
  // Pixel centres of the tile, clipped to the image.
  vec2 lo = vec2(gl_WorkGroupID.xy * gl_WorkGroupSize.xy) + 0.5;
  vec2 hi = min(lo + vec2(gl_WorkGroupSize.xy) - 1.0, size - 0.5);
  if (lane < count) {
    vec4 P = spots[lane].pos, S = spots[lane].shape;
    // Distance from the target centre to the nearest pixel centre of the tile.
    vec2 gap = max(max(lo - P.xy, P.xy - hi), vec2(0.0));
    if (length(gap) < S.x) atomicOr(tileSpots[lane >> 5], 1u << uint(lane & 31));
  }
  barrier();
  uint sets[2] = uint[2](tileSpots[0], tileSpots[1]);
  if (lane < 16) {
    for (int word = 0; word < 2; ++word) {
      uint set = sets[word];
      while (set != 0u) {
        int i = word * 32 + findLSB(set);
        set &= set - 1u;
        vec4 P = spots[i].pos, S = spots[i].shape;
        if (S.w < 0.5) {
          vec2 m = lane < 8 ? P.xy : P.zw;
          ringSample[i * 16 + lane] = texture(src, ring_point(m, S.x, lane & 7) / size).rgb;
        }
      }
    }
  }
  barrier();
  if (any(greaterThanEqual(p, isize))) return;
  vec2 q = vec2(p) + 0.5;
  vec3 c = texelFetch(src, p, 0).rgb;
  for (int word = 0; word < 2; ++word) {
    uint set = sets[word];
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
      if (S.w < 0.5) patch_ = max(patch_ + heal_offset(i), vec3(0.0));
      c += (patch_ - c) * w;
    }
  }
  imageStore(dst, p, stage_out(c));
}
#endif
