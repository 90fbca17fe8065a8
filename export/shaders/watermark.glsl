// export/shaders/watermark.glsl: blends a premultiplied watermark bitmap over a target.
//
// `WU` is mirrored by WatermarkUniforms in export/watermarker.h. The quad
// covers `rect` (left, bottom, right, top in clip space; clip y = +1 is row
// 0 of the target) and the bitmap's first row lands at its top. The
// pipeline blends with one and one minus source alpha, so the target gets
// mark x opacity + target x (1 - mark alpha x opacity).

layout(std140, binding = 0) uniform WU {
  vec4 rect;
  float opacity;
  vec3 pad;
};

#ifdef wm_vs
out vec2 uv;
void main() {
  int v = gl_VertexID;
  vec2 c = vec2((v & 1) != 0 ? 1.0 : 0.0, (v & 2) != 0 ? 1.0 : 0.0);
  gl_Position = vec4(rect.x + (rect.z - rect.x) * c.x, rect.y + (rect.w - rect.y) * c.y, 0.0, 1.0);
  uv = vec2(c.x, 1.0 - c.y);
}
#endif

#ifdef wm_fs
in vec2 uv;
layout(binding = 0) uniform sampler2D mark;
layout(location = 0) out vec4 color;
void main() {
  color = texture(mark, uv) * opacity;
}
#endif
