/*
 * Checks a preset's name, scope and recipe numbers against fixed ranges and returns one text for
 * each problem found. validatePreset tests the name and scope, then appends what validateRecipe
 * finds. validateRecipe hands its values one after another to a Checker, which adds to the
 * caller's list through a reference. Nothing stops at the first problem, so the order of the calls
 * is the order of the texts, and moving a call changes what users and tests see.
 */
#include "presets/preset_validation.h"

#include <cmath>

#include "platform/core/unicode.h"
#include "presets/number_text.h"

namespace zelto {

namespace {

// Paths are built only for a value that fails: a valid recipe allocates nothing.
struct Checker {
  // Refers to the vector that validateRecipe returns, so a Checker must not outlive it.
  std::vector<std::string>& issues;

  // NaN and both infinities fail. Negative zero equals zero, so it passes a range that starts at
  // 0.
  static bool inRange(float value, float lo, float hi) { return std::isfinite(value) && value >= lo && value <= hi; }

  void report(std::string path, float value, float lo, float hi) {
    issues.push_back(std::move(path) + "=" + float32Text(value) + " outside " + float32Text(lo) + "..." +
                     float32Text(hi));
  }

  void range(std::string_view path, float value, float lo, float hi) {
    if (!inRange(value, lo, hi)) report(std::string(path), value, lo, hi);
  }

  /// `path` is prefix + suffix.
  void range(std::string_view prefix, std::string_view suffix, float value, float lo, float hi) {
    // Takes the path in two parts so that one table entry serves several fields: "hsl.red" and
    // ".hue" are joined only on failure.
    if (!inRange(value, lo, hi)) report(std::string(prefix).append(suffix), value, lo, hi);
  }

  // An empty curve yields just the point-count text, since the loop has nothing to visit. A single
  // point is still range-checked but has no neighbour to compare with.
  void curve(std::string_view channel, const std::vector<CurvePoint>& points) {
    auto name = [&] { return std::string("curve.").append(channel); };
    if (points.size() < 2) issues.push_back(name() + " needs at least 2 points");
    for (std::size_t i = 0; i < points.size(); ++i) {
      auto at = [&] { return name() + "[" + std::to_string(i) + "]"; };
      if (!inRange(points[i].x, 0, 1)) report(at() + ".x", points[i].x, 0, 1);
      if (!inRange(points[i].y, 0, 1)) report(at() + ".y", points[i].y, 0, 1);
      // Written as "not greater" so that NaN counts as a break in the order: a NaN x is reported
      // here as well as by the range test. For x values 0, 0.5, 0.5 the text names index 2, the
      // later point of the pair.
      if (i > 0 && !(points[i].x > points[i - 1].x)) {
        issues.push_back(name() + " x not strictly increasing at " + std::to_string(i));
      }
    }
  }

