// render/shaders/demosaic.glsl: sensor mosaic to linear sRGB, and source uploads.
//
// `DemosaicUniforms` is mirrored in render/demosaic.h; the C++ references
// of the Bayer kernels are in render/demosaic_test.cpp. Pattern values are
// 0 red, 1 green, 2 blue and 3 the second green.

#if defined(rcd_prepare) || defined(rcd_directions) || defined(rcd_windows) || defined(rcd_green) || \
    defined(rcd_diagonal) || defined(rcd_finish) || defined(rcd_refine)
#define RCD_PASS
#endif

#if defined(demosaic_bilinear) || defined(demosaic_bilinear_reduce) || defined(demosaic_float) || defined(RCD_PASS)
layout(local_size_x = 16, local_size_y = 8) in;
layout(std140, binding = 0) uniform DemosaicUniforms {
  vec4 black;  // black level per CFA position (y mod 2) * 2 + (x mod 2)
  vec4 scale;  // white-balance multiplier / (white - mean black), per position
  uvec4 cfa;   // colour per position
  vec4 m0;     // camera to linear sRGB, row by row
  vec4 m1;
  vec4 m2;
#if defined(demosaic_float) || defined(RCD_FLOAT)
  // `FDemoUniforms` in render/demosaic.h.
  vec4 thresh;   // per colour R, G, B: the white-balanced value of a clipped sample
  vec4 clipRaw;  // per position: level above black at which a sample counts as clipped
  uvec4 fpad;
#endif
#ifdef demosaic_bilinear_reduce
  vec4 ratio;  // xy: mosaic pixels per output pixel along each axis
#endif
};
layout(binding = 0) uniform usampler2D mosaic;

// Mirrors an index into 0..n-1 so that the mirrored sample keeps its CFA parity.
int mirror(int i, int n) {
  if (i < 0) i = -i;
  if (i >= n) i = 2 * (n - 1) - i;
  return clamp(i, 0, n - 1);
}

int cfa_pos(int x, int y) { return (y & 1) * 2 + (x & 1); }
uint colour_of(uint c) { return c == 3u ? 1u : c; }
uint colour_at(int x, int y) { return colour_of(cfa[cfa_pos(x, y)]); }

// Puts the horizontal neighbours' colour h and the vertical one v at a green site.
vec3 green_site(int x, int y, float s, float h, float v) {
  bool redRow = colour_at(x + 1, y) == 0u;
  return redRow ? vec3(h, s, v) : vec3(v, s, h);
}
vec3 chroma_site(uint c, float s, float g, float opposite) {
  return c == 0u ? vec3(s, g, opposite) : vec3(opposite, g, s);
}
#endif

#if defined(demosaic_bilinear) || defined(demosaic_bilinear_reduce) || defined(rcd_prepare) || defined(rcd_refine)
#if defined(rcd_refine) && defined(RCD_FLOAT)
layout(binding = 5, rgba16f) uniform writeonly image2D dst;
#elif defined(rcd_refine)
layout(binding = 5, rgba16) uniform writeonly image2D dst;
#else
layout(binding = 1, rgba16) uniform writeonly image2D dst;
#endif

float S(int x, int y) {
  ivec2 size = textureSize(mosaic, 0);
  int mx = mirror(x, size.x), my = mirror(y, size.y);
  float v = float(texelFetch(mosaic, ivec2(mx, my), 0).r);
  int p = cfa_pos(mx, my);
  return clamp((v - black[p]) * scale[p], 0.0, 1.0);
}

#ifndef rcd_prepare
vec3 output_rgb(vec3 rgb) {
  rgb = clamp(rgb, 0.0, 1.0);
  vec3 o = vec3(dot(m0.xyz, rgb), dot(m1.xyz, rgb), dot(m2.xyz, rgb));
  return clamp(o, 0.0, 1.0);
}
void write_rgb(ivec2 p, vec3 rgb) { imageStore(dst, p, vec4(output_rgb(rgb), 1.0)); }
#endif
#endif

#ifdef demosaic_bilinear
#ifdef BAYER_RED
// One invocation per 2x2 cell of a standard Bayer pattern, compiled with
// BAYER_RED, the CFA position (0 to 3) of red: blue sits diagonally
// opposite, green at the other two. The cell's 4x4 neighbourhood is read
// once; every colour and neighbour choice is fixed at compile time, with
// the sums of the per-pixel kernel below in the same order.
const int BAYER_BLUE = 3 - BAYER_RED;

