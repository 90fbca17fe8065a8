#version 450
// Test kernel for the GL proof: out = in * scale + offset, per channel.
// Its reference is scaleOffsetReference in egl_context_test.cpp.
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0, rgba16f) uniform readonly image2D src;
layout(binding = 1, rgba16f) uniform writeonly image2D dst;
uniform float scale;
uniform vec4 offset;

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(p, imageSize(src)))) return;
  imageStore(dst, p, imageLoad(src, p) * scale + offset);
}
