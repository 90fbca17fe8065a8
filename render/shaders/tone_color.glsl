// render/shaders/tone_color.glsl: the tone and colour stage.
//
// The stage's place in the pipeline, its cache key and its texture come
// from render/recipe_runtime.cpp. Its adjustments are not applied yet: the
// kernel passes the image through at stage precision, which is exact for a
// recipe with neutral tone and colour.

#ifdef stage_tone_color
layout(local_size_x = 64, local_size_y = 4) in;
layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba16f) uniform writeonly image2D dst;
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(p, imageSize(dst)))) return;
  imageStore(dst, p, stage_out(texelFetch(src, p, 0).rgb));
}
#endif