// The output at position q of the cell; n[j * 4 + i] is the sample at
// (cell x - 1 + i, cell y - 1 + j).
vec3 cell_site(const int q, float n[16]) {
  const int c = (q >> 1) * 4 + (q & 1) + 5;  // the pixel's own index in n
  float s = n[c], l = n[c - 1], r = n[c + 1], t = n[c - 4], b = n[c + 4];
  if (q == BAYER_RED || q == BAYER_BLUE) {
    float d = n[c - 5] + n[c - 3] + n[c + 3] + n[c + 5];
    float g = 0.25 * (l + r + t + b), o = 0.25 * d;
    return q == BAYER_RED ? vec3(s, g, o) : vec3(o, g, s);
  }
  float h = 0.5 * (l + r), v = 0.5 * (t + b);
  return (q ^ 1) == BAYER_RED ? vec3(h, s, v) : vec3(v, s, h);
}

void main() {
  ivec2 size = imageSize(dst);
  ivec2 o = 2 * ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(o, size))) return;
  int xs[4], ys[4];
  for (int i = 0; i < 4; ++i) {
    xs[i] = mirror(o.x - 1 + i, size.x);
    ys[i] = mirror(o.y - 1 + i, size.y);
  }
  // Mirrored samples keep their parity: column i is at CFA column (i + 1) & 1.
  float n[16];
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      const int pos = ((j + 1) & 1) * 2 + ((i + 1) & 1);
      float v = float(texelFetch(mosaic, ivec2(xs[i], ys[j]), 0).r);
      n[j * 4 + i] = clamp((v - black[pos]) * scale[pos], 0.0, 1.0);
    }
  write_rgb(o, cell_site(0, n));
  bool right = o.x + 1 < size.x, below = o.y + 1 < size.y;
  if (right) write_rgb(o + ivec2(1, 0), cell_site(1, n));
  if (below) write_rgb(o + ivec2(0, 1), cell_site(2, n));
  if (right && below) write_rgb(o + ivec2(1, 1), cell_site(3, n));
}
#else
// Any other pattern: one invocation per pixel.
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(p, imageSize(dst)))) return;
  int x = p.x, y = p.y;
  uint c = colour_at(x, y);
  float s = S(x, y);
  float l = S(x - 1, y), r = S(x + 1, y), t = S(x, y - 1), b = S(x, y + 1);
  vec3 rgb;
  if (c == 1u) {
    rgb = green_site(x, y, s, 0.5 * (l + r), 0.5 * (t + b));
  } else {
    float d = S(x - 1, y - 1) + S(x + 1, y - 1) + S(x - 1, y + 1) + S(x + 1, y + 1);
    rgb = chroma_site(c, s, 0.25 * (l + r + t + b), 0.25 * d);
  }
  write_rgb(p, rgb);
}
#endif
#endif

#ifdef demosaic_bilinear_reduce
// The bilinear demosaic of a standard Bayer pattern (BAYER_RED as above)
// averaged down in one pass: output pixel p is the mean of the demosaiced
// pixels whose centres lie in its footprint [p x ratio, (p + 1) x ratio)
// along each axis (at least one pixel each way), so the full-size image
// is never stored. Each footprint row slides a 3x3 window of samples
// along, one new column per pixel; the sums are those of the kernels above.
const int BAYER_BLUE = 3 - BAYER_RED;

// One footprint row y: its three mosaic rows, mirrored, and the black
// levels and scales of their CFA positions, per column parity.
struct Rows {
  int above, at, below;
  vec2 outerBlack, outerScale;  // rows y - 1 and y + 1, columns of parity 0 and 1
  vec2 innerBlack, innerScale;  // row y
};
Rows rows_of(int y, int height) {
  int po = ((y + 1) & 1) * 2, pi = (y & 1) * 2;
  return Rows(mirror(y - 1, height), mirror(y, height), mirror(y + 1, height), vec2(black[po], black[po + 1]),
              vec2(scale[po], scale[po + 1]), vec2(black[pi], black[pi + 1]), vec2(scale[pi], scale[pi + 1]));
}
// The normalised samples at (x, y - 1), (x, y) and (x, y + 1), as S reads them.
vec3 sample_column(int x, int width, Rows r) {
  int mx = mirror(x, width);
  bool odd = (x & 1) != 0;
  float bo = odd ? r.outerBlack.y : r.outerBlack.x, so = odd ? r.outerScale.y : r.outerScale.x;
  float bi = odd ? r.innerBlack.y : r.innerBlack.x, si = odd ? r.innerScale.y : r.innerScale.x;
  vec3 v = vec3(float(texelFetch(mosaic, ivec2(mx, r.above), 0).r), float(texelFetch(mosaic, ivec2(mx, r.at), 0).r),
                float(texelFetch(mosaic, ivec2(mx, r.below), 0).r));
  return clamp((v - vec3(bo, bi, bo)) * vec3(so, si, so), 0.0, 1.0);
}

