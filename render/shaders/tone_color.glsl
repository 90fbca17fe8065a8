// render/shaders/tone_color.glsl: the tone and colour stage, `stage_tone_color`.
//
// `StageBUniforms` and the parameter table P are mirrored in
// render/tone_color_stage.h; the C++ reference is in
// render/tone_color_stage_test.cpp. Steps run in a fixed order, each only
// when its flag is set: tone, saturation/vibrance, HSL, skin tone, black and
// white, grading, curves. Compiled with TC_STEPS, the kernel holds only the
// steps whose TC_ names are defined (see toneColorDefines).

#ifdef stage_tone_color
layout(local_size_x = 64, local_size_y = 4) in;
layout(std140, binding = 0) uniform StageBUniforms {
  float blacks, shadows, highlights, whites, contrast, vibrance, saturation;
  int toneOn, colorOn, curveOn, hslOn, gradeOn, bwOn, skinOn, pad1;
};
layout(std140, binding = 1) uniform ToneColorTable { vec4 P[16]; };
layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba16f) uniform writeonly image2D dst;
layout(binding = 2) uniform sampler2D curve;

vec3 lch_to_lin(float l, float c, float hdeg) {
  float h = hdeg * 0.01745329252;
  return fix_gamut(oklab_to_lin(vec3(l, c * cos(h), c * sin(h))));
}

vec3 apply_hsl(vec3 c) {
  vec3 lab = lin_to_oklab(c);
  float C = length(lab.yz);
  float g = smooth01(0.0, 0.03, C);
  if (g <= 0.0) return c;
  int i0, i1;
  float w1;
  band_blend(hue_deg(lab), i0, i1, w1);
  vec4 A = P[i0] * (1.0 - w1) + P[i1] * w1;
  float h = hue_deg(lab) + A.x * g;
  return lch_to_lin(lab.x * max(1.0 + A.z * g, 0.0), C * max(1.0 + A.y * g, 0.0), h);
}

vec3 apply_skin(vec3 c) {
  vec3 lab = lin_to_oklab(c);
  float C = length(lab.yz);
  float h = hue_deg(lab);
  float d = mod(abs(h - P[14].x), 360.0);
  if (d > 180.0) d = 360.0 - d;
  float r = P[14].w;
  float e0 = r * (1.0 - 0.9 * P[15].w);
  float w = (1.0 - smooth01(e0, r, d)) * smooth01(0.01, 0.04, C);
  if (w <= 0.0) return c;
  float dh = P[14].x - h;
  dh -= 360.0 * roundEven(dh / 360.0);
  return lch_to_lin(lab.x + (P[14].z - lab.x) * w * P[15].z, C + (P[14].y - C) * w * P[15].y,
                    h + dh * w * P[15].x);
}

float bw_weight(int i) { return P[8 + i / 4][i % 4]; }

vec3 apply_bw(vec3 c) {
  float y = max(luma(c), 0.0);
  vec3 lab = lin_to_oklab(c);
  float g = smooth01(0.0, 0.04, length(lab.yz));
  float e = 0.0;
  if (g > 0.0) {
    int i0, i1;
    float w1;
    band_blend(hue_deg(lab), i0, i1, w1);
    e = (bw_weight(i0) * (1.0 - w1) + bw_weight(i1) * w1) * g;
  }
  return vec3(y * exp2(e));
}

vec3 apply_grade(vec3 c) {
  vec3 lab = lin_to_oklab(c);
  float L = lab.x;
  float lo = P[13].x - 0.25, hi = P[13].x + 0.25, s = P[13].y;
  float wS = 1.0 - smooth01(lo - s, lo + s, L);
  float wH = smooth01(hi - s, hi + s, L);
  float wM = max(1.0 - wS - wH, 0.0);
  vec4 off = (wS * P[10] + wM * P[11] + wH * P[12]) / (wS + wM + wH);
  float k = smooth01(0.0, 0.08, L);
  lab.y += off.x * k;
  lab.z += off.y * k;
  lab.x = L * max(1.0 + off.z, 0.0);
  return fix_gamut(oklab_to_lin(lab));
}

vec3 apply_curves(vec3 c) {
  float n = float(textureSize(curve, 0).x);
  vec3 x = (srgb_encode(c) * (n - 1.0) + 0.5) / n;
  return srgb_decode(vec3(texture(curve, vec2(x.r, 0.5)).r, texture(curve, vec2(x.g, 0.5)).g,
                          texture(curve, vec2(x.b, 0.5)).b));
}

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(p, imageSize(dst)))) return;
  vec3 c = stage_in(texelFetch(src, p, 0).rgb);
#if !defined(TC_STEPS) || defined(TC_TONE)
  if (toneOn != 0) c = apply_tone(c, blacks, shadows, highlights, whites, contrast);
#endif
#if !defined(TC_STEPS) || defined(TC_COLOR)
  if (colorOn != 0) c = apply_sat_vib(c, vibrance, saturation);
#endif
#if !defined(TC_STEPS) || defined(TC_HSL)
  if (hslOn != 0) c = apply_hsl(c);
#endif
#if !defined(TC_STEPS) || defined(TC_SKIN)
  if (skinOn != 0) c = apply_skin(c);
#endif
#if !defined(TC_STEPS) || defined(TC_BW)
  if (bwOn != 0) c = apply_bw(c);
#endif
#if !defined(TC_STEPS) || defined(TC_GRADE)
  if (gradeOn != 0) c = apply_grade(c);
#endif
#if !defined(TC_STEPS) || defined(TC_CURVE)
  if (curveOn != 0) c = apply_curves(c);
#endif
  imageStore(dst, p, stage_out(c));
}
#endif
