// presets/shaders/look_reduce.glsl: a source texture averaged down to a working size.
//
// Output pixel p averages the source pixels whose centres lie in its
// footprint [p x ratio, (p + 1) x ratio) along each axis (at least one
// pixel each way); `ratio` is source pixels per output pixel, per axis.
#ifdef look_reduce
layout(local_size_x = 16, local_size_y = 8) in;
layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba16) uniform writeonly image2D dst;
layout(std140, binding = 0) uniform LookReduce {
  vec2 ratio;
  vec2 pad;
};

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(p, imageSize(dst)))) return;
  ivec2 last = textureSize(src, 0) - 1;
  ivec2 first = min(ivec2(ceil(vec2(p) * ratio - 0.5)), last);
  ivec2 end = max(min(ivec2(ceil(vec2(p + 1) * ratio - 0.5)), last + 1), first + 1);
  vec4 sum = vec4(0.0);
  for (int y = first.y; y < end.y; ++y) {
    for (int x = first.x; x < end.x; ++x) sum += texelFetch(src, ivec2(x, y), 0);
  }
  imageStore(dst, p, sum / float((end.x - first.x) * (end.y - first.y)));
}
#endif