// The demosaiced pixel (x, y) from the sample columns x - 1 (a), x (b), x + 1 (c).
vec3 bilinear_at(int x, int y, vec3 a, vec3 b, vec3 c) {
  int q = cfa_pos(x, y);
  float s = b.y, l = a.y, r = c.y, t = b.x, u = b.z;
  float g = 0.25 * (l + r + t + u), d = 0.25 * (a.x + c.x + a.z + c.z);
  float h = 0.5 * (l + r), v = 0.5 * (t + u);
  vec3 rgb = (q ^ 1) == BAYER_RED ? vec3(h, s, v) : vec3(v, s, h);
  rgb = q == BAYER_RED ? vec3(s, g, d) : q == BAYER_BLUE ? vec3(d, g, s) : rgb;
  return output_rgb(rgb);
}

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(p, imageSize(dst)))) return;
  ivec2 size = textureSize(mosaic, 0), last = size - 1;
  ivec2 first = min(ivec2(ceil(vec2(p) * ratio.xy - 0.5)), last);
  ivec2 end = max(min(ivec2(ceil(vec2(p + 1) * ratio.xy - 0.5)), last + 1), first + 1);
  vec3 sum = vec3(0.0);
  for (int y = first.y; y < end.y; ++y) {
    Rows r = rows_of(y, size.y);
    vec3 a = sample_column(first.x - 1, size.x, r), b = sample_column(first.x, size.x, r);
    for (int x = first.x; x < end.x; ++x) {
      vec3 c = sample_column(x + 1, size.x, r);
      sum += bilinear_at(x, y, a, b, c);
      a = b;
      b = c;
    }
  }
  imageStore(dst, p, vec4(sum / float((end.x - first.x) * (end.y - first.y)), 1.0));
}
#endif

// The edge-aware `high` Bayer demosaic: ratio-corrected directional
// interpolation in seven passes over float planes. Every read mirrors its
// coordinates, so the border needs no other method. Planes: 1 the
// normalised mosaic, 2 the directions (x vertical/horizontal, y the two
// diagonals, z the low-pass value; with RCD_FLOAT w the colours clipped
// within two pixels along the row, as bits), 3 green, 4 first the gradients of the
// horizontal and vertical colour differences (x, y), then RGB with red and
// blue at the red and blue sites, then RGB everywhere; 6 the row sums of
// those gradients (rcd_windows). Green takes the
// surer of two direction decisions: the local one and one from the
// colour-difference gradients over 5 x 5 windows on each side; where the
// direction stays uncertain (high-frequency zones), the last pass moves
// the colour differences at red and blue sites towards their 3 x 3 median.
#ifdef RCD_PASS
const float RCD_EPS = 1e-5;
const float RCD_EPSSQ = 1e-10;
// Compiled with RCD_FLOAT for the highlight-preserving source: samples as
// `demosaic_float` takes them (unclipped, a clipped one at its colour's
// white), values up to STAGE_MAX, and the bilinear fallback and clip flags
// of `demosaic_float` in the last pass.
#ifdef RCD_FLOAT
const float RCD_TOP = STAGE_MAX;
#else
const float RCD_TOP = 1.0;
#endif

#ifdef rcd_prepare
layout(binding = 1, r32f) uniform writeonly image2D cfaPlane;
#else
layout(binding = 1, r32f) uniform readonly image2D cfaPlane;
#endif
#if defined(rcd_directions)
layout(binding = 2, rgba32f) uniform writeonly image2D dirPlane;
#elif !defined(rcd_prepare)
layout(binding = 2, rgba32f) uniform readonly image2D dirPlane;
#endif
#if defined(rcd_green)
layout(binding = 3, r32f) uniform writeonly image2D greenPlane;
#elif defined(rcd_diagonal) || defined(rcd_finish)
layout(binding = 3, r32f) uniform readonly image2D greenPlane;
#endif
#if defined(rcd_diagonal) || defined(rcd_directions)
layout(binding = 4, rgba32f) uniform writeonly image2D rgbPlane;
#elif defined(rcd_finish)
// Completed in place: a green site writes only its own entry and reads only red and blue sites.
layout(binding = 4, rgba32f) uniform image2D rgbPlane;
#else
layout(binding = 4, rgba32f) uniform readonly image2D rgbPlane;
#endif

