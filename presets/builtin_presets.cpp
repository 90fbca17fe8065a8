// The thirteen presets that ship with Zelto. Each starts from a plain recipe
// and sets only values inside its scope.
#include <cstdio>

#include "presets/develop_preset.h"

namespace zelto {

namespace {

using S = PresetScope;
using B = ColorBand;

// Leaves the wheel's other settings at their defaults.
void wheel(GradingWheel& w, float hue, float saturation) {
  w.hue = hue;
  w.saturation = saturation;
}

// `set` is a plain function pointer, so the lambdas passed in cannot capture anything. The scope
// is not compared with what `set` writes: whoever adds a value from another section must add that
// section's flag by hand. `n` becomes the preset's id and must be unique.
DevelopPreset make(int n, const char* name, const char* group, PresetScope scope, void (*set)(EditRecipe&)) {
  DevelopPreset p{DevelopPreset::builtInID(n), name, group, scope, EditRecipe{}};
  set(p.recipe);
  return p;
}

// The list order is the order that builtIns() gives out. Ids come from the explicit numbers and
// not from positions, so a preset can be moved without changing its id, while renumbering it makes
// it a different preset to anything that stored the id. Scope flags do not follow the recipe's
// structs: `r.color` is split among vibrance (which also covers saturation), colorMixer, grading
// and bw, and `r.detail` between detail and clarity.
std::vector<DevelopPreset> buildBuiltIns() {
  std::vector<DevelopPreset> list;
  list.push_back(make(1, "Punchy", "Color", S::tone | S::vibrance | S::clarity, [](EditRecipe& r) {
    // Values are given by position, so they depend on the member order of the tone type; the other
    // presets name the fields they set.
    r.tone = {30, -15, 15, 10, -10};
    r.color.vibrance = 30;
    r.color.saturation = 8;
    r.detail.clarity = 15;
    r.detail.texture = 10;
  }));
  list.push_back(make(2, "Matte Film", "Film", S::tone | S::curve | S::vibrance | S::grading, [](EditRecipe& r) {
    r.tone.contrast = -10;
    // Points are input and output. Black is lifted to 0.07 and white lowered to 0.95 for the matte
    // look, while 0.25 to 0.75 maps to 0.27 to 0.77, which keeps the spacing of those midtone
    // points.
    r.curve.rgb = {{0, 0.07f}, {0.25f, 0.27f}, {0.75f, 0.77f}, {1, 0.95f}};
    r.color.saturation = -12;
    wheel(r.color.grading.shadows, 215, 18);
    wheel(r.color.grading.highlights, 45, 12);
    r.color.grading.balance = -10;
  }));
  list.push_back(make(3, "Warm Portrait", "Color", S::tone | S::vibrance | S::colorMixer | S::grading | S::clarity,
                      [](EditRecipe& r) {
                        r.tone.contrast = 8;
                        r.tone.highlights = -20;
                        r.tone.shadows = 12;
                        r.color.vibrance = 10;
                        r.color.saturation = -4;
                        // Bands that are not named keep their defaults.
                        r.color.hsl.setBand(B::red, 0, -6, 6);
                        r.color.hsl.setBand(B::orange, -4, 8, 12);
                        r.color.hsl.setBand(B::yellow, 0, -10, 0);
                        wheel(r.color.grading.shadows, 30, 8);
                        wheel(r.color.grading.highlights, 55, 14);
                        r.detail.clarity = -10;
                        r.detail.texture = -8;
                      }));
  list.push_back(make(4, "Cool Landscape", "Color", S::tone | S::vibrance | S::colorMixer | S::grading | S::clarity,
                      [](EditRecipe& r) {
                        r.tone.contrast = 18;
                        r.tone.highlights = -25;
                        r.tone.shadows = 25;
                        r.tone.whites = 8;
                        r.color.vibrance = 28;
                        r.color.saturation = 4;
                        r.color.hsl.setBand(B::green, 8, 6, 0);
                        r.color.hsl.setBand(B::aqua, 0, 10, -5);
                        r.color.hsl.setBand(B::blue, -6, 15, -10);
                        wheel(r.color.grading.shadows, 230, 14);
                        r.detail.clarity = 20;
                        r.detail.texture = 15;
                        r.detail.dehaze = 12;
                      }));
  list.push_back(make(5, "High-Contrast B&W", "Black & White", S::tone | S::curve | S::bw | S::clarity,
                      [](EditRecipe& r) {
                        r.tone.contrast = 40;
                        r.tone.whites = 15;
                        r.tone.blacks = -20;
                        // An S-curve with fixed ends: the middle half of the input, 0.25 to 0.75,
                        // spreads over 0.18 to 0.82, which is 0.64 of the output, so midtone
                        // contrast rises.
                        r.curve.rgb = {{0, 0}, {0.25f, 0.18f}, {0.75f, 0.82f}, {1, 1}};
                        // The switch is written as well as the weights, because setting a weight
                        // is a separate call.
                        r.color.bw.enabled = true;
                        r.color.bw.setWeight(B::red, 25);
                        r.color.bw.setWeight(B::orange, 20);
                        r.color.bw.setWeight(B::yellow, 15);
                        r.color.bw.setWeight(B::green, -10);
                        r.color.bw.setWeight(B::blue, -30);
                        r.detail.clarity = 25;
                        r.detail.texture = 12;
                      }));
  list.push_back(make(6, "Soft B&W", "Black & White", S::tone | S::curve | S::bw | S::clarity, [](EditRecipe& r) {
    r.tone.contrast = -12;
    r.tone.highlights = -15;
    r.tone.shadows = 20;
    // The lifted black and lowered white narrow the output to 0.04 to 0.97, the opposite of the
    // steep curve in the preset above.
    r.curve.rgb = {{0, 0.04f}, {0.5f, 0.52f}, {1, 0.97f}};
    r.color.bw.enabled = true;
    r.color.bw.setWeight(B::red, 10);
    r.color.bw.setWeight(B::orange, 8);
    r.color.bw.setWeight(B::yellow, 5);
    r.color.bw.setWeight(B::blue, -8);
    r.detail.clarity = -12;
  }));
  list.push_back(make(7, "Film Noir", "Black & White", S::tone | S::bw | S::vignette | S::grain, [](EditRecipe& r) {
    r.tone.contrast = 35;
    r.tone.highlights = -10;
    r.tone.blacks = -30;
    r.color.bw.enabled = true;
    r.color.bw.setWeight(B::red, 30);
    r.color.bw.setWeight(B::yellow, 10);
    r.color.bw.setWeight(B::aqua, -20);
    r.color.bw.setWeight(B::blue, -35);
    // Vignette and grain are filled by position too, so a change to the member order of either
    // type has to be carried over here.
    r.vignette = {-40, 40, 60, 0};
    r.grain = {35, 30, 55};
  }));
  list.push_back(make(8, "Faded Vintage", "Film", S::tone | S::curve | S::vibrance | S::grading | S::vignette | S::grain,
                      [](EditRecipe& r) {
                        r.tone.contrast = -8;
                        r.curve.rgb = {{0, 0.1f}, {0.5f, 0.52f}, {1, 0.92f}};
                        // A second curve for blue alone. Raising its low end to 0.06 tints the
                        // shadows blue, and lowering its high end to 0.92 turns the highlights
                        // yellow.
                        r.curve.blue = {{0, 0.06f}, {1, 0.92f}};
                        r.color.vibrance = -5;
                        r.color.saturation = -20;
                        wheel(r.color.grading.shadows, 190, 20);
                        wheel(r.color.grading.highlights, 50, 25);
                        r.vignette = {-25, 45, 70, 0};
                        r.grain = {25, 35, 45};
                      }));
  list.push_back(make(9, "Clarity Boost", "Detail", S::detail | S::clarity, [](EditRecipe& r) {
    // Sharpening falls under the detail flag, while clarity, texture and dehaze fall under the
    // clarity flag although they sit in the same struct. This preset sets both groups and so needs
    // both flags.
    r.detail.sharpenAmount = 45;
    r.detail.sharpenRadius = 1;
    r.detail.sharpenMasking = 20;
    r.detail.clarity = 35;
    r.detail.texture = 25;
    r.detail.dehaze = 10;
  }));
  list.push_back(make(10, "Night Cleanup", "Detail", S::tone | S::detail | S::clarity, [](EditRecipe& r) {
    r.tone.shadows = 20;
    r.tone.blacks = 5;
    r.detail.sharpenAmount = 30;
    r.detail.sharpenRadius = 0.8f;
    r.detail.lumaNoiseReduction = 45;
    r.detail.chromaNoiseReduction = 60;
    r.detail.sharpenMasking = 45;
    // The one value here that belongs to the clarity flag, and the reason that flag is in the
    // scope.
    r.detail.texture = -10;
  }));
  list.push_back(make(11, "Sunset Glow", "Color", S::tone | S::vibrance | S::colorMixer | S::grading, [](EditRecipe& r) {
    r.tone.contrast = 15;
    r.tone.highlights = -30;
    r.tone.shadows = 20;
    r.color.vibrance = 35;
    r.color.saturation = 6;
    r.color.hsl.setBand(B::red, 0, 12, 0);
    r.color.hsl.setBand(B::orange, -5, 18, 5);
    r.color.hsl.setBand(B::yellow, -6, 10, 0);
    r.color.hsl.setBand(B::magenta, 0, 10, 0);
    wheel(r.color.grading.shadows, 320, 18);
    // The only built-in that tints the midtones as well as the shadows and highlights.
    wheel(r.color.grading.midtones, 20, 12);
    wheel(r.color.grading.highlights, 40, 30);
  }));
  list.push_back(make(12, "Clean Web", "Utility", S::tone | S::vibrance | S::detail, [](EditRecipe& r) {
    r.tone.contrast = 10;
    r.tone.highlights = -10;
    r.tone.shadows = 10;
    r.color.vibrance = 12;
    r.color.saturation = 3;
    r.detail.sharpenAmount = 40;
    r.detail.sharpenRadius = 0.9f;
    r.detail.lumaNoiseReduction = 8;
    r.detail.chromaNoiseReduction = 12;
    r.detail.sharpenMasking = 15;
  }));
  list.push_back(make(13, "Teal & Orange", "Film", S::tone | S::vibrance | S::colorMixer | S::grading, [](EditRecipe& r) {
    r.tone.contrast = 20;
    r.tone.blacks = -8;
    r.color.vibrance = 15;
    r.color.hsl.setBand(B::orange, 0, 12, 4);
    r.color.hsl.setBand(B::aqua, -6, 12, 0);
    r.color.hsl.setBand(B::blue, 8, 0, -8);
    // The shadow and highlight hues lie 160 apart, close to opposite on the colour wheel, which
    // gives the split between teal and orange.
    wheel(r.color.grading.shadows, 200, 30);
    wheel(r.color.grading.highlights, 40, 25);
  }));
  return list;
}

}  // namespace

// Formats a number as a UUID-shaped string whose last group is n + 0xD000 in twelve upper-case hex
// digits: 1 gives 00000000D001 and 13 gives 00000000D00D. The same number always gives the same
// id, so ids hold across runs.
std::string DevelopPreset::builtInID(int n) {
  // Twelve digits and the terminator take 13 bytes; an unsigned of 32 bits needs at most 8 digits,
  // so the padded width is never exceeded.
  char last[16];
  std::snprintf(last, sizeof last, "%012X", static_cast<unsigned>(n + 0xD000));
  return std::string("00000000-0000-0000-0000-") + last;
}

const std::vector<DevelopPreset>& DevelopPreset::builtIns() {
  // Built on the first call and kept until the program ends, so references to the presets stay
  // valid. The language makes this first call thread-safe.
  static const std::vector<DevelopPreset> list = buildBuiltIns();
  return list;
}

const std::unordered_set<std::string>& DevelopPreset::builtInIDs() {
  // Derived from builtIns() so that a preset added to the list is found here without a second
  // edit. The first call builds the list too if nothing has asked for it yet.
  static const std::unordered_set<std::string> ids = [] {
    std::unordered_set<std::string> s;
    for (const DevelopPreset& p : builtIns()) s.insert(p.id);
    return s;
  }();
  return ids;
}

}  // namespace zelto
