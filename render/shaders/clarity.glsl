// render/shaders/clarity.glsl: the clarity pyramid and `stage_clarity`.
//
// `BlurUniforms` and `ClarityUniforms` are mirrored in
// render/clarity_stage.h; the C++ reference is in
// render/clarity_stage_test.cpp. Pyramid levels hold (sqrt luminance,
// darkest channel); `clarity_apply` itself is in common.glsl because the
// local adjustments use it too.

#ifdef clarity_down2
layout(local_size_x = 64, local_size_y = 4) in;
layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rg16f) uniform writeonly image2D dst;
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(p, imageSize(dst)))) return;
  ivec2 last = textureSize(src, 0) - 1;
  vec2 s = vec2(0.0);
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      vec3 c = max(texelFetch(src, min(2 * p + ivec2(i, j), last), 0).rgb, vec3(0.0));
      s += vec2(sqrt(luma(c)), min(c.r, min(c.g, c.b)));
    }
  imageStore(dst, p, vec4(s / 4.0, 0.0, 1.0));
}
#endif

#ifdef clarity_down4
layout(local_size_x = 64, local_size_y = 4) in;
layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rg16f) uniform writeonly image2D dst;
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(p, imageSize(dst)))) return;
  ivec2 last = textureSize(src, 0) - 1;
  vec2 s = vec2(0.0);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) s += texelFetch(src, min(4 * p + ivec2(i, j), last), 0).rg;
  imageStore(dst, p, vec4(s / 16.0, 0.0, 1.0));
}
#endif

#ifdef clarity_blur
layout(local_size_x = 64, local_size_y = 4) in;
layout(std140, binding = 0) uniform BlurUniforms {
  ivec2 dir;
  int radius;
  float inv2s2;
};
layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rg16f) uniform writeonly image2D dst;
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(p, imageSize(dst)))) return;
  ivec2 last = textureSize(src, 0) - 1;
  vec2 s = vec2(0.0);
  float ws = 0.0;
  for (int k = -radius; k <= radius; ++k) {
    float w = exp(-float(k * k) * inv2s2);
    s += w * texelFetch(src, clamp(p + dir * k, ivec2(0), last), 0).rg;
    ws += w;
  }
  imageStore(dst, p, vec4(s / ws, 0.0, 1.0));
}
#endif

#ifdef stage_clarity
layout(local_size_x = 64, local_size_y = 4) in;
layout(std140, binding = 0) uniform ClarityUniforms { float clarity, texture_, dehaze, pad; };
layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba16f) uniform writeonly image2D dst;
layout(binding = 2) uniform sampler2D fine;
layout(binding = 3) uniform sampler2D coarse;
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (any(greaterThanEqual(p, size))) return;
  vec2 uv = (vec2(p) + 0.5) / vec2(size);
  vec3 c0 = texelFetch(src, p, 0).rgb;
  imageStore(dst, p, stage_out(clarity_apply(c0, c0, uv, fine, coarse, clarity, texture_, dehaze)));
}
#endif