// The passes run band by band (render/demosaic.cpp): the planes hold
// mosaic rows [band.x, band.y), and a pass's invocations cover rows
// [band.z, band.w). Coordinates are the mosaic's own; reads mirror them at
// the mosaic's edges and clamp them to the band, whose margin keeps the
// clamped values away from the rows that reach the output.
layout(std140, binding = 1) uniform RcdBand { ivec4 band; };
ivec2 rcd_at(int x, int y) {
  ivec2 size = textureSize(mosaic, 0);
  return ivec2(mirror(x, size.x), clamp(mirror(y, size.y) - band.x, 0, band.y - band.x - 1));
}
// The plane position of mosaic pixel p of the band.
ivec2 rcd_local(ivec2 p) { return ivec2(p.x, p.y - band.x); }
// The pixel of invocation (x, y) of the pass, and whether it is past the pass's rows.
ivec2 rcd_pixel(int x, int y) { return ivec2(x, band.z + y); }
bool rcd_outside(ivec2 p) { return p.x >= textureSize(mosaic, 0).x || p.y >= band.w; }
#ifndef rcd_prepare
float C(int x, int y) { return imageLoad(cfaPlane, rcd_at(x, y)).r; }
#endif
#if !defined(rcd_prepare) && !defined(rcd_directions)
vec4 DIR(int x, int y) { return imageLoad(dirPlane, rcd_at(x, y)); }
// The direction of the pixel or of its diagonal neighbours, whichever is surer.
float rcd_discrimination(int x, int y, int k) {
  float central = DIR(x, y)[k];
  float around = 0.25 * (DIR(x - 1, y - 1)[k] + DIR(x + 1, y - 1)[k] + DIR(x - 1, y + 1)[k] + DIR(x + 1, y + 1)[k]);
  return abs(0.5 - central) < abs(0.5 - around) ? around : central;
}
#endif
#if defined(rcd_diagonal) || defined(rcd_finish)
float G(int x, int y) { return imageLoad(greenPlane, rcd_at(x, y)).r; }
#endif
#if defined(rcd_finish) || defined(rcd_windows) || defined(rcd_refine)
vec4 RGB(int x, int y) { return imageLoad(rgbPlane, rcd_at(x, y)); }
#endif
#if defined(rcd_windows)
layout(binding = 6, rgba32f) uniform writeonly image2D windowPlane;
#elif defined(rcd_green)
layout(binding = 6, rgba32f) uniform readonly image2D windowPlane;
vec4 WIN(int x, int y) { return imageLoad(windowPlane, rcd_at(x, y)); }
#endif
#endif

#ifdef rcd_prepare
void main() {
  ivec2 p = rcd_pixel(int(gl_GlobalInvocationID.x), int(gl_GlobalInvocationID.y));
  if (rcd_outside(p)) return;
#ifdef RCD_FLOAT
  int q = cfa_pos(p.x, p.y);
  float a = float(texelFetch(mosaic, p, 0).r) - black[q];
  imageStore(cfaPlane, rcd_local(p), vec4(a >= clipRaw[q] ? thresh[colour_of(cfa[q])] : max(a * scale[q], 0.0)));
#else
  imageStore(cfaPlane, rcd_local(p), vec4(S(p.x, p.y)));
#endif
}
#endif

