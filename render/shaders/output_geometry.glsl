// render/shaders/output_geometry.glsl: the output pass: geometry, sharpening, vignette, grain, view aids.
//
// `OutUniforms` is mirrored in render/stage_math.h (filled by
// StageMath::outputGeometry and StageMath::finishing); the references are in
// render/output_geometry_test.cpp. Geometry is an inverse mapping: for each
// output position geo_suv gives the source position to sample.
//
// Each finishing step is compiled only into the variants that use it
// (GEO_SHARPEN, GEO_VIGNETTE, GEO_GRAIN, GEO_PEAKING, GEO_CLIPPING): the
// CPU rasteriser runs both sides of a branch even when a uniform turns it
// off, which made the plain pass twice as slow (bench/render/render_bench.cpp).

layout(std140, binding = 0) uniform OutUniforms {
  vec2 scale;
  vec2 srcSize;
  vec2 cropCenter;
  vec2 cropSize;
  float cosA;
  float sinA;
  int orient;
  int flip;
  int sharpOn;
  int vigOn;
  int grainOn;
  int pad;
  vec2 outSize;
  vec2 pad2;
  vec4 sharp;
  vec4 vig;
  vec4 grain;
  vec4 key0;
  vec4 key1;
  vec4 key2;
  int keyOn;
  int ovFlags;
  float peakThr;
  int kpad;
};

#ifdef vs_geo
out vec2 uv;
void main() {
  int v = gl_VertexID;
  vec2 p = vec2((v & 1) != 0 ? 1.0 : -1.0, (v & 2) != 0 ? 1.0 : -1.0);
  gl_Position = vec4(p * scale, 0.0, 1.0);
  uv = vec2((p.x + 1.0) * 0.5, 1.0 - (p.y + 1.0) * 0.5);  // (0, 0) is the output's top-left
}
#endif

// geo_suv is shared by the output pass, the view pass (render/shaders/view.glsl)
// and the mask overlay, so an overlay follows the image exactly.
#if defined(fs_geo) || defined(fs_view) || defined(fs_overlay)
vec2 geo_suv(vec2 uvIn) {
  vec2 p = uvIn;
  if (flip == 1) p.x = 1.0 - p.x;
  vec2 c;
  if (orient == 1) c = vec2(p.y, 1.0 - p.x);
  else if (orient == 2) c = vec2(1.0 - p.x, 1.0 - p.y);
  else if (orient == 3) c = vec2(1.0 - p.y, p.x);
  else c = p;
  vec2 d = (c - 0.5) * cropSize;
  vec2 q = cropCenter + vec2(d.x * cosA + d.y * sinA, -d.x * sinA + d.y * cosA);
  if (keyOn == 1) {
    vec3 h = vec3(q, 1.0);
    q = vec2(dot(key0.xyz, h), dot(key1.xyz, h)) / max(dot(key2.xyz, h), 0.05);
  }
  return q / srcSize;
}

#endif

#ifdef fs_overlay
in vec2 uv;
layout(location = 0) out vec4 color;
// Mirrored in render/mask_overlay.h; reference in render/mask_overlay_test.cpp.
layout(binding = 0) uniform sampler2D weight;  // R16F selection weight at mask resolution
layout(std140, binding = 1) uniform OverlayUniforms {
  vec4 ovColor;  // overlay colour, strength in w
  int ovMode;    // 0 tint (blended with source alpha), 1 the mask alone in grey
  int opad0, opad1, opad2;
};
void main() {
  float w = texture(weight, geo_suv(uv)).r;
  color = ovMode == 1 ? vec4(w, w, w, 1.0) : vec4(ovColor.rgb, w * ovColor.a);
}
#endif

// The grain and finishing helpers are shared with the view pass.
#if defined(fs_geo) || defined(fs_view)
float hash21(uvec2 p, uint seed) {
  uint h = p.x * 374761393u + p.y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h = h ^ (h >> 16);
  return float(h) * (1.0 / 4294967295.0);
}

float gnoise(vec2 x, uint seed) {
  vec2 i = floor(x), f = x - i;
  vec2 w = f * f * (3.0 - 2.0 * f);
  uvec2 q = uvec2(ivec2(i) + 32768);
  float a = hash21(q, seed), b = hash21(q + uvec2(1, 0), seed);
  float c = hash21(q + uvec2(0, 1), seed), d = hash21(q + uvec2(1, 1), seed);
  float n = mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
  vec2 v = (1.0 - w) * (1.0 - w) + w * w;
  return (n - 0.5) * 3.4641016 / sqrt(v.x * v.y);
}


