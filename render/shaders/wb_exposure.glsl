// render/shaders/wb_exposure.glsl: white balance with exposure, and the denoise blend.
//
// `StageAUniforms` and `DenoiseMixUniforms` are mirrored in
// render/wb_exposure_stage.h; the references are in
// render/wb_exposure_stage_test.cpp.

#ifdef stage_wb_exposure
layout(local_size_x = 64, local_size_y = 4) in;
layout(std140, binding = 0) uniform StageAUniforms { vec4 mul; };  // w not read
layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba16f) uniform writeonly image2D dst;
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(p, imageSize(dst)))) return;
  imageStore(dst, p, stage_out(texelFetch(src, p, 0).rgb * mul.xyz));
}
#endif

#ifdef stage_denoise_mix
layout(local_size_x = 64, local_size_y = 4) in;
layout(std140, binding = 0) uniform DenoiseMixUniforms { vec4 amount; };  // x in [0, 1]
layout(binding = 0) uniform sampler2D current;
layout(binding = 1) uniform sampler2D source;
layout(binding = 2) uniform sampler2D denoised;
layout(binding = 3, rgba16f) uniform writeonly image2D dst;
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(p, imageSize(dst)))) return;
  vec3 c = texelFetch(current, p, 0).rgb +
           amount.x * (texelFetch(denoised, p, 0).rgb - texelFetch(source, p, 0).rgb);
  imageStore(dst, p, vec4(clamp(c, 0.0, STAGE_MAX), 1.0));
}
#endif