#ifdef rcd_directions
// The samples along one direction, offsets -4 to 4 from the pixel.
struct RcdLine {
  float v[9];
};
RcdLine rcd_line(int x, int y, int dx, int dy) {
  RcdLine l;
  for (int k = 0; k < 9; ++k) l.v[k] = C(x + (k - 4) * dx, y + (k - 4) * dy);
  return l;
}
// The squared high-pass response centred on offset o of the line.
float rcd_highpass(RcdLine l, int o) {
  float h = (l.v[1 + o] - l.v[3 + o] - l.v[5 + o] + l.v[7 + o]) - 3.0 * (l.v[2 + o] + l.v[6 + o]) + 6.0 * l.v[4 + o];
  return h * h;
}
float rcd_strength(RcdLine l) {
  return max(RCD_EPSSQ, rcd_highpass(l, -1) + rcd_highpass(l, 0) + rcd_highpass(l, 1));
}
// Green minus the other colour at offset o of the line, the missing one
// estimated along it by Hamilton and Adams' formula.
float rcd_colour_difference(RcdLine l, int o, bool green) {
  float s = l.v[4 + o];
  float e = 0.5 * (l.v[3 + o] + l.v[5 + o]) + 0.25 * (2.0 * s - l.v[2 + o] - l.v[6 + o]);
  return green ? s - e : e - s;
}
void main() {
  ivec2 p = rcd_pixel(int(gl_GlobalInvocationID.x), int(gl_GlobalInvocationID.y));
  if (rcd_outside(p)) return;
  int x = p.x, y = p.y;
  RcdLine lv = rcd_line(x, y, 0, 1), lh = rcd_line(x, y, 1, 0), lp = rcd_line(x, y, 1, 1), lq = rcd_line(x, y, -1, 1);
  float v = rcd_strength(lv), h = rcd_strength(lh), pd = rcd_strength(lp), qd = rcd_strength(lq);
  float lpf = lv.v[4] + 0.5 * (lv.v[3] + lv.v[5] + lh.v[3] + lh.v[5]) + 0.25 * (lp.v[3] + lq.v[3] + lq.v[5] + lp.v[5]);
#ifdef RCD_FLOAT
  // The colours clipped among the five samples of the row centred here:
  // the last pass ORs five rows of them instead of reading 25 samples.
  int width = textureSize(mosaic, 0).x;
  uint clipRow = 0u;
  for (int dx = -2; dx <= 2; ++dx) {
    int mx = mirror(x + dx, width), q = cfa_pos(mx, y);
    if (float(texelFetch(mosaic, ivec2(mx, y), 0).r) - black[q] >= clipRaw[q]) clipRow |= 1u << colour_of(cfa[q]);
  }
  float clips = float(clipRow);
#else
  float clips = 0.0;
#endif
  imageStore(dirPlane, rcd_local(p), vec4(v / (v + h), pd / (pd + qd), lpf, clips));
  // The neighbours along a row or column have the other kind of site.
  bool green = colour_at(x, y) != 1u;
  float dh = abs(rcd_colour_difference(lh, -1, green) - rcd_colour_difference(lh, 1, green));
  float dv = abs(rcd_colour_difference(lv, -1, green) - rcd_colour_difference(lv, 1, green));
  imageStore(rgbPlane, rcd_local(p), vec4(dh, dv, 0.0, 0.0));
}
#endif

#ifdef rcd_windows
// The row sums of the colour-difference gradients that the 5 x 5 windows
// of the green pass add up: x the vertical ones over offsets -2...2, y and
// z the horizontal ones over -4...0 and 0...4. Summed once per row here,
// a window costs the green pass nine reads instead of 65.
void main() {
  ivec2 p = rcd_pixel(int(gl_GlobalInvocationID.x), int(gl_GlobalInvocationID.y));
  if (rcd_outside(p)) return;
  int x = p.x, y = p.y;
  float v = 0.0, w = 0.0, e = 0.0;
  for (int a = -4; a <= 4; ++a) {
    vec2 g = RGB(x + a, y).xy;
    if (abs(a) <= 2) v += g.y;
    if (a <= 0) w += g.x;
    if (a >= 0) e += g.x;
  }
  imageStore(windowPlane, rcd_local(p), vec4(v, w, e, 0.0));
}
#endif

#ifdef rcd_green
// The green estimate from the neighbour at (dx, dy), corrected by the
// ratio of low-pass values, and its gradient.
float rcd_ratio_estimate(int x, int y, int dx, int dy) {
  float l0 = DIR(x, y).z, l2 = DIR(x + 2 * dx, y + 2 * dy).z;
  return C(x + dx, y + dy) * (1.0 + (l0 - l2) / (RCD_EPS + l0 + l2));
}
// The share of the horizontal direction from the colour-difference
// gradients summed over the 5 x 5 windows north, south, west and east of
// (x, y), each weighing its side by the inverse square of its sum.
float rcd_window_discrimination(int x, int y) {
  float n = 0.0, s = 0.0, w = 0.0, e = 0.0;
  for (int b = -4; b <= 4; ++b) {
    vec3 r = WIN(x, y + b).xyz;
    if (b <= 0) n += r.x;
    if (b >= 0) s += r.x;
    if (abs(b) <= 2) {
      w += r.y;
      e += r.z;
    }
  }
  float wn = 1.0 / (n * n + RCD_EPSSQ), ws = 1.0 / (s * s + RCD_EPSSQ);
  float ww = 1.0 / (w * w + RCD_EPSSQ), we = 1.0 / (e * e + RCD_EPSSQ);
  return (ww + we) / (wn + ws + ww + we);
}
float rcd_gradient(int x, int y, int dx, int dy) {
  return RCD_EPS + abs(C(x - dx, y - dy) - C(x + dx, y + dy)) + abs(C(x, y) - C(x + 2 * dx, y + 2 * dy)) +
         abs(C(x + dx, y + dy) - C(x + 3 * dx, y + 3 * dy)) + abs(C(x + 2 * dx, y + 2 * dy) - C(x + 4 * dx, y + 4 * dy));
}
void rcd_site(ivec2 p) {
  if (rcd_outside(p)) return;
  int x = p.x, y = p.y;
  if (colour_at(x, y) == 1u) {
    imageStore(greenPlane, rcd_local(p), vec4(C(x, y)));
    return;
  }
  float nG = rcd_gradient(x, y, 0, -1), sG = rcd_gradient(x, y, 0, 1);
  float wG = rcd_gradient(x, y, -1, 0), eG = rcd_gradient(x, y, 1, 0);
  float nE = rcd_ratio_estimate(x, y, 0, -1), sE = rcd_ratio_estimate(x, y, 0, 1);
  float wE = rcd_ratio_estimate(x, y, -1, 0), eE = rcd_ratio_estimate(x, y, 1, 0);
  float vE = (sG * nE + nG * sE) / (nG + sG);
  float hE = (wG * eE + eG * wE) / (eG + wG);
  float d = rcd_discrimination(x, y, 0), wide = rcd_window_discrimination(x, y);
  if (abs(d - 0.5) <= abs(wide - 0.5)) d = wide;
  imageStore(greenPlane, rcd_local(p), vec4(clamp(d * hE + (1.0 - d) * vE, 0.0, RCD_TOP)));
}
#endif

