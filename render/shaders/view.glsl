// render/shaders/view.glsl: the view pass (zoomed, panned, display-converted) and its mip chain.
//
// vs_view and fs_view are compiled after render/shaders/output_geometry.glsl,
// whose `OutUniforms` block (binding 0) and geo_suv they use. `ViewU` is
// mirrored by ViewUniforms in render/view_pass.h and `DispU` by DispUniforms
// in render/display_transform.h; the C++ references are in
// render/view_pass_test.cpp. Sharpening, vignette and grain are the output
// pass's (fin_* in output_geometry.glsl), compiled in by the same GEO_*
// defines. Positions are in output-image pixels, the
// view's top-left at `origin`, one view pixel `step` image pixels wide.

#if defined(vs_view) || defined(fs_view)
layout(std140, binding = 2) uniform ViewU {
  vec2 origin;
  vec2 viewSize;
  float step;
  float lod;
  int filterMode;  // `filter`, a reserved word in GLSL: 0 nearest, 1 bilinear, 2 Catmull-Rom, 3 prefiltered
  int hasChain;
};
#endif

#ifdef vs_view
out vec2 uv;
void main() {
  int v = gl_VertexID;
  vec2 p = vec2((v & 1) != 0 ? 1.0 : -1.0, (v & 2) != 0 ? 1.0 : -1.0);
  gl_Position = vec4(p, 0.0, 1.0);
  uv = (origin + vec2((p.x + 1.0) * 0.5, 1.0 - (p.y + 1.0) * 0.5) * viewSize * step) / outSize;
}
#endif

#ifdef fs_view
layout(std140, binding = 3) uniform DispU {
  int mode;  // 0 sRGB, 1 matrix + inverse curves, 2 LUT, 3 extended range
  int flags;
  float gamutThreshold;
  int gamutOn;
  vec4 gamutColor;
  vec4 m0;
  vec4 m1;
  vec4 m2;
  vec4 trc[6];
  float lutSize;
  float headroom;
  float pad0;
  float pad1;
};
// The view pass compiles one variant per filter, display mode and overlay
// set (llvmpipe runs both sides of a uniform branch); without those
// defines the uniforms choose.
#ifndef VIEW_FILTER
#define VIEW_FILTER filterMode
#endif
#ifndef DISP_MODE
#define DISP_MODE mode
#endif
#ifndef VIEW_OVERLAYS
#define VIEW_OVERLAYS ovFlags
#endif
layout(binding = 0) uniform sampler2D image;  // linear
layout(binding = 1) uniform sampler2D chain;  // half resolution and its mips
layout(binding = 2) uniform sampler2D lut;    // 33 x 1089: slice b below slice b - 1
in vec2 uv;
layout(location = 0) out vec4 color;

vec3 bilinear(vec2 s) { return texture(image, s).rgb; }

vec3 chain_level(vec2 s, int level) {
  ivec2 size = textureSize(chain, level);
  vec2 p = s * vec2(size) - 0.5;
  vec2 b = floor(p);
  vec2 f = p - b;
  ivec2 i0 = clamp(ivec2(b), ivec2(0), size - 1);
  ivec2 i1 = clamp(ivec2(b) + 1, ivec2(0), size - 1);
  vec3 a = texelFetch(chain, ivec2(i0.x, i0.y), level).rgb, c = texelFetch(chain, ivec2(i1.x, i0.y), level).rgb;
  vec3 d = texelFetch(chain, ivec2(i0.x, i1.y), level).rgb, e = texelFetch(chain, ivec2(i1.x, i1.y), level).rgb;
  return mix(mix(a, c, f.x), mix(d, e, f.x), f.y);
}

// Trilinear sampling of the chain at fractional chain level `l`.
vec3 chain_sample(vec2 s, float l) {
  int last = textureQueryLevels(chain) - 1;
  l = clamp(l, 0.0, float(last));
  int l0 = int(floor(l));
  int l1 = min(l0 + 1, last);
  return mix(chain_level(s, l0), chain_level(s, l1), l - float(l0));
}

