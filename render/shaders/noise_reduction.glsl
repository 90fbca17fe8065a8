// render/shaders/noise_reduction.glsl: one pass of the edge-avoiding wavelet filter, `stage_nr`.
//
// `NRUniforms` is mirrored in render/noise_reduction_stage.h; the C++
// reference is in render/noise_reduction_stage_test.cpp. Between passes the
// images hold (luma, blue-difference, red-difference) of sqrt(linear RGB).
// Taps are image loads of the half-float stage images: under a software
// rasteriser a load costs half a sampler fetch, and taps are most of a pass.
// Luma differences are measured against the local level (the 3 x 3 mean):
// the tolerances hold as they are at mid grey and shrink or widen with the
// level, so that an edge stays an edge on a dark linear image as on a
// bright one. Below a floor the tolerance stops shrinking.

#ifdef stage_nr
layout(local_size_x = 64, local_size_y = 4) in;
layout(std140, binding = 0) uniform NRUniforms {
  float invL, invYc, invC, lumaRef;
  int stride, lumaOn, chromaOn, encodeIn, decodeOut, originX, originY, endX, endY, pad0, pad1, pad2;
};
layout(binding = 0, rgba16f) uniform readonly image2D srcImage;
layout(binding = 1, rgba16f) uniform writeonly image2D dst;

const float NR_MID_GREY = 0.42426407;  // sqrt(0.18), the level the tolerances are given for
const float NR_LEVEL_FLOOR = 0.1;      // sqrt(0.01)

vec3 nr_enc(vec3 c) {
  vec3 q = sqrt(max(c, vec3(0.0)));
  float y = luma(q);
  return vec3(y, q.b - y, q.r - y);
}
vec3 nr_dec(vec3 e) {
  float r = e.x + e.z, b = e.x + e.y;
  float g = (e.x - 0.2126 * r - 0.0722 * b) / 0.7152;
  vec3 q = max(vec3(r, g, b), vec3(0.0));
  return q * q;
}

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy) + ivec2(originX, originY);
  if (any(greaterThanEqual(p, min(imageSize(dst), ivec2(endX, endY))))) return;
  ivec2 last = imageSize(srcImage) - 1;
  vec3 v[25];
  vec3 tent = vec3(0.0);
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      vec3 e = imageLoad(srcImage, clamp(p + stride * ivec2(dx, dy), ivec2(0), last)).rgb;
      if (encodeIn != 0) e = nr_enc(e);
      v[(dy + 2) * 5 + dx + 2] = e;
      if (abs(dx) <= 1 && abs(dy) <= 1) tent += e * float((2 - abs(dx)) * (2 - abs(dy)));
    }
  tent /= 16.0;
  vec3 e0 = v[12];
  float refY = e0.x * (1.0 - lumaRef) + tent.x * lumaRef;
  vec2 refC = tent.yz;
  float toLevel = NR_MID_GREY / max(tent.x, NR_LEVEL_FLOOR);
  const float k[5] = float[5](1.0, 4.0, 6.0, 4.0, 1.0);
  float sl = 0.0, wl = 0.0, wc = 0.0;
  vec2 sc = vec2(0.0);
  for (int i = 0; i < 25; ++i) {
    vec3 e = v[i];
    float ws = k[i / 5] * k[i % 5];
    float d = (e.x - refY) * toLevel;
    if (lumaOn != 0) {
      float w = ws * exp(-d * d * invL);
      sl += w * e.x;
      wl += w;
    }
    if (chromaOn != 0) {
      vec2 dc = e.yz - refC;
      float w = ws * exp(-d * d * invYc - dot(dc, dc) * invC);
      sc += w * e.yz;
      wc += w;
    }
  }
  vec3 o = e0;
  if (wl > 1e-6) o.x = sl / wl;
  if (wc > 1e-6) o.yz = sc / wc;
  if (decodeOut != 0) o = min(nr_dec(o), vec3(STAGE_MAX));
  imageStore(dst, p, vec4(o, 1.0));
}
#endif