#ifdef rcd_diagonal
// Along the diagonal (dx, dy): gradient of the opposite colour and its
// colour difference to green at the neighbour.
float rcd_diag_gradient(int x, int y, int dx, int dy) {
  return RCD_EPS + abs(C(x + dx, y + dy) - C(x - dx, y - dy)) + abs(C(x + dx, y + dy) - C(x + 3 * dx, y + 3 * dy)) +
         abs(G(x, y) - G(x + 2 * dx, y + 2 * dy));
}
float rcd_diag_difference(int x, int y, int dx, int dy) { return C(x + dx, y + dy) - G(x + dx, y + dy); }
void rcd_site(ivec2 p) {
  if (rcd_outside(p)) return;
  int x = p.x, y = p.y;
  uint c = colour_at(x, y);
  float g = G(x, y);
  if (c == 1u) {
    imageStore(rgbPlane, rcd_local(p), vec4(0.0, g, 0.0, 0.0));
    return;
  }
  float nw = rcd_diag_gradient(x, y, -1, -1), ne = rcd_diag_gradient(x, y, 1, -1);
  float sw = rcd_diag_gradient(x, y, -1, 1), se = rcd_diag_gradient(x, y, 1, 1);
  float pE = (nw * rcd_diag_difference(x, y, 1, 1) + se * rcd_diag_difference(x, y, -1, -1)) / (nw + se);
  float qE = (ne * rcd_diag_difference(x, y, -1, 1) + sw * rcd_diag_difference(x, y, 1, -1)) / (ne + sw);
  float d = rcd_discrimination(x, y, 1);
  float opposite = clamp(g + (1.0 - d) * pE + d * qE, 0.0, RCD_TOP);
  imageStore(rgbPlane, rcd_local(p), vec4(chroma_site(c, C(x, y), g, opposite), 0.0));
}
#endif

#ifdef rcd_refine
#ifdef RCD_FLOAT
// Where the pixel's own colour clips within two pixels, bilinear values
// (as `demosaic_float` drops its gradient terms there); then the clip
// flags, the matrix and headroom up to STAGE_MAX.
void rcd_store(ivec2 p, vec3 rgb) {
  uint clipMask = 0u;
  for (int dy = -2; dy <= 2; ++dy) clipMask |= uint(DIR(p.x, p.y + dy).w);
  int x = p.x, y = p.y;
  uint c = colour_at(x, y);
  if ((clipMask & (1u << c)) != 0u) {
    float s = C(x, y), H1 = C(x - 1, y) + C(x + 1, y), V1 = C(x, y - 1) + C(x, y + 1);
    float D = C(x - 1, y - 1) + C(x + 1, y - 1) + C(x - 1, y + 1) + C(x + 1, y + 1);
    rgb = c == 1u ? green_site(x, y, s, 0.5 * H1, 0.5 * V1) : chroma_site(c, s, 0.25 * (H1 + V1), 0.25 * D);
  }
  rgb = max(rgb, vec3(0.0));
  uint flags = 0u;
  for (int k = 0; k < 3; ++k)
    if ((clipMask & (1u << k)) != 0u && rgb[k] >= 0.8 * thresh[k]) flags |= 1u << k;
  vec3 o = vec3(dot(m0.xyz, rgb), dot(m1.xyz, rgb), dot(m2.xyz, rgb));
  imageStore(dst, p, vec4(clamp(o, 0.0, STAGE_MAX), float(flags)));
}
#else
void rcd_store(ivec2 p, vec3 rgb) { write_rgb(p, rgb); }
#endif
#endif

