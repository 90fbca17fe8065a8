// render/shaders/common.glsl: the math every recipe kernel shares.
//
// Prepended to every kernel by the shader library (render/shader_library.h),
// after the #version line and the kernel's own #define. Colour is linear
// sRGB; luminance weights are Rec. 709. The C++ references of these
// functions are in render/shader_math_test.cpp.

const vec3 LUMA = vec3(0.2126, 0.7152, 0.0722);
// Largest value a stage writes: below the largest finite half (65504).
const float STAGE_MAX = 60000.0;

float luma(vec3 c) { return dot(c, LUMA); }

float srgb_encode(float c) {
  c = clamp(c, 0.0, 1.0);
  return c <= 0.0031308 ? 12.92 * c : 1.055 * pow(c, 1.0 / 2.4) - 0.055;
}
vec3 srgb_encode(vec3 c) { return vec3(srgb_encode(c.r), srgb_encode(c.g), srgb_encode(c.b)); }

float srgb_decode(float e) { return e <= 0.04045 ? e / 12.92 : pow((e + 0.055) / 1.055, 2.4); }
vec3 srgb_decode(vec3 e) { return vec3(srgb_decode(e.r), srgb_decode(e.g), srgb_decode(e.b)); }

float smooth01(float e0, float e1, float x) {
  float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

float cbrt_s(float x) { return x < 0.0 ? -pow(-x, 1.0 / 3.0) : pow(x, 1.0 / 3.0); }

vec3 lin_to_oklab(vec3 c) {
  float l = 0.4122214708 * c.r + 0.5363325363 * c.g + 0.0514459929 * c.b;
  float m = 0.2119034982 * c.r + 0.6806995451 * c.g + 0.1073969566 * c.b;
  float s = 0.0883024619 * c.r + 0.2817188376 * c.g + 0.6299787005 * c.b;
  l = cbrt_s(l);
  m = cbrt_s(m);
  s = cbrt_s(s);
  return vec3(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
              1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
              0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s);
}

vec3 oklab_to_lin(vec3 lab) {
  float l = lab.x + 0.3963377774 * lab.y + 0.2158037573 * lab.z;
  float m = lab.x - 0.1055613458 * lab.y - 0.0638541728 * lab.z;
  float s = lab.x - 0.0894841775 * lab.y - 1.2914855480 * lab.z;
  l = l * l * l;
  m = m * m * m;
  s = s * s * s;
  return vec3(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
              -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
              -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s);
}

float hue_deg(vec3 lab) {
  float h = atan(lab.z, lab.y) * 57.29577951;
  return h < 0.0 ? h + 360.0 : h;
}

vec3 fix_gamut(vec3 c) {
  float mn = min(c.r, min(c.g, c.b));
  if (mn >= 0.0) return c;
  float y = luma(c);
  if (y <= 0.0) return vec3(0.0);
  return max(y + (c - y) * (y / (y - mn)), vec3(0.0));
}

// OKLCh hue of the eight band centres: red, orange, yellow, green, aqua,
// blue, purple, magenta (the order of the recipe's colour bands).
const float HUE_C[8] = float[8](29.0, 62.0, 110.0, 142.0, 195.0, 264.0, 300.0, 335.0);

// Splits hue h between two neighbouring bands: band i gets 1 - w1, band
// (i + 1) mod 8 gets w1, so all eight weights sum to 1.
void band_blend(float h, out int i0, out int i1, out float w1) {
  float hh = h < 29.0 ? h + 360.0 : h;
  int i = 0;
  for (int k = 7; k >= 1; --k) {
    if (hh >= HUE_C[k]) {
      i = k;
      break;
    }
  }
  float c0 = HUE_C[i];
  float c1 = i == 7 ? 29.0 + 360.0 : HUE_C[i + 1];
  float t = clamp((hh - c0) / (c1 - c0), 0.0, 1.0);
  w1 = 0.5 - 0.5 * cos(3.14159265 * t);
  i0 = i;
  i1 = (i + 1) % 8;
}

// The write every stage ends with: each channel at most STAGE_MAX, alpha 1.
vec4 stage_out(vec3 c) { return vec4(min(c, vec3(STAGE_MAX)), 1.0); }

// The read of a stage that also applies white balance and exposure (the
// `stage_wb_exposure` multiply, there being no pass of its own): compiled
// with STAGE_INPUT_SCALE defined as the binding of its 16-byte block
// (render/wb_exposure_stage.h). Without it the input passes unchanged.
#ifdef STAGE_INPUT_SCALE
layout(std140, binding = STAGE_INPUT_SCALE) uniform InputScale { vec4 inMul; };  // w not read
vec3 stage_in(vec3 c) { return min(c * inMul.xyz, vec3(STAGE_MAX)); }
#else
vec3 stage_in(vec3 c) { return c; }
#endif

// ---- Look math shared by the tone, clarity and local adjustment kernels
// (render/tone_color_stage.h, render/clarity_stage.h, render/local_stage.h).

// Global tone controls on a luminance; every step is monotone in y.
float tone_luma_p(float y, float blacks, float shadows, float highlights, float whites, float contrast) {
  float bp = -blacks * 0.03;
  y = max((y - bp) / (1.0 - bp), 0.0);
  y *= exp2(shadows * (1.0 - smooth01(0.02, 0.4, y)));
  y *= exp2(0.75 * highlights * smooth01(0.18, 1.0, y));
  y *= exp2(0.75 * whites * smooth01(0.4, 1.2, y));
  if (y > 0.0) y = 0.18 * pow(y / 0.18, exp2(0.6 * contrast));
  return y;
}

vec3 apply_tone(vec3 c, float blacks, float shadows, float highlights, float whites, float contrast) {
  float y = luma(c);
  float yn = tone_luma_p(y, blacks, shadows, highlights, whites, contrast);
  return y > 1e-6 ? c * (yn / y) : vec3(yn);
}

// Vibrance acts less on colours that are already saturated.
vec3 apply_sat_vib(vec3 c, float vibrance, float saturation) {
  float y = luma(c);
  float mx = max(c.r, max(c.g, c.b));
  float mn = min(c.r, min(c.g, c.b));
  float s0 = mx > 1e-6 ? (mx - mn) / mx : 0.0;
  float f = max(1.0 + vibrance * (1.0 - s0), 0.0) * max(1.0 + saturation, 0.0);
  return max(y + (c - y) * f, vec3(0.0));
}

// Detail is measured on c0 and applied to cIn; fine and coarse hold
// (sqrt luminance, dark channel) at half and one eighth resolution.
vec3 clarity_apply(vec3 c0, vec3 cIn, vec2 uv, sampler2D fine, sampler2D coarse, float clarity, float texture_,
                   float dehaze) {
  vec3 c = cIn;
  if (dehaze > 0.0) {
    float dark = texture(coarse, uv).g;
    float t = clamp(1.0 - 0.9 * dehaze * dark, 0.2, 1.0);
    c = max((c - 1.0) / t + 1.0, vec3(0.0));
    float yd = luma(c);
    c = max(yd + (c - yd) * (1.0 + 0.2 * dehaze), vec3(0.0));
  } else if (dehaze < 0.0) {
    c = c + (vec3(0.75) - c) * (-dehaze * 0.5);
  }
  if (clarity != 0.0 || texture_ != 0.0) {
    float y0 = sqrt(max(luma(c0), 0.0));
    float mw = 1.0 - 0.5 * (2.0 * y0 - 1.0) * (2.0 * y0 - 1.0);
    float delta = clarity * 0.8 * (y0 - texture(coarse, uv).r) * mw + texture_ * (y0 - texture(fine, uv).r);
    float y1 = luma(c);
    if (y1 > 1e-5) {
      float s = max(sqrt(y1) + delta, 0.0);
      c *= min(s * s / y1, 8.0);
    }
  }
  return c;
}
