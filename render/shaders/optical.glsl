// render/shaders/optical.glsl: the stages nearest the sensor data:
// `stage_highlight_recovery`, `stage_lens` and `stage_profile`.
//
// Uniform blocks are mirrored in render/optical_stages.h, render/lens_stage.h
// and render/profile_stage.h; the C++ references are in their tests. Each
// stage writes alpha 1, so the clip flags of a highlight-preserving source
// end at highlight recovery.

#ifdef stage_highlight_recovery
layout(local_size_x = 64, local_size_y = 4) in;
layout(std140, binding = 0) uniform HRUniforms {
  vec4 mi0, mi1, mi2;  // linear sRGB -> white-balanced camera RGB
  vec4 m0, m1, m2;     // camera RGB -> linear sRGB
  float amount;        // 0...1
  float pad0, pad1, pad2;
};
layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba16f) uniform writeonly image2D dst;

vec3 to_camera(vec3 c) { return max(vec3(dot(mi0.xyz, c), dot(mi1.xyz, c), dot(mi2.xyz, c)), vec3(0.0)); }
// Alpha of a highlight-preserving source: bit mask 1 red, 2 green, 4 blue.
int clip_flags(float a) { return int(floor(a + 0.5)) & 7; }

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 isize = imageSize(dst);
  if (any(greaterThanEqual(p, isize))) return;
  ivec2 last = textureSize(src, 0) - 1;
  vec4 s = texelFetch(src, min(p, last), 0);
  int f = clip_flags(s.a);
  if (f == 0 || !(amount > 0.0)) {
    imageStore(dst, p, stage_out(s.rgb));
    return;
  }
  vec3 c = to_camera(s.rgb);
  bool clipped[3] = bool[3]((f & 1) != 0, (f & 2) != 0, (f & 4) != 0);
  int n = int(clipped[0]) + int(clipped[1]) + int(clipped[2]);
  float brightest = max(c.r, max(c.g, c.b));
  vec3 est = c;
  if (n == 3) {
    est = vec3(brightest);  // only lower bounds are known: neutral
  } else {
    int r = -1;
    for (int k = 0; k < 3; ++k)
      if (!clipped[k] && (r < 0 || c[k] > c[r])) r = k;
    float cr = max(c[r], 0.0001);
    vec3 own = c / cr;
    vec3 sum = vec3(0.0);
    float total = 0.0;
    for (int scale = 0; scale < 2; ++scale) {
      int step_ = scale == 0 ? 2 : 12;
      float sg = scale == 0 ? 72.0 : 1800.0;
      for (int j = -4; j <= 4; ++j)
        for (int i = -4; i <= 4; ++i) {
          if (scale == 1 && i == 0 && j == 0) continue;
          ivec2 o = ivec2(i, j) * step_;
          vec4 t = texelFetch(src, clamp(p + o, ivec2(0), last), 0);
          if (clip_flags(t.a) != 0) continue;
          vec3 cn = to_camera(t.rgb);
          if (cn[r] < 0.001) continue;
          vec3 ratio = cn / cn[r];
          float d = 0.0;
          for (int k = 0; k < 3; ++k)
            if (!clipped[k] && k != r) d += (ratio[k] - own[k]) * (ratio[k] - own[k]);
          float w = exp(-float(o.x * o.x + o.y * o.y) / sg) * exp(-20.0 * d);
          sum += w * ratio;
          total += w;
        }
    }
    float confidence = clamp(total / 1.5, 0.0, 1.0) * (n == 2 ? 0.5 : 1.0);
    vec3 byRatio = total > 0.0 ? sum / total * cr : c;
    float neutral = brightest;
    if (n == 1) {
      float sumUnclipped = 0.0;
      for (int k = 0; k < 3; ++k)
        if (!clipped[k]) sumUnclipped += c[k];
      neutral = sumUnclipped / 2.0;
    }
    for (int k = 0; k < 3; ++k)
      if (clipped[k]) est[k] = max(c[k], neutral + (byRatio[k] - neutral) * confidence);
  }
  vec3 rec = max(vec3(dot(m0.xyz, est), dot(m1.xyz, est), dot(m2.xyz, est)), vec3(0.0));
  imageStore(dst, p, stage_out(s.rgb + (rec - s.rgb) * clamp(amount, 0.0, 1.0)));
}
#endif