#ifdef rcd_finish
void rcd_site(ivec2 p) {
  if (rcd_outside(p)) return;
  int x = p.x, y = p.y;
  if (colour_at(x, y) != 1u) return;
  float g = G(x, y);
  float n1 = RCD_EPS + abs(g - G(x, y - 2)), s1 = RCD_EPS + abs(g - G(x, y + 2));
  float w1 = RCD_EPS + abs(g - G(x - 2, y)), e1 = RCD_EPS + abs(g - G(x + 2, y));
  float d = rcd_discrimination(x, y, 0);
  vec3 rgb = vec3(0.0, g, 0.0);
  // Each neighbour read once: the plane is written in this pass, so its reads are not merged.
  vec4 n4 = RGB(x, y - 1), s4 = RGB(x, y + 1), w4 = RGB(x - 1, y), e4 = RGB(x + 1, y);
  vec4 n3 = RGB(x, y - 3), s3 = RGB(x, y + 3), w3 = RGB(x - 3, y), e3 = RGB(x + 3, y);
  float gn = G(x, y - 1), gs = G(x, y + 1), gw = G(x - 1, y), ge = G(x + 1, y);
  for (int k = 0; k < 3; k += 2) {
    float n = n4[k], s = s4[k], w = w4[k], e = e4[k];
    float snAbs = abs(n - s), ewAbs = abs(w - e);
    float nG = n1 + snAbs + abs(n - n3[k]);
    float sG = s1 + snAbs + abs(s - s3[k]);
    float wG = w1 + ewAbs + abs(w - w3[k]);
    float eG = e1 + ewAbs + abs(e - e3[k]);
    float nE = n - gn, sE = s - gs, wE = w - gw, eE = e - ge;
    float vE = (nG * sE + sG * nE) / (nG + sG);
    float hE = (eG * wE + wG * eE) / (eG + wG);
    rgb[k] = clamp(g + (1.0 - d) * vE + d * hE, 0.0, RCD_TOP);
  }
  imageStore(rgbPlane, rcd_local(p), vec4(rgb, 0.0));
}
#endif

#ifdef rcd_refine
void rcd_order(inout float a, inout float b) {
  float t = min(a, b);
  b = max(a, b);
  a = t;
}
// The median of nine values (a sorting network of 19 exchanges).
float rcd_median9(float p[9]) {
  rcd_order(p[1], p[2]); rcd_order(p[4], p[5]); rcd_order(p[7], p[8]);
  rcd_order(p[0], p[1]); rcd_order(p[3], p[4]); rcd_order(p[6], p[7]);
  rcd_order(p[1], p[2]); rcd_order(p[4], p[5]); rcd_order(p[7], p[8]);
  rcd_order(p[0], p[3]); rcd_order(p[5], p[8]); rcd_order(p[4], p[7]);
  rcd_order(p[3], p[6]); rcd_order(p[1], p[4]); rcd_order(p[2], p[5]);
  rcd_order(p[4], p[7]); rcd_order(p[4], p[2]); rcd_order(p[6], p[4]);
  rcd_order(p[4], p[2]);
  return p[4];
}
void rcd_site(ivec2 p) {
  if (rcd_outside(p)) return;
  int x = p.x, y = p.y;
  vec3 rgb = RGB(x, y).rgb;
  uint c = colour_at(x, y);
  // How uncertain the direction is: 1 at an even split, 0 from |d - 0.5| = 0.36 on.
  float uncertain = c == 1u ? 0.0 : clamp(1.0 - 2.8 * abs(rcd_discrimination(x, y, 0) - 0.5), 0.0, 1.0);
  if (uncertain > 0.0) {
    float dr[9], db[9];
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        vec3 v = RGB(x + dx, y + dy).rgb;
        dr[(dy + 1) * 3 + dx + 1] = v.r - v.g;
        db[(dy + 1) * 3 + dx + 1] = v.b - v.g;
      }
    float kr = mix(rgb.r - rgb.g, rcd_median9(dr), uncertain), kb = mix(rgb.b - rgb.g, rcd_median9(db), uncertain);
    float s = C(x, y);
    float g = clamp(s - (c == 0u ? kr : kb), 0.0, RCD_TOP);
    rgb = c == 0u ? vec3(s, g, clamp(g + kb, 0.0, RCD_TOP)) : vec3(clamp(g + kr, 0.0, RCD_TOP), g, s);
  }
  rcd_store(p, rgb);
}
#endif

#if defined(rcd_green) || defined(rcd_diagonal) || defined(rcd_finish) || defined(rcd_refine)
// One invocation per two pixels of a row, so that the lanes of a work
// group work on the same kind of site at once.
void main() {
  ivec2 g = ivec2(gl_GlobalInvocationID.xy);
  rcd_site(rcd_pixel(2 * g.x, g.y));
  rcd_site(rcd_pixel(2 * g.x + 1, g.y));
}
#endif

