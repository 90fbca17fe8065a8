// render/shaders/masks.glsl: the mask kernels of local adjustments.
//
// `MaskShapeU`, `BrushU`, `MaskBitmapU` and `MaskCombineU` are mirrored in
// render/mask_stage.h; the C++ reference is in render/mask_stage_test.cpp.
// Masks are R16F, one value in [0, 1] per mask pixel. Brush strokes are
// drawn by `mask_brush` as the maximum of soft capsules over their
// segments, then merged into the mask by `mask_combine` (union is op 0,
// erase op 1), so the whole mask path is compute work. A layer whose
// components combine over its range has an RG16F mask (`mask_combine_pair`):
// the components' result over the whole photo (r) and over nothing (g), so
// the range's weight w at a place selects mix(g, r, w) there.

#ifdef mask_shape
layout(local_size_x = 64, local_size_y = 4) in;
layout(std140, binding = 0) uniform MaskShapeU {
  vec4 p;
  vec4 q;
  vec2 srcSize;
  int type;
  int pad;
};
layout(binding = 0, r16f) uniform writeonly image2D mask;
void main() {
  ivec2 px = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(mask);
  if (any(greaterThanEqual(px, size))) return;
  vec2 pos = (vec2(px) + 0.5) / vec2(size) * srcSize;
  float m;
  if (type == 0) {
    vec2 axis = p.zw - p.xy;
    float len2 = dot(axis, axis);
    float t = len2 > 1e-6 ? dot(pos - p.xy, axis) / len2 : 0.0;
    float lo = 0.5 - 0.5 * q.x;
    float hi = max(0.5 + 0.5 * q.x, lo + 0.00001);
    m = 1.0 - smooth01(lo, hi, t);
  } else {
    vec2 d = pos - p.xy;
    vec2 e = vec2(d.x * q.x + d.y * q.y, -d.x * q.y + d.y * q.x);
    float r = length(e / vec2(max(p.z, 0.001), max(p.w, 0.001)));
    float inner = 1.0 - q.z;
    m = 1.0 - smooth01(inner, max(1.0, inner + 0.0001), r);
    if (q.w > 0.5) m = 1.0 - m;
  }
  imageStore(mask, px, vec4(m));
}
#endif

#ifdef mask_brush
layout(local_size_x = 64, local_size_y = 4) in;
layout(std140, binding = 0) uniform BrushU {
  vec2 maskSize;
  float radius;
  float feather;
  float flow;
  float pad0, pad1, pad2;
};
// Two points per vec4 (x, y normalised), `count` of them in use.
layout(std140, binding = 1) uniform BrushPoints { vec4 pts[256]; };
layout(std140, binding = 2) uniform BrushCount { ivec4 count4; };
layout(binding = 0, r16f) uniform writeonly image2D mask;
vec2 point(int i) { return (i % 2 == 0 ? pts[i / 2].xy : pts[i / 2].zw) * maskSize; }
void main() {
  ivec2 px = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(px, imageSize(mask)))) return;
  int n = min(count4.x, 512);
  vec2 f = vec2(px) + 0.5;
  float e1 = radius + 0.5;
  float e0 = min(radius * (1.0 - feather), radius - 0.5);
  float best = 0.0;
  for (int i = 0; i < max(n - 1, 1); ++i) {
    vec2 a = point(i), b = point(min(i + 1, n - 1));
    vec2 ab = b - a;
    float l2 = dot(ab, ab);
    float t = l2 > 1e-8 ? clamp(dot(f - a, ab) / l2, 0.0, 1.0) : 0.0;
    float dist = length(f - (a + ab * t));
    best = max(best, flow * (1.0 - smooth01(e0, e1, dist)));
  }
  imageStore(mask, px, vec4(best));
}
#endif

#ifdef mask_bitmap
layout(local_size_x = 64, local_size_y = 4) in;
layout(std140, binding = 0) uniform MaskBitmapU { float feather, expand, invert, pad; };
layout(binding = 0, r16f) uniform writeonly image2D mask;
layout(binding = 1) uniform sampler2D bitmap;
void main() {
  ivec2 px = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(mask);
  if (any(greaterThanEqual(px, size))) return;
  vec2 uv = (vec2(px) + 0.5) / vec2(size);
  float m;
  if (feather > 0.0) {
    vec2 r = feather * 0.02 * float(max(size.x, size.y)) / vec2(size);
    float s = textureLod(bitmap, uv, 0.0).r;
    for (int i = 0; i < 24; ++i) {
      float t = (float(i) + 0.5) / 24.0, a = float(i) * 2.399963;
      s += textureLod(bitmap, uv + vec2(cos(a), sin(a)) * sqrt(t) * r, 0.0).r;
    }
    m = s / 25.0;
  } else {
    m = textureLod(bitmap, uv, 0.0).r;
  }
  if (expand != 0.0) {
    float t = 0.5 - 0.4 * expand;
    m = smooth01(t - 0.2, t + 0.2, m);
  }
  if (invert > 0.5) m = 1.0 - m;
  imageStore(mask, px, vec4(m));
}
#endif

#if defined(mask_combine) || defined(mask_combine_pair)
layout(local_size_x = 64, local_size_y = 4) in;
// `first` (`mask_combine_pair` only): a is not read; the pair starts from
// (whole photo 1, nothing 0).
layout(std140, binding = 0) uniform MaskCombineU { int op, invertB, first, pad1; };
layout(binding = 1) uniform sampler2D a;
layout(binding = 2) uniform sampler2D b;

// Add (union), subtract and intersect: combine() in recipe/mask_component.cpp.
float combine_op(int op, float x, float y) {
  return op == 0 ? x + y - x * y : (op == 1 ? x * (1.0 - y) : x * y);
}

// The mask combined in at px: b, or 1 - b when invertB.
float combined_b(ivec2 px) {
  float y = texelFetch(b, px, 0).r;
  return invertB == 1 ? 1.0 - y : y;
}
#endif

#ifdef mask_combine
layout(binding = 0, r16f) uniform writeonly image2D dst;
void main() {
  ivec2 px = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(px, imageSize(dst)))) return;
  imageStore(dst, px, vec4(combine_op(op, texelFetch(a, px, 0).r, combined_b(px))));
}
#endif

#ifdef mask_combine_pair
layout(binding = 0, rg16f) uniform writeonly image2D dst;
void main() {
  ivec2 px = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(px, imageSize(dst)))) return;
  vec2 x = first == 1 ? vec2(1.0, 0.0) : texelFetch(a, px, 0).rg;
  float y = combined_b(px);
  imageStore(dst, px, vec4(combine_op(op, x.x, y), combine_op(op, x.y, y), 0.0, 0.0));
}
#endif