#ifdef stage_lens
layout(local_size_x = 64, local_size_y = 4) in;
layout(std140, binding = 0) uniform LensUniforms {
  vec2 size;
  vec2 center;
  float invNorm;   // normalised radius per pixel
  float zoom;      // >= 1, about the centre
  int distModel;   // 0 none, 1 poly3, 2 poly5, 3 ptlens, 4 dngWarp
  float distAmt;
  vec4 dk;
  int vigModel;    // 0 none, 1 pa, 2 dngRadial
  float vigAmt;
  int tcaOn;
  float tcaAmt;
  vec4 vk0, vk1;
  vec4 tcaR, tcaB;  // channel scale c0 + c1 r + c2 r^2 in x, y, z
};
layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba16f) uniform writeonly image2D dst;

float distortion_ratio(float r) {
  float r2 = r * r;
  vec4 k = dk;
  if (distModel == 1) return 1.0 - k.x + k.x * r2;
  if (distModel == 2) return 1.0 + k.x * r2 + k.y * r2 * r2;
  if (distModel == 3) return k.x * r2 * r + k.y * r2 + k.z * r + 1.0 - k.x - k.y - k.z;
  if (distModel == 4) return k.x + k.y * r2 + k.z * r2 * r2 + k.w * r2 * r2 * r2;
  return 1.0;
}

void main() {
  ivec2 ip = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(ip, imageSize(dst)))) return;
  vec2 p = vec2(ip) + 0.5;
  vec2 d = (p - center) / zoom;
  float r = length(d) * invNorm;
  float ratio = 1.0 + distAmt * (distortion_ratio(r) - 1.0);
  vec2 gp = center + d * ratio;
  vec3 c;
  if (distAmt > 0.0 || tcaOn != 0) {
    c = texture(src, gp / size).rgb;
    if (tcaOn != 0) {
      float sr = 1.0 + tcaAmt * ((tcaR.z * r * r + tcaR.y * r + tcaR.x) - 1.0);
      float sb = 1.0 + tcaAmt * ((tcaB.z * r * r + tcaB.y * r + tcaB.x) - 1.0);
      c.r = texture(src, (center + d * ratio * sr) / size).r;
      c.b = texture(src, (center + d * ratio * sb) / size).b;
    }
  } else {
    c = texelFetch(src, min(ip, textureSize(src, 0) - 1), 0).rgb;
  }
  if (vigModel != 0) {
    float rs = length(gp - center) * invNorm;  // the radius on the sensor
    float rs2 = rs * rs, rs4 = rs2 * rs2;
    float gain;
    if (vigModel == 1) {
      gain = 1.0 / max(1.0 + vk0.x * rs2 + vk0.y * rs4 + vk0.z * rs4 * rs2, 0.05);
    } else {
      gain = max(1.0 + vk0.x * rs2 + vk0.y * rs4 + vk0.z * rs4 * rs2 + vk0.w * rs4 * rs4 + vk1.x * rs4 * rs4 * rs2,
                 0.05);
    }
    c *= 1.0 + vigAmt * (gain - 1.0);
  }
  imageStore(dst, ip, stage_out(c));
}
#endif

#ifdef stage_profile
layout(local_size_x = 64, local_size_y = 4) in;
layout(std140, binding = 0) uniform ProfileUniforms {
  vec4 p0, p1, p2;  // linear sRGB -> linear ProPhoto, with the profile's matrix correction
  vec4 b0, b1, b2;  // linear ProPhoto -> linear sRGB
  ivec4 hsm;        // on, encoding, hue divisions, saturation divisions
  ivec4 hsm2;       // value divisions; look table on, encoding, hue divisions
  ivec4 look;       // look saturation divisions, value divisions; tone on, tone size
};
layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba16f) uniform writeonly image2D dst;
// Each step is compiled in only when its table is in use (see
// encodeProfile): PROFILE_HSM, PROFILE_LOOK and PROFILE_TONE. Always
// defined, 0 or 1: PROFILE_*_ENCODED for a map indexed in sRGB-encoded
// values, PROFILE_*_BUFFER for a map too large for a texture.
//
// A map in a texture (entries at texel centres, so the sampler's linear
// filter is the trilinear lookup's hue and saturation part): saturation
// across, hue down with the first hue repeated after the last (the wrap),
// one such block of hue divisions + 1 rows per value division.
#ifdef PROFILE_HSM
layout(binding = 2) uniform sampler2D hsmTable;
#endif
#ifdef PROFILE_LOOK
layout(binding = 3) uniform sampler2D lookTable;
#endif
#ifdef PROFILE_TONE
layout(binding = 4) uniform sampler2D toneTable;  // look.w entries across
#endif
// A map in a buffer: entries (hue shift, saturation scale, value scale),
// value division outermost, then hue, then saturation. The CPU side sends
// exactly the floats the divisions imply, and every index below stays
// inside them.
#if PROFILE_HSM_BUFFER
layout(std430, binding = 1) readonly buffer HueSatEntries { float hsmData[]; };
#endif
#if PROFILE_LOOK_BUFFER
layout(std430, binding = 2) readonly buffer LookEntries { float lookData[]; };
#endif