vec3 bicubic(vec2 s) {
  vec2 size = vec2(textureSize(image, 0));
  vec2 pos = s * size;
  vec2 t1 = floor(pos - 0.5) + 0.5;
  vec2 f = pos - t1;
  vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
  vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
  vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
  vec2 w3 = f * f * (-0.5 + 0.5 * f);
  vec2 w12 = w1 + w2;
  vec2 tc0 = (t1 - 1.0) / size, tc12 = (t1 + w2 / w12) / size, tc3 = (t1 + 2.0) / size;
  vec3 r = vec3(0.0);
  r += (texture(image, vec2(tc0.x, tc0.y)).rgb * w0.x + texture(image, vec2(tc12.x, tc0.y)).rgb * w12.x +
        texture(image, vec2(tc3.x, tc0.y)).rgb * w3.x) * w0.y;
  r += (texture(image, vec2(tc0.x, tc12.y)).rgb * w0.x + texture(image, vec2(tc12.x, tc12.y)).rgb * w12.x +
        texture(image, vec2(tc3.x, tc12.y)).rgb * w3.x) * w12.y;
  r += (texture(image, vec2(tc0.x, tc3.y)).rgb * w0.x + texture(image, vec2(tc12.x, tc3.y)).rgb * w12.x +
        texture(image, vec2(tc3.x, tc3.y)).rgb * w3.x) * w3.y;
  return r;
}

vec3 view_fetch_filter(vec2 s, int f) {
  if (f == 0) {
    ivec2 size = textureSize(image, 0);
    return texelFetch(image, clamp(ivec2(floor(s * vec2(size))), ivec2(0), size - 1), 0).rgb;
  }
  if (f == 2) return bicubic(s);
  if (f == 3 && hasChain == 1) {
    if (lod < 1.0) return mix(bilinear(s), chain_level(s, 0), lod);
    return chain_sample(s, lod - 1.0);
  }
  return bilinear(s);
}
vec3 view_fetch(vec2 s) { return view_fetch_filter(s, VIEW_FILTER); }
vec3 view_tap(vec2 s) { return view_fetch_filter(s, VIEW_FILTER == 2 ? 1 : VIEW_FILTER); }
vec3 fin_tap(vec2 s) { return view_tap(s); }

float srgb_e_ext(float x) {
  float a = abs(x);
  float e = a <= 0.0031308 ? 12.92 * a : 1.055 * pow(a, 1.0 / 2.4) - 0.055;
  return sign(x) * e;
}
vec3 srgb_e_ext(vec3 c) { return vec3(srgb_e_ext(c.r), srgb_e_ext(c.g), srgb_e_ext(c.b)); }
float srgb_d_ext(float x) {
  float a = abs(x);
  float d = a <= 0.04045 ? a / 12.92 : pow((a + 0.055) / 1.055, 2.4);
  return sign(x) * d;
}
vec3 srgb_d_ext(vec3 c) { return vec3(srgb_d_ext(c.r), srgb_d_ext(c.g), srgb_d_ext(c.b)); }

float trc_inverse(float y, vec4 p, vec4 q) {
  // p = (g, a, b, c), q = (d, e, f, yd)
  if (y >= q.w) return (pow(max(y - q.y, 0.0), 1.0 / p.x) - p.z) / p.y;
  return p.w != 0.0 ? (y - q.z) / p.w : q.x;
}

vec4 lut_texel(ivec3 i) { return texelFetch(lut, ivec2(i.r, i.g + 33 * i.b), 0); }

vec4 lut_tetra(vec3 e, float n) {
  vec3 p = clamp(e, 0.0, 1.0) * (n - 1.0);
  vec3 b = min(floor(p), vec3(n - 2.0));
  vec3 f = p - b;
  ivec3 i = ivec3(b);
  vec4 c000 = lut_texel(i), c111 = lut_texel(i + ivec3(1, 1, 1));
  vec4 r;
  if (f.r >= f.g) {
    if (f.g >= f.b) {
      vec4 c100 = lut_texel(i + ivec3(1, 0, 0)), c110 = lut_texel(i + ivec3(1, 1, 0));
      r = c000 + f.r * (c100 - c000) + f.g * (c110 - c100) + f.b * (c111 - c110);
    } else if (f.r >= f.b) {
      vec4 c100 = lut_texel(i + ivec3(1, 0, 0)), c101 = lut_texel(i + ivec3(1, 0, 1));
      r = c000 + f.r * (c100 - c000) + f.b * (c101 - c100) + f.g * (c111 - c101);
    } else {
      vec4 c001 = lut_texel(i + ivec3(0, 0, 1)), c101 = lut_texel(i + ivec3(1, 0, 1));
      r = c000 + f.b * (c001 - c000) + f.r * (c101 - c001) + f.g * (c111 - c101);
    }
  } else {
    if (f.r >= f.b) {
      vec4 c010 = lut_texel(i + ivec3(0, 1, 0)), c110 = lut_texel(i + ivec3(1, 1, 0));
      r = c000 + f.g * (c010 - c000) + f.r * (c110 - c010) + f.b * (c111 - c110);
    } else if (f.g >= f.b) {
      vec4 c010 = lut_texel(i + ivec3(0, 1, 0)), c011 = lut_texel(i + ivec3(0, 1, 1));
      r = c000 + f.g * (c010 - c000) + f.b * (c011 - c010) + f.r * (c111 - c011);
    } else {
      vec4 c001 = lut_texel(i + ivec3(0, 0, 1)), c011 = lut_texel(i + ivec3(0, 1, 1));
      r = c000 + f.b * (c001 - c000) + f.g * (c011 - c001) + f.r * (c111 - c011);
    }
  }
  return r;
}