// Output sharpening, vignette and grain, shared with the view pass. Each
// pass defines fin_tap, the linear colour at a source position.
vec3 fin_tap(vec2 suv);
float fin_luma(vec2 suv) { return sqrt(max(luma(fin_tap(suv)), 0.0)); }

vec3 fin_sharpen(vec3 lin, vec2 suv) {
  vec2 t = sharp.y / srcSize;
  float Y = luma(lin);
  float yc = sqrt(max(Y, 0.0));
  float n = fin_luma(suv + vec2(0.0, -t.y)), s = fin_luma(suv + vec2(0.0, t.y));
  float e = fin_luma(suv + vec2(t.x, 0.0)), w = fin_luma(suv + vec2(-t.x, 0.0));
  float diag = fin_luma(suv + t) + fin_luma(suv + vec2(-t.x, t.y)) + fin_luma(suv + vec2(t.x, -t.y)) +
               fin_luma(suv - t);
  float blur = (4.0 * yc + 2.0 * (n + s + e + w) + diag) / 16.0;
  float mask = sharp.z > 0.0 ? smooth01(0.5 * sharp.z, 1.5 * sharp.z, abs(e - w) + abs(n - s)) : 1.0;
  float yo = max(yc + sharp.x * (yc - blur) * mask, 0.0);
  return Y > 1e-6 ? lin * (yo * yo / Y) : lin;
}

// `u` is the normalised output position.
vec3 fin_vignette(vec3 lin, vec2 u) {
  vec2 q = (u - 0.5) * 2.0;
  float asp = outSize.x / outSize.y;
  vec2 sc = asp >= 1.0 ? vec2(asp, 1.0) : vec2(1.0, 1.0 / asp);
  float dEll = length(q) * 0.70710678;
  float dCirc = length(q * sc) / length(sc);
  float dSq = max(abs(q.x), abs(q.y));
  float d = vig.w >= 0.0 ? dEll + (dCirc - dEll) * vig.w : dEll + (dSq - dEll) * (-vig.w);
  float fw = 0.05 + 0.95 * vig.z;
  float f = smooth01(vig.y - 0.5 * fw, vig.y + 0.5 * fw, d);
  return lin * exp2(vig.x * 2.0 * f);
}

// Grain added to the encoded colour `e`, not clamped; weighted towards the midtones.
vec3 fin_grain(vec3 e, vec2 u) {
  vec2 x = u * outSize / grain.y;
  float n = sqrt(1.0 - grain.z) * gnoise(0.4 * x, 0x9e3779b9u) + sqrt(grain.z) * gnoise(x, 0x85ebca6bu);
  float ye = clamp(luma(e), 0.0, 1.0);
  float mid = 1.0 - 0.8 * (2.0 * ye - 1.0) * (2.0 * ye - 1.0);
  return e + n * grain.x * mid;
}

#endif

#ifdef fs_geo
in vec2 uv;
layout(binding = 0) uniform sampler2D image;  // linear
layout(location = 0) out vec4 color;

vec3 fin_tap(vec2 suv) { return texture(image, suv).rgb; }

void main() {
  vec2 suv = geo_suv(uv);
  vec3 lin = texture(image, suv).rgb;
#ifdef GEO_SHARPEN
  if (sharpOn != 0) lin = fin_sharpen(lin, suv);
#endif
#ifdef GEO_VIGNETTE
  if (vigOn != 0) lin = fin_vignette(lin, uv);
#endif
  vec3 e = srgb_encode(lin);
#ifdef GEO_GRAIN
  if (grainOn != 0) e = clamp(fin_grain(e, uv), 0.0, 1.0);
#endif
#ifdef GEO_PEAKING
  if ((ovFlags & 2) != 0) {
    vec2 dx = dFdx(uv), dy = dFdy(uv);
    float g = abs(fin_luma(geo_suv(uv + dx)) - fin_luma(geo_suv(uv - dx))) +
              abs(fin_luma(geo_suv(uv + dy)) - fin_luma(geo_suv(uv - dy)));
    float a = smooth01(peakThr, 1.8 * peakThr, g);
    e = e + (vec3(0.1, 1.0, 0.25) - e) * 0.9 * a;
  }
#endif
#ifdef GEO_CLIPPING
  if ((ovFlags & 1) != 0) {
    vec3 q = floor(clamp(e, 0.0, 1.0) * 255.0 + 0.5);
    if (any(equal(q, vec3(255.0)))) e = vec3(1.0, 0.08, 0.08);
    else if (any(equal(q, vec3(0.0)))) e = vec3(0.1, 0.3, 1.0);
  }
#endif
  color = vec4(e, 1.0);
}
#endif