float hue_position(float h, int hd) { return hd > 1 ? mod(h, 360.0) / 360.0 * float(hd) : 0.0; }

vec3 texture_lookup(sampler2D table, vec3 hsv, int hd, int sd, int vd) {
  float hp = hue_position(hsv.x, hd);
  float x = (clamp(hsv.y, 0.0, 1.0) * float(sd - 1) + 0.5) / float(sd);
  float block = float(hd + 1), rows = block * float(vd);
  if (vd <= 1) return textureLod(table, vec2(x, (hp + 0.5) / rows), 0.0).rgb;
  float vp = clamp(hsv.z, 0.0, 1.0) * float(vd - 1);
  float v0 = min(floor(vp), float(vd - 2));
  float y = (v0 * block + hp + 0.5) / rows;
  vec3 lo = textureLod(table, vec2(x, y), 0.0).rgb;
  vec3 hi = textureLod(table, vec2(x, y + block / rows), 0.0).rgb;
  return mix(lo, hi, vp - v0);
}

#if PROFILE_HSM_BUFFER || PROFILE_LOOK_BUFFER
// A table index from a position that may be NaN or out of range.
int safe_index(float pos, int limit) { return pos >= 0.0 ? min(int(min(pos, float(limit - 1))), limit - 1) : 0; }

vec3 table_entry(int which, int h, int s, int v, int hd, int sd) {
  int b = ((v * hd + h) * sd + s) * 3;
#if PROFILE_HSM_BUFFER
  if (which == 0) return vec3(hsmData[b], hsmData[b + 1], hsmData[b + 2]);
#endif
#if PROFILE_LOOK_BUFFER
  if (which == 1) return vec3(lookData[b], lookData[b + 1], lookData[b + 2]);
#endif
  return vec3(0.0, 1.0, 1.0);
}

vec3 buffer_lookup(int which, vec3 hsv, int hd, int sd, int vd) {
  float hp = hue_position(hsv.x, hd);
  float hf = floor(hp);
  int h0 = safe_index(hf, hd) % hd, h1 = (h0 + 1) % hd;
  float fh = hp - hf;
  float sp = clamp(hsv.y, 0.0, 1.0) * float(sd - 1);
  int s0 = min(safe_index(floor(sp), sd), sd - 2);
  float fs = sp - float(s0);
  int v0 = 0;
  float fv = 0.0;
  if (vd > 1) {
    float vp = clamp(hsv.z, 0.0, 1.0) * float(vd - 1);
    v0 = min(safe_index(floor(vp), vd), vd - 2);
    fv = vp - float(v0);
  }
  vec3 lo = mix(mix(table_entry(which, h0, s0, v0, hd, sd), table_entry(which, h0, s0 + 1, v0, hd, sd), fs),
                mix(table_entry(which, h1, s0, v0, hd, sd), table_entry(which, h1, s0 + 1, v0, hd, sd), fs), fh);
  if (vd <= 1) return lo;
  int v1 = v0 + 1;
  vec3 hi = mix(mix(table_entry(which, h0, s0, v1, hd, sd), table_entry(which, h0, s0 + 1, v1, hd, sd), fs),
                mix(table_entry(which, h1, s0, v1, hd, sd), table_entry(which, h1, s0 + 1, v1, hd, sd), fs), fh);
  return mix(lo, hi, fv);
}
#endif

