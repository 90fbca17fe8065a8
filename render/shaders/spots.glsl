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
layout(std140, binding = 0) uniform Spots { SpotParams spots[64]; };
layout(std140, binding = 1) uniform SpotCount { ivec4 count4; };  // x = spots in use
layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba16f) uniform writeonly image2D dst;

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
  if (any(greaterThanEqual(p, isize))) return;
  vec2 size = vec2(isize);
  vec2 q = vec2(p) + 0.5;
  vec3 c = texelFetch(src, p, 0).rgb;
  for (int i = 0; i < min(count4.x, 64); ++i) {
    vec4 P = spots[i].pos, S = spots[i].shape;
    vec2 rel = q - P.xy;
    float d = length(rel) / S.x;
    if (d >= 1.0) continue;
    float inner = 1.0 - S.y;
    float w = (1.0 - smooth01(inner, max(1.0, inner + 0.0001), d)) * S.z;
    if (w <= 0.0) continue;
    vec3 patch_ = texture(src, (P.zw + rel) / size).rgb;
    if (S.w < 0.5) patch_ = max(patch_ + ring(P.xy, S.x, size) - ring(P.zw, S.x, size), vec3(0.0));
    c += (patch_ - c) * w;
  }
  imageStore(dst, p, stage_out(c));
}
#endif