  void wheel(std::string_view prefix, const GradingWheel& w) {
    // Both 0 and 360 are accepted.
    range(prefix, ".hue", w.hue, 0, 360);
    range(prefix, ".saturation", w.saturation, 0, 100);
    range(prefix, ".luminance", w.luminance, -100, 100);
  }
};

// Indexed by position(band), as is kBWPaths, so both tables must keep that order and have an entry
// for every band. A swapped entry would blame the wrong colour.
constexpr std::string_view kHSLPaths[] = {"hsl.red", "hsl.orange", "hsl.yellow", "hsl.green",
                                          "hsl.aqua", "hsl.blue", "hsl.purple", "hsl.magenta"};
constexpr std::string_view kBWPaths[] = {"bw.red", "bw.orange", "bw.yellow", "bw.green",
                                         "bw.aqua", "bw.blue", "bw.purple", "bw.magenta"};

}  // namespace

std::vector<std::string> validateRecipe(const EditRecipe& r) {
  std::vector<std::string> issues;
  Checker c{issues};
  c.range("wb.temperature", r.wb.temperature, 1500, 50000);
  c.range("wb.tint", r.wb.tint, -150, 150);
  c.range("exposure", r.exposure, -5, 5);
  c.range("tone.contrast", r.tone.contrast, -100, 100);
  c.range("tone.highlights", r.tone.highlights, -100, 100);
  c.range("tone.shadows", r.tone.shadows, -100, 100);
  c.range("tone.whites", r.tone.whites, -100, 100);
  c.range("tone.blacks", r.tone.blacks, -100, 100);
  for (CurveChannel ch : allCurveChannels) c.curve(toString(ch), r.curve.points(ch));
  c.range("color.vibrance", r.color.vibrance, -100, 100);
  c.range("color.saturation", r.color.saturation, -100, 100);
  // Texts come out band by band: a band's three HSL values, then its black-and-white weight. The
  // weights are tested whether or not black and white is enabled.
  for (ColorBand band : allColorBands) {
    std::size_t i = position(band);
    const HSLBand& b = r.color.hsl.band(band);
    c.range(kHSLPaths[i], ".hue", b.hue, -100, 100);
    c.range(kHSLPaths[i], ".saturation", b.saturation, -100, 100);
    c.range(kHSLPaths[i], ".luminance", b.luminance, -100, 100);
    c.range(kBWPaths[i], r.color.bw.weight(band), -100, 100);
  }
  c.wheel("grading.shadows", r.color.grading.shadows);
  c.wheel("grading.midtones", r.color.grading.midtones);
  c.wheel("grading.highlights", r.color.grading.highlights);
  c.range("grading.blend", r.color.grading.blend, 0, 100);
  c.range("grading.balance", r.color.grading.balance, -100, 100);
  const Detail& d = r.detail;
  c.range("detail.sharpenAmount", d.sharpenAmount, 0, 150);
  c.range("detail.sharpenRadius", d.sharpenRadius, 0.5f, 3);
  c.range("detail.sharpenMasking", d.sharpenMasking, 0, 100);
  c.range("detail.lumaNoiseReduction", d.lumaNoiseReduction, 0, 100);
  c.range("detail.chromaNoiseReduction", d.chromaNoiseReduction, 0, 100);
  c.range("detail.denoise", d.denoise, 0, 100);
  c.range("detail.clarity", d.clarity, -100, 100);
  c.range("detail.texture", d.texture, -100, 100);
  c.range("detail.dehaze", d.dehaze, -100, 100);
  c.range("vignette.amount", r.vignette.amount, -100, 100);
  c.range("vignette.midpoint", r.vignette.midpoint, 0, 100);
  c.range("vignette.feather", r.vignette.feather, 0, 100);
  c.range("vignette.roundness", r.vignette.roundness, -100, 100);
  c.range("grain.amount", r.grain.amount, 0, 100);
  c.range("grain.size", r.grain.size, 0, 100);
  c.range("grain.roughness", r.grain.roughness, 0, 100);
  const CropRect& crop = r.geometry.crop;
  c.range("crop.x", crop.x, 0, 1);
  c.range("crop.y", crop.y, 0, 1);
  c.range("crop.width", crop.width, 0, 1);
  c.range("crop.height", crop.height, 0, 1);
  // The ranges above let a width or height of 0 pass, so the empty crop needs its own test. A
  // negative width gives two texts, its range and this one; NaN gives just the range text, as its
  // comparisons are false.
  if (crop.width <= 0 || crop.height <= 0) issues.push_back("crop has no area");
  // Leaves room for float rounding in the sums: 0.5 + 0.5001 passes, 0.5 + 0.5002 does not. The
  // sum needs testing because x = 1 and width = 1 are each in range yet reach 2. Leaving on both
  // axes still gives one text.
  constexpr float limit = 1.0001f;
  if (crop.x + crop.width > limit || crop.y + crop.height > limit) issues.push_back("crop leaves the image");
  c.range("geometry.angle", r.geometry.angle, -45, 45);
  const Perspective& p = r.geometry.perspective;
  c.range("perspective.vertical", p.vertical, -100, 100);
  c.range("perspective.horizontal", p.horizontal, -100, 100);
  c.range("perspective.rotate", p.rotate, -45, 45);
  c.range("perspective.aspect", p.aspect, -100, 100);
  c.range("perspective.scale", p.scale, 50, 150);
  c.range("perspective.offsetX", p.offsetX, -100, 100);
  c.range("perspective.offsetY", p.offsetY, -100, 100);
  return issues;
}

std::vector<std::string> validatePreset(const DevelopPreset& preset) {
  std::vector<std::string> issues;
  // Trims for the test alone; the preset is const and keeps its name, so a caller that wants the
  // trimmed name stored must trim it itself.
  if (trimmedWhitespace(preset.name).empty()) issues.push_back("empty name");
  if (preset.scope.rawValue == 0) issues.push_back("empty scope");
  // The returned vector lives until the loop ends, so its strings can be moved out instead of
  // copied.
  for (std::string& i : validateRecipe(preset.recipe)) issues.push_back(std::move(i));
  return issues;
}

}  // namespace zelto
