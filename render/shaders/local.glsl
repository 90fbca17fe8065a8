// render/shaders/local.glsl: local adjustments, `stage_local` and `mask_weight`.
//
// `LocalMaskParams` is mirrored in render/local_stage.h
// (StageMath::LocalMaskGPU); the C++ reference is in
// render/local_stage_test.cpp. Up to eight adjustments per dispatch, each
// applied to the result of the ones before, all measuring their ranges and
// detail on the stage input (the reference).

// `stage_local` is compiled per batch (LocalPass): LOCAL_COUNT adjustments
// and only the steps one of them uses, LOCAL_WB, LOCAL_TONE, LOCAL_COLOR,
// LOCAL_DETAIL, LOCAL_LUMINANCE_RANGE and LOCAL_HUE_RANGE (llvmpipe runs
// steps a uniform flag skips). Without LOCAL_COUNT it holds everything.
#if defined(mask_weight) || (defined(stage_local) && !defined(LOCAL_COUNT))
#define LOCAL_WB
#define LOCAL_TONE
#define LOCAL_COLOR
#define LOCAL_DETAIL
#define LOCAL_LUMINANCE_RANGE
#define LOCAL_HUE_RANGE
#endif
#if defined(stage_local) && !defined(LOCAL_COUNT)
#define LOCAL_COUNT 8
#endif

#if defined(stage_local) || defined(mask_weight)
struct LocalMaskParams {
  vec4 wb;     // channel multipliers; w = opacity
  vec4 toneA;  // blacks, shadows, highlights, whites
  vec4 toneB;  // contrast, vibrance, saturation; w = flags (1 tone, 2 colour, 4 wb, 8 local contrast)
  vec4 lc;     // clarity, texture, dehaze; w = flags: 1 shapes inverted, 2 range inverted, 4 components over the range
  vec4 lum;    // min, max, smoothness, on
  vec4 col;    // hue, tolerance, smoothness, on
};

float range_weight(vec3 r, LocalMaskParams p) {
  float w = 1.0;
#ifdef LOCAL_LUMINANCE_RANGE
  if (p.lum.w > 0.5) {
    float L = srgb_encode(max(luma(r), 0.0));
    float s = max(0.5 * p.lum.z, 0.0001);
    w *= smooth01(p.lum.x - s, p.lum.x, L) * (1.0 - smooth01(p.lum.y, p.lum.y + s, L));
  }
#endif
#ifdef LOCAL_HUE_RANGE
  if (p.col.w > 0.5 && w > 0.0) {
    vec3 lab = lin_to_oklab(max(r, vec3(0.0)));
    float g = smooth01(0.0, 0.03, length(lab.yz));
    float dh = abs(hue_deg(lab) - p.col.x);
    dh = min(dh, 360.0 - dh);
    float inner = p.col.y * (1.0 - p.col.z);
    float outer = max(p.col.y, inner + 0.01);
    w *= (1.0 - smooth01(inner, outer, dh)) * g;
  }
#endif
  return w;
}

// The selection at a place of mask value m and reference colour r
// (LocalAdjustment::selection in recipe/local_adjustment.cpp): the shapes
// (inverted when asked) narrowed by the range or by its inverse; or, when
// the components combine over the range, their result over what the range
// selects, from the pair of the mask (m.x over the whole photo, m.y over nothing).
float selection_weight(vec2 m, vec3 r, LocalMaskParams p) {
  int f = int(p.lc.w + 0.5);
  float s = (f & 1) != 0 ? 1.0 - m.x : m.x;
  if (s <= 0.0) return 0.0;
  float w = range_weight(r, p);
  if ((f & 2) != 0) w = 1.0 - w;
  return (f & 4) != 0 ? mix(m.y, m.x, w) : s * w;
}
#endif

#ifdef stage_local
layout(local_size_x = 64, local_size_y = 4) in;
layout(std140, binding = 0) uniform LocalParams { LocalMaskParams params[8]; };
layout(std140, binding = 1) uniform LocalCount { ivec4 count4; };  // x = entries in use, 1...8
layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba16f) uniform writeonly image2D dst;
layout(binding = 2) uniform sampler2D reference;
layout(binding = 3) uniform sampler2D fine;
layout(binding = 4) uniform sampler2D coarse;
layout(binding = 5) uniform sampler2D masks[8];

vec3 apply_local(vec3 c, vec3 ref, vec2 uv, LocalMaskParams p) {
  int f = int(p.toneB.w + 0.5);
#ifdef LOCAL_WB
  if ((f & 4) != 0) c = min(c * p.wb.xyz, vec3(STAGE_MAX));
#endif
#ifdef LOCAL_TONE
  if ((f & 1) != 0) c = apply_tone(c, p.toneA.x, p.toneA.y, p.toneA.z, p.toneA.w, p.toneB.x);
#endif
#ifdef LOCAL_COLOR
  if ((f & 2) != 0) c = apply_sat_vib(c, p.toneB.y, p.toneB.z);
#endif
#ifdef LOCAL_DETAIL
  if ((f & 8) != 0) c = clarity_apply(ref, c, uv, fine, coarse, p.lc.x, p.lc.y, p.lc.z);
#endif
  return min(c, vec3(STAGE_MAX));
}

// One adjustment of mask value m applied to c.
void local_step(inout vec3 c, vec3 r, vec2 uv, LocalMaskParams q, vec2 mask) {
  if (q.wb.w <= 0.0) return;
  float m = selection_weight(mask, r, q) * q.wb.w;
  if (m <= 0.0) return;
  vec3 a = apply_local(c, r, uv, q);
  c += (a - c) * m;
}

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (any(greaterThanEqual(p, size))) return;
  vec2 uv = (vec2(p) + 0.5) / vec2(size);
  vec3 c = texelFetch(src, p, 0).rgb;
  vec3 r = texelFetch(reference, p, 0).rgb;
  // Unrolled, so each step samples its own mask through a constant index.
#define LOCAL_STEP(i) \
  if (LOCAL_COUNT > i && count4.x > i) local_step(c, r, uv, params[i], textureLod(masks[i], uv, 0.0).rg);
  LOCAL_STEP(0) LOCAL_STEP(1) LOCAL_STEP(2) LOCAL_STEP(3) LOCAL_STEP(4) LOCAL_STEP(5) LOCAL_STEP(6) LOCAL_STEP(7)
  imageStore(dst, p, stage_out(c));
}
#endif

#ifdef mask_weight
layout(local_size_x = 64, local_size_y = 4) in;
layout(std140, binding = 0) uniform WeightParams { LocalMaskParams param; };
layout(binding = 0, r16f) uniform writeonly image2D weight;
layout(binding = 1) uniform sampler2D mask;
layout(binding = 2) uniform sampler2D reference;
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(weight);
  if (any(greaterThanEqual(p, size))) return;
  vec2 uv = (vec2(p) + 0.5) / vec2(size);
  float m = selection_weight(textureLod(mask, uv, 0.0).rg, textureLod(reference, uv, 0.0).rgb, param);
  imageStore(weight, p, vec4(m));
}
#endif