#ifdef demosaic_float
// Highlight-preserving Bayer demosaic: samples are not clipped at white,
// a clipped sample takes the white-balanced value of white (`thresh`), and
// the alpha channel carries the camera channels that are clipped here as
// bits 1 red, 2 green, 4 blue; bilinear (`fast`; `high` runs the
// edge-aware passes compiled with RCD_FLOAT). Reference in
// render/demosaic_test.cpp.
layout(binding = 1, rgba16f) uniform writeonly image2D dst;

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(p, imageSize(dst)))) return;
  ivec2 size = textureSize(mosaic, 0);
  int x = p.x, y = p.y;
  // v[(dy + 1) * 3 + dx + 1]: the pixel and its eight neighbours.
  float v[9];
  uint clipMask = 0u;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      int mx = mirror(x + dx, size.x), my = mirror(y + dy, size.y);
      int q = cfa_pos(mx, my);
      uint col = colour_of(cfa[q]);
      float a = float(texelFetch(mosaic, ivec2(mx, my), 0).r) - black[q];
      float value = max(a * scale[q], 0.0);
      if (a >= clipRaw[q]) {
        value = thresh[col];
        clipMask |= 1u << col;
      }
      v[(dy + 1) * 3 + dx + 1] = value;
    }
  uint c = colour_at(x, y);
  float s = v[4];
  float H1 = v[3] + v[5], V1 = v[1] + v[7];
  float D = v[0] + v[2] + v[6] + v[8];
  vec3 rgb;
  if (c == 1u) {
    rgb = green_site(x, y, s, 0.5 * H1, 0.5 * V1);
  } else {
    rgb = chroma_site(c, s, 0.25 * (H1 + V1), 0.25 * D);
  }
  rgb = max(rgb, vec3(0.0));
  uint flags = 0u;
  for (int k = 0; k < 3; ++k)
    if ((clipMask & (1u << k)) != 0u && rgb[k] >= 0.8 * thresh[k]) flags |= 1u << k;
  vec3 o = vec3(dot(m0.xyz, rgb), dot(m1.xyz, rgb), dot(m2.xyz, rgb));
  imageStore(dst, p, vec4(clamp(o, 0.0, 60000.0), float(flags)));
}
#endif

#ifdef rgb16_to_rgba16
layout(local_size_x = 16, local_size_y = 8) in;
// Interleaved 16-bit R, G, B samples, two per word (little-endian halves).
layout(std430, binding = 0) readonly buffer Samples { uint words[]; };
layout(binding = 0, rgba16) uniform writeonly image2D dst;
float sample16(uint i) { return float((words[i >> 1] >> ((i & 1u) * 16u)) & 0xffffu) / 65535.0; }
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (any(greaterThanEqual(p, size))) return;
  uint i = (uint(p.y) * uint(size.x) + uint(p.x)) * 3u;
  imageStore(dst, p, vec4(sample16(i), sample16(i + 1u), sample16(i + 2u), 1.0));
}
#endif

#if defined(orient_image) || defined(orient_image_float)
layout(local_size_x = 32, local_size_y = 8) in;
layout(std140, binding = 0) uniform Orient { int orientation; };  // EXIF code
layout(binding = 0) uniform sampler2D src;
// The source pixel of destination pixel d.
ivec2 oriented_from(ivec2 d) {
  ivec2 s = textureSize(src, 0);
  int w = s.x, h = s.y, dx = d.x, dy = d.y;
  switch (orientation) {
    case 2: return ivec2(w - 1 - dx, dy);
    case 3: return ivec2(w - 1 - dx, h - 1 - dy);
    case 4: return ivec2(dx, h - 1 - dy);
    case 5: return ivec2(dy, dx);
    case 6: return ivec2(dy, h - 1 - dx);
    case 7: return ivec2(w - 1 - dy, h - 1 - dx);
    case 8: return ivec2(w - 1 - dy, dx);
    default: return d;
  }
}
#endif

#ifdef orient_image
layout(binding = 1, rgba16) uniform writeonly image2D dst;
void main() {
  ivec2 d = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(d, imageSize(dst)))) return;
  imageStore(dst, d, texelFetch(src, oriented_from(d), 0));
}
#endif

// Turns a highlight-preserving source, clip flags included.
#ifdef orient_image_float
layout(binding = 1, rgba16f) uniform writeonly image2D dst;
void main() {
  ivec2 d = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(d, imageSize(dst)))) return;
  imageStore(dst, d, texelFetch(src, oriented_from(d), 0));
}
#endif
