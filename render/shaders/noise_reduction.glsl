// render/shaders/noise_reduction.glsl: one pass of the edge-avoiding wavelet filter, `stage_nr`.
//
// `NRUniforms` is mirrored in render/noise_reduction_stage.h; the C++
// reference is in render/noise_reduction_stage_test.cpp. Between passes the
// images hold (luma, blue-difference, red-difference) of sqrt(linear RGB).
// Taps are image loads of the half-float stage images: under a software
// rasteriser a load costs half a sampler fetch, and taps are most of a pass.
// A thread filters NR_ROWS pixels `stride` apart down a column, whose 5 x 5
// taps overlap: it loads (and on the first pass encodes) a window of
// NR_ROWS + 4 rows of 5 taps once, 10 loads a pixel in place of 25. The
// taps are written out by macros so that every index is a constant and the
// window lives in registers. Each pass runs a variant compiled for its steps
// (NR_LUMA_ON, NR_CHROMA_ON, NR_ENCODE_IN, NR_DECODE_OUT, each true or
// false; the uniforms decide where one is not defined): a branch on a
// uniform, taken 50 times a pixel, costs a software rasteriser about a
// quarter of the pass. The first pass may read the frame's source itself
// and apply white balance and exposure as it reads (`stage_in`, with
// STAGE_INPUT_SCALE), in the source's own format (NR_SOURCE_FORMAT, half
// floats unless said). Thread row j of a pass covers band j / stride
// of NR_ROWS strides, offset j % stride inside it (see encodeNoiseReduction).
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
#ifndef NR_SOURCE_FORMAT
#define NR_SOURCE_FORMAT rgba16f
#endif
layout(binding = 0, NR_SOURCE_FORMAT) uniform readonly image2D srcImage;
layout(binding = 1, rgba16f) uniform writeonly image2D dst;

const float NR_MID_GREY = 0.42426407;  // sqrt(0.18), the level the tolerances are given for
const float NR_LEVEL_FLOOR = 0.1;      // sqrt(0.01)
#define NR_ROWS 4                      // mirrored by kNrRowsPerThread
#ifndef NR_LUMA_ON
#define NR_LUMA_ON (lumaOn != 0)
#endif
#ifndef NR_CHROMA_ON
#define NR_CHROMA_ON (chromaOn != 0)
#endif
#ifndef NR_ENCODE_IN
#define NR_ENCODE_IN (encodeIn != 0)
#endif
#ifndef NR_DECODE_OUT
#define NR_DECODE_OUT (decodeOut != 0)
#endif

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

vec3 win[(NR_ROWS + 4) * 5];  // window row r, column c (taps -2..2) at r * 5 + c
ivec2 top, last, end;         // the column's first pixel; the source's last; the pass's end

vec3 nr_tap(int r, int c) {
  vec3 e = stage_in(imageLoad(srcImage, clamp(top + stride * ivec2(c - 2, r - 2), ivec2(0), last)).rgb);
  return NR_ENCODE_IN ? nr_enc(e) : e;
}
#define NR_LOAD(r) \
  win[(r) * 5] = nr_tap(r, 0), win[(r) * 5 + 1] = nr_tap(r, 1), win[(r) * 5 + 2] = nr_tap(r, 2), \
  win[(r) * 5 + 3] = nr_tap(r, 3), win[(r) * 5 + 4] = nr_tap(r, 4)

// Tap (dy, dx) of the window's pixel k.
#define NR_T(k, dy, dx) win[((k) + (dy) + 2) * 5 + (dx) + 2]
#define NR_TENT(k, dy, wy) \
  tent += NR_T(k, dy, -1) * float(wy), tent += NR_T(k, dy, 0) * float(2 * (wy)), tent += NR_T(k, dy, 1) * float(wy)
#define NR_TAP(k, dy, dx, ws)                                                  \
  {                                                                            \
    vec3 e = NR_T(k, dy, dx);                                                  \
    float d = (e.x - refY) * toLevel;                                          \
    if (NR_LUMA_ON) {                                                           \
      float w = float(ws) * exp(-d * d * invL);                                \
      sl += w * e.x;                                                           \
      wl += w;                                                                 \
    }                                                                          \
    if (NR_CHROMA_ON) {                                                         \
      vec2 dc = e.yz - refC;                                                   \
      float w = float(ws) * exp(-d * d * invYc - dot(dc, dc) * invC);          \
      sc += w * e.yz;                                                          \
      wc += w;                                                                 \
    }                                                                          \
  }
#define NR_TAPS(k, dy, ky)                                                                       \
  NR_TAP(k, dy, -2, ky) NR_TAP(k, dy, -1, 4 * (ky)) NR_TAP(k, dy, 0, 6 * (ky)) NR_TAP(k, dy, 1, 4 * (ky)) \
  NR_TAP(k, dy, 2, ky)
#define NR_PIXEL(k)                                                                              \
  {                                                                                              \
    ivec2 p = top + ivec2(0, (k) * stride);                                                      \
    if (p.y < end.y) {                                                                           \
      vec3 tent = vec3(0.0);                                                                     \
      NR_TENT(k, -1, 1);                                                                         \
      NR_TENT(k, 0, 2);                                                                          \
      NR_TENT(k, 1, 1);                                                                          \
      tent /= 16.0;                                                                              \
      vec3 e0 = NR_T(k, 0, 0);                                                                   \
      float refY = e0.x * (1.0 - lumaRef) + tent.x * lumaRef;                                   \
      vec2 refC = tent.yz;                                                                       \
      float toLevel = NR_MID_GREY / max(tent.x, NR_LEVEL_FLOOR);                                 \
      float sl = 0.0, wl = 0.0, wc = 0.0;                                                        \
      vec2 sc = vec2(0.0);                                                                       \
      NR_TAPS(k, -2, 1) NR_TAPS(k, -1, 4) NR_TAPS(k, 0, 6) NR_TAPS(k, 1, 4) NR_TAPS(k, 2, 1)     \
      vec3 o = e0;                                                                               \
      if (wl > 1e-6) o.x = sl / wl;                                                              \
      if (wc > 1e-6) o.yz = sc / wc;                                                             \
      if (NR_DECODE_OUT) o = min(nr_dec(o), vec3(STAGE_MAX));                                     \
      imageStore(dst, p, vec4(o, 1.0));                                                          \
    }                                                                                            \
  }

void main() {
  ivec2 t = ivec2(gl_GlobalInvocationID.xy);
  int band = t.y / stride;
  top = ivec2(originX, originY) + ivec2(t.x, band * NR_ROWS * stride + t.y - band * stride);
  end = min(imageSize(dst), ivec2(endX, endY));
  if (any(greaterThanEqual(top, end))) return;
  last = imageSize(srcImage) - 1;
  NR_LOAD(0); NR_LOAD(1); NR_LOAD(2); NR_LOAD(3); NR_LOAD(4);
  NR_LOAD(5); NR_LOAD(6); NR_LOAD(7);
  NR_PIXEL(0) NR_PIXEL(1) NR_PIXEL(2) NR_PIXEL(3)
}
#endif
