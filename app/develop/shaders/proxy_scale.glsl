// app/develop/shaders/proxy_scale.glsl: Lanczos-3 resampling along one axis.
//
// Mirrors `ProxyScaleUniforms` in app/develop/proxy_scaler.h; reference in
// app/develop/proxy_scaler_test.cpp. One pass scales along x (axis 0) or y
// (axis 1): the output pixel p takes the source positions around
// c = (p + 0.5) x ratio - 0.5 within a support of 3 x max(ratio, 1),
// weighted by lanczos3(d / max(ratio, 1)) and normalised; the edge pixel
// repeats beyond the border.
#ifdef proxy_lanczos
layout(local_size_x = 16, local_size_y = 8) in;
layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba16f) uniform writeonly image2D dst;
layout(std140, binding = 0) uniform ProxyScale {
  float ratio;  // source pixels per output pixel along the axis
  int axis;     // 0: x, 1: y
  float pad0;
  float pad1;
};

float lanczos3(float x) {
  x = abs(x);
  if (x < 1e-5) return 1.0;
  if (x >= 3.0) return 0.0;
  float px = 3.14159265358979 * x;
  return 3.0 * sin(px) * sin(px / 3.0) / (px * px);
}

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(p, imageSize(dst)))) return;
  ivec2 last = textureSize(src, 0) - 1;
  float stretch = max(ratio, 1.0);
  float c = (float(p[axis]) + 0.5) * ratio - 0.5;
  float support = 3.0 * stretch;
  int first = int(floor(c - support)) + 1;
  int end = int(floor(c + support));
  vec4 sum = vec4(0.0);
  float total = 0.0;
  for (int i = first; i <= end; ++i) {
    float w = lanczos3((float(i) - c) / stretch);
    ivec2 q = p;
    q[axis] = clamp(i, 0, last[axis]);
    sum += w * texelFetch(src, q, 0);
    total += w;
  }
  imageStore(dst, p, total != 0.0 ? sum / total : sum);
}
#endif