// The display's values of a linear colour (DispU's mode).
vec3 to_display(vec3 lin) {
  if (DISP_MODE == 0) return srgb_encode(lin);
  vec3 c;
  if (DISP_MODE == 2) {
    vec4 e = lut_tetra(srgb_encode(lin), lutSize);
    c = clamp(e.rgb, 0.0, 1.0);
    if (gamutOn == 1 && e.a > gamutThreshold) c = mix(c, gamutColor.rgb, gamutColor.a);
  } else {
    c = vec3(dot(m0.xyz, lin), dot(m1.xyz, lin), dot(m2.xyz, lin));
    if (DISP_MODE == 3) {
      c = min(c, vec3(headroom));
      if ((flags & 1) != 0) c = srgb_e_ext(c);
    } else {
      c = clamp(c, 0.0, 1.0);
      c = vec3(trc_inverse(c.r, trc[0], trc[1]), trc_inverse(c.g, trc[2], trc[3]), trc_inverse(c.b, trc[4], trc[5]));
    }
  }
  return c;
}

float view_luma(vec2 I) { return sqrt(max(dot(view_tap(geo_suv(I / outSize)), LUMA), 0.0)); }

void main() {
  vec2 P = gl_FragCoord.xy;
  vec2 I = origin + P * step;
  vec2 u = I / outSize;
  vec2 s = geo_suv(u);
  vec3 lin = view_fetch(s);
#ifdef GEO_SHARPEN
  if (sharpOn != 0) lin = fin_sharpen(lin, s);
#endif
#ifdef GEO_VIGNETTE
  if (vigOn != 0) lin = fin_vignette(lin, u);
#endif
  vec3 c;
#ifdef GEO_GRAIN
  if (grainOn != 0) {
    vec3 e = DISP_MODE == 3 ? srgb_e_ext(lin) : srgb_encode(lin);
    e = fin_grain(e, u);
    if (DISP_MODE != 3) e = clamp(e, 0.0, 1.0);
    c = DISP_MODE == 0 ? e : to_display(DISP_MODE == 3 ? srgb_d_ext(e) : srgb_decode(e));
  } else {
    c = to_display(lin);
  }
#else
  c = to_display(lin);
#endif
  if (VIEW_OVERLAYS != 0) {
    if ((VIEW_OVERLAYS & 2) != 0) {
      float g = abs(view_luma(I + vec2(step, 0.0)) - view_luma(I - vec2(step, 0.0))) +
                abs(view_luma(I + vec2(0.0, step)) - view_luma(I - vec2(0.0, step)));
      float a = smooth01(peakThr, 1.8 * peakThr, g);
      c = c + (vec3(0.1, 1.0, 0.25) - c) * 0.9 * a;
    }
    if ((VIEW_OVERLAYS & 1) != 0) {
      vec3 q = roundEven(clamp(c, 0.0, 1.0) * 255.0);
      if (any(equal(q, vec3(255.0)))) c = vec3(1.0, 0.08, 0.08);
      else if (any(equal(q, vec3(0.0)))) c = vec3(0.1, 0.3, 1.0);
    }
  }
  color = vec4(c, 1.0);
}
#endif

#ifdef view_down2
layout(local_size_x = 16, local_size_y = 8) in;
layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba16f) uniform writeonly image2D dst;
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(p, imageSize(dst)))) return;
  ivec2 last = textureSize(src, 0) - 1;
  ivec2 q = 2 * p;
  vec4 s = texelFetch(src, min(q, last), 0) + texelFetch(src, min(q + ivec2(1, 0), last), 0) +
           texelFetch(src, min(q + ivec2(0, 1), last), 0) + texelFetch(src, min(q + ivec2(1, 1), last), 0);
  imageStore(dst, p, s * 0.25);
}
#endif