// The sRGB curve without the clamp to 1: tables indexed in encoded values
// still see colours above white.
float encode_open(float c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * pow(c, 1.0 / 2.4) - 0.055; }

vec3 rgb_to_hsv(vec3 c) {
  float mx = max(c.r, max(c.g, c.b)), mn = min(c.r, min(c.g, c.b)), d = mx - mn;
  float h = 0.0;
  if (d > 1e-8) {
    if (mx == c.r) h = (c.g - c.b) / d;
    else if (mx == c.g) h = 2.0 + (c.b - c.r) / d;
    else h = 4.0 + (c.r - c.g) / d;
    h *= 60.0;
    if (h < 0.0) h += 360.0;
  }
  return vec3(h, mx > 1e-8 ? d / mx : 0.0, mx);
}

vec3 hsv_to_rgb(vec3 hsv) {
  float h = mod(hsv.x, 360.0) / 60.0, s = hsv.y, v = hsv.z;
  float i = floor(h), f = h - i;
  float p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
  int sector = int(i) % 6;
  if (sector == 0) return vec3(v, t, p);
  if (sector == 1) return vec3(q, v, p);
  if (sector == 2) return vec3(p, v, t);
  if (sector == 3) return vec3(p, q, v);
  if (sector == 4) return vec3(t, p, v);
  return vec3(v, p, q);
}

// The HSV a map is indexed by, in linear or encoded values.
vec3 table_hsv(vec3 pp, bool encoded) {
  vec3 w = max(pp, vec3(0.0));
  if (encoded) w = vec3(encode_open(w.r), encode_open(w.g), encode_open(w.b));
  return rgb_to_hsv(w);
}

// The colour after a map's entry e (hue shift, saturation and value scales).
vec3 apply_entry(vec3 hsv, vec3 e, bool encoded) {
  hsv.x += e.x;
  hsv.y = min(hsv.y * e.y, 1.0);
  hsv.z *= e.z;
  vec3 o = hsv_to_rgb(hsv);
  return encoded ? srgb_decode(o) : o;
}

// Map `which` (0 the hue/saturation map, 1 the look table) applied to pp.
vec3 apply_map(vec3 pp, int which, sampler2D table, bool encoded, bool buffered, int hd, int sd, int vd) {
  vec3 hsv = table_hsv(pp, encoded), q = vec3(hsv.xy, min(hsv.z, 1.0));
#if PROFILE_HSM_BUFFER || PROFILE_LOOK_BUFFER
  if (buffered) return apply_entry(hsv, buffer_lookup(which, q, hd, sd, vd), encoded);
#endif
  return apply_entry(hsv, texture_lookup(table, q, hd, sd, vd), encoded);
}

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(p, imageSize(dst)))) return;
  vec3 c = stage_in(texelFetch(src, min(p, textureSize(src, 0) - 1), 0).rgb);
  vec3 pp = vec3(dot(p0.xyz, c), dot(p1.xyz, c), dot(p2.xyz, c));
#ifdef PROFILE_HSM
  pp = apply_map(pp, 0, hsmTable, bool(PROFILE_HSM_ENCODED), bool(PROFILE_HSM_BUFFER), hsm.z, hsm.w, hsm2.x);
#endif
#ifdef PROFILE_LOOK
  pp = apply_map(pp, 1, lookTable, bool(PROFILE_LOOK_ENCODED), bool(PROFILE_LOOK_BUFFER), hsm2.w, look.x, look.y);
#endif
#ifdef PROFILE_TONE
  {
    // Entries at texel centres, indexed by the encoded value; above 1 the
    // curve goes on from its last entry at slope 1.
    pp = max(pp, vec3(0.0));
    float n = float(look.w);
    vec3 at = (srgb_encode(pp) * (n - 1.0) + 0.5) / n;
    vec3 t = vec3(textureLod(toneTable, vec2(at.r, 0.5), 0.0).r, textureLod(toneTable, vec2(at.g, 0.5), 0.0).r,
                  textureLod(toneTable, vec2(at.b, 0.5), 0.0).r);
    pp = t + max(pp - 1.0, vec3(0.0));
  }
#endif
  vec3 o = vec3(dot(b0.xyz, pp), dot(b1.xyz, pp), dot(b2.xyz, pp));
  imageStore(dst, p, stage_out(fix_gamut(o)));
}
#endif
