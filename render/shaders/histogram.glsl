// render/shaders/histogram.glsl: 256-level counts per channel and luma, plus clipping.
//
// Each work group counts into shared counters and adds the non-zero ones to
// the device buffer, so device atomics stay at 1026 per group rather than
// six per pixel. The C++ reference is in render/histogram_test.cpp; the
// clip definition is the one the view pass's clipping overlay uses.

#ifdef histogram_rgb
layout(local_size_x = 16, local_size_y = 16) in;
layout(binding = 0) uniform sampler2D image;
layout(std430, binding = 0) buffer Bins { uint bins[1026]; };
shared uint local_bins[1026];

uint level(float v) { return uint(roundEven(clamp(v, 0.0, 1.0) * 255.0)); }

void main() {
  uint index = gl_LocalInvocationIndex;
  for (uint i = index; i < 1026u; i += 256u) local_bins[i] = 0u;
  barrier();
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (all(lessThan(p, textureSize(image, 0)))) {
    vec3 c = clamp(texelFetch(image, p, 0).rgb, 0.0, 1.0);
    uint r = level(c.r), g = level(c.g), b = level(c.b);
    uint y = level(dot(c, LUMA));
    atomicAdd(local_bins[r], 1u);
    atomicAdd(local_bins[256u + g], 1u);
    atomicAdd(local_bins[512u + b], 1u);
    atomicAdd(local_bins[768u + y], 1u);
    if (r == 0u || g == 0u || b == 0u) atomicAdd(local_bins[1024u], 1u);
    if (r == 255u || g == 255u || b == 255u) atomicAdd(local_bins[1025u], 1u);
  }
  barrier();
  for (uint i = index; i < 1026u; i += 256u) {
    uint n = local_bins[i];
    if (n != 0u) atomicAdd(bins[i], n);
  }
}
#endif
