// render/shaders/local.glsl: local adjustments, `stage_local` and `mask_weight`.
//
// `LocalMaskParams` is mirrored in render/local_stage.h
// (StageMath::LocalMaskGPU); the C++ reference is in
// render/local_stage_test.cpp. Up to eight adjustments per dispatch, each
// applied to the result of the ones before, all measuring their ranges and
// detail on the stage input (the reference).

#if defined(stage_local) || defined(mask_weight)
struct LocalMaskParams {
  vec4 wb;     // channel multipliers; w = opacity
  vec4 toneA;  // blacks, shadows, highlights, whites
  vec4 toneB;  // contrast, vibrance, saturation; w = flags (1 tone, 2 colour, 4 wb, 8 local contrast)
  vec4 lc;     // clarity, texture, dehaze; w = invert
  vec4 lum;    // min, max, smoothness, on
  vec4 col;    // hue, tolerance, smoothness, on
};

float range_weight(vec3 r, LocalMaskParams p) {
  float w = 1.0;
  if (p.lum.w > 0.5) {
    float L = srgb_encode(max(luma(r), 0.0));
    float s = max(0.5 * p.lum.z, 0.0001);
    w *= smooth01(p.lum.x - s, p.lum.x, L) * (1.0 - smooth01(p.lum.y, p.lum.y + s, L));
  }
  if (p.col.w > 0.5 && w > 0.0) {
    vec3 lab = lin_to_oklab(max(r, vec3(0.0)));
    float g = smooth01(0.0, 0.03, length(lab.yz));
    float dh = abs(hue_deg(lab) - p.col.x);
    dh = min(dh, 360.0 - dh);
    float inner = p.col.y * (1.0 - p.col.z);
    float outer = max(p.col.y, inner + 0.01);
    w *= (1.0 - smooth01(inner, outer, dh)) * g;
  }
  return w;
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
  if ((f & 4) != 0) c = min(c * p.wb.xyz, vec3(STAGE_MAX));
  if ((f & 1) != 0) c = apply_tone(c, p.toneA.x, p.toneA.y, p.toneA.z, p.toneA.w, p.toneB.x);
  if ((f & 2) != 0) c = apply_sat_vib(c, p.toneB.y, p.toneB.z);
  if ((f & 8) != 0) c = clarity_apply(ref, c, uv, fine, coarse, p.lc.x, p.lc.y, p.lc.z);
  return min(c, vec3(STAGE_MAX));
}

float mask_at(int i, vec2 uv) {
  // Indexing a sampler array needs a constant or uniform index: unrolled.
  switch (i) {
    case 0: return textureLod(masks[0], uv, 0.0).r;
    case 1: return textureLod(masks[1], uv, 0.0).r;
    case 2: return textureLod(masks[2], uv, 0.0).r;
    case 3: return textureLod(masks[3], uv, 0.0).r;
    case 4: return textureLod(masks[4], uv, 0.0).r;
    case 5: return textureLod(masks[5], uv, 0.0).r;
    case 6: return textureLod(masks[6], uv, 0.0).r;
    default: return textureLod(masks[7], uv, 0.0).r;
  }
}

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (any(greaterThanEqual(p, size))) return;
  vec2 uv = (vec2(p) + 0.5) / vec2(size);
  vec3 c = texelFetch(src, p, 0).rgb;
  vec3 r = texelFetch(reference, p, 0).rgb;
  for (int i = 0; i < clamp(count4.x, 0, 8); ++i) {
    LocalMaskParams q = params[i];
    float m = mask_at(i, uv);
    if (q.lc.w > 0.5) m = 1.0 - m;
    m *= q.wb.w;
    if (m <= 0.0) continue;
    m *= range_weight(r, q);
    if (m <= 0.0) continue;
    vec3 a = apply_local(c, r, uv, q);
    c += (a - c) * m;
  }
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
  float m = textureLod(mask, uv, 0.0).r;
  if (param.lc.w > 0.5) m = 1.0 - m;
  if (m > 0.0) m *= range_weight(textureLod(reference, uv, 0.0).rgb, param);
  imageStore(weight, p, vec4(m));
}
#endif
