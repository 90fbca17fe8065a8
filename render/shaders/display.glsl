// render/shaders/display.glsl: draws a finished texture aspect-fit into a target.
//
// `Uniforms` is mirrored by DisplayUniforms in render/render_engine.h; the
// reference of fs_main is in render/render_engine_test.cpp.

layout(std140, binding = 0) uniform Uniforms {
  float exposureEV;  // linear-light exposure applied before encoding
  float pad;
  vec2 scale;        // aspect-fit scale of the quad in clip space
};

#ifdef vs_main
out vec2 uv;
void main() {
  int v = gl_VertexID;
  vec2 p = vec2((v & 1) != 0 ? 1.0 : -1.0, (v & 2) != 0 ? 1.0 : -1.0);
  gl_Position = vec4(p * scale, 0.0, 1.0);
  uv = vec2((p.x + 1.0) * 0.5, 1.0 - (p.y + 1.0) * 0.5);  // top-left origin
}
#endif

#ifdef fs_main
in vec2 uv;
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 color;
void main() {
  vec3 c = texture(image, uv).rgb * exp2(exposureEV);
  color = vec4(srgb_encode(c), 1.0);
}
#endif
