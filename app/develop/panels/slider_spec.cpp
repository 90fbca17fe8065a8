/*
 * Describes the sliders of each named block: label, recipe key, range, printf format and neutral
 * value. blockSliders compares the block name with each known one and builds a fresh list on every
 * call, so callers own what they get. The keys are the ones recipeField resolves, and each neutral
 * has to equal the plain recipe's value of that field; both sides must be changed together. The
 * variant matters to "mixer" and "grading" alone, where it becomes the middle part of the key.
 */
#include "app/develop/panels/slider_spec.h"

#include <cctype>

#include "recipe/color_mixing.h"

namespace zelto {

namespace {

// The plus flag shows the sign of positive values too: 40 reads "+40".
constexpr const char* kSigned = "%+.0f";
constexpr const char* kWhole = "%.0f";
constexpr const char* kDegrees = "%.0f\u00b0";
constexpr const char* kDenoiseHelp =
    "Removes sensor noise with a neural network trained on real camera files. The first use on a photo takes a "
    "few seconds; after that the slider is immediate.";

// The common slider with its neutral in the middle of -100 to 100. Label and key are copied into
// the spec's strings, so callers may pass the c_str() of a temporary.
SliderSpec tonal(const char* label, const char* key) { return {label, key, -100, 100, kSigned, 0, {}}; }

}  // namespace

std::string bandTitle(std::string_view band) {
  std::string t(band);
  // Only the first letter changes, and an empty name has none to change. toupper is undefined for
  // negative values, hence the cast to unsigned char.
  if (!t.empty()) t[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  return t;
}

std::vector<SliderSpec> blockSliders(std::string_view block, std::string_view variant) {
  // A string_view cannot be joined to a string with +, so the keys below are built from this copy.
  const std::string v(variant);
  if (block == "light") {
    return {{"Exposure", "exposure", -5, 5, "%+.2f EV", 0, {}},
            tonal("Contrast", "tone.contrast"),
            tonal("Highlights", "tone.highlights"),
            tonal("Shadows", "tone.shadows")};
  }
  if (block == "lightMore") {
    return {tonal("Whites", "tone.whites"), tonal("Blacks", "tone.blacks"),
            {"Highlight recovery", "highlightRecovery", 0, 100, kWhole, 0, {}}};
  }
  if (block == "whiteBalance") {
    // The neutral is 5500 because the scale starts at 2000; a 0 here would lie outside the slider.
    return {{"Temperature", "wb.temperature", 2000, 12000, "%.0f K", 5500, {}}, tonal("Tint", "wb.tint")};
  }
  if (block == "presence") return {tonal("Vibrance", "color.vibrance"), tonal("Saturation", "color.saturation")};
  if (block == "mixer") {
    // With variant "blue" the keys become "hsl.blue.hue", "hsl.blue.saturation" and
    // "hsl.blue.luminance".
    return {tonal("Hue", ("hsl." + v + ".hue").c_str()), tonal("Saturation", ("hsl." + v + ".saturation").c_str()),
            tonal("Luminance", ("hsl." + v + ".luminance").c_str())};
  }
  if (block == "grading") {
    // Hue is an angle and saturation an amount from 0, so just the luminance runs both ways from
    // the middle.
    return {{"Hue", "grading." + v + ".hue", 0, 360, kDegrees, 0, {}},
            {"Saturation", "grading." + v + ".saturation", 0, 100, kWhole, 0, {}},
            tonal("Luminance", ("grading." + v + ".luminance").c_str())};
  }
  if (block == "gradingShared") {
    return {{"Blend", "grading.blend", 0, 100, kWhole, 50, {}}, tonal("Balance", "grading.balance")};
  }
  if (block == "bw") {
    std::vector<SliderSpec> out;
    // One slider per band in the order of allColorBands, the name serving twice: "red" gives the
    // label "Red" and the key "bw.red".
    for (ColorBand b : allColorBands) out.push_back(tonal(bandTitle(toString(b)).c_str(), (std::string("bw.") + toString(b)).c_str()));
    return out;
  }
  if (block == "skin") {
    // Three of these six do not rest at 0: the hue range at 30, smoothness at 50 and the target
    // hue at 55.
    return {{"Hue uniformity", "skin.hueUniformity", 0, 100, kWhole, 0, {}},
            {"Saturation uniformity", "skin.saturationUniformity", 0, 100, kWhole, 0, {}},
            {"Lightness uniformity", "skin.lightnessUniformity", 0, 100, kWhole, 0, {}},
            {"Hue range", "skin.range", 5, 90, kDegrees, 30, {}},
            {"Smoothness", "skin.smoothness", 0, 100, kWhole, 50, {}},
            {"Target hue", "skin.targetHue", 0, 360, kDegrees, 55, {}}};
  }
  if (block == "detail") {
    return {{"Sharpening", "detail.sharpenAmount", 0, 150, kWhole, 0, {}},
            tonal("Clarity", "detail.clarity"),
            {"Denoise", "detail.denoise", 0, 100, kWhole, 0, kDenoiseHelp},
            {"Noise reduction", "detail.lumaNoiseReduction", 0, 100, kWhole, 0, {}},
            {"Colour noise reduction", "detail.chromaNoiseReduction", 0, 100, kWhole, 0, {}}};
  }
  if (block == "detailMore") {
    // The radius spans only 0.5 to 3, so it needs a decimal; in whole numbers 1.0 and 1.4 would
    // both read "1".
    return {{"Sharpen radius", "detail.sharpenRadius", 0.5f, 3.0f, "%.1f", 1.0f, {}},
            {"Sharpen masking", "detail.sharpenMasking", 0, 100, kWhole, 0, {}},
            tonal("Texture", "detail.texture"),
            tonal("Dehaze", "detail.dehaze")};
  }
  if (block == "effects") {
    return {tonal("Vignette", "vignette.amount"), {"Grain", "grain.amount", 0, 100, kWhole, 0, {}}};
  }
  if (block == "effectsMore") {
    return {{"Vignette midpoint", "vignette.midpoint", 0, 100, kWhole, 50, {}},
            {"Vignette feather", "vignette.feather", 0, 100, kWhole, 50, {}},
            tonal("Vignette roundness", "vignette.roundness"),
            {"Grain size", "grain.size", 0, 100, kWhole, 25, {}},
            {"Grain roughness", "grain.roughness", 0, 100, kWhole, 50, {}}};
  }
  if (block == "lens") {
    // Neutral is the top of the range here, so moving a slider down from 100 is what departs from
    // the plain recipe.
    return {{"Distortion", "lens.distortion", 0, 100, kWhole, 100, {}},
            {"Vignetting", "lens.vignetting", 0, 100, kWhole, 100, {}},
            {"Chromatic aberration", "lens.chromaticAberration", 0, 100, kWhole, 100, {}}};
  }
  if (block == "straighten") return {{"Straighten", "geometry.angle", -45, 45, "%+.1f\u00b0", 0, {}}};
  if (block == "perspective") {
    return {tonal("Vertical", "perspective.vertical"),
            tonal("Horizontal", "perspective.horizontal"),
            {"Rotate", "perspective.rotate", -45, 45, "%+.1f\u00b0", 0, {}},
            tonal("Aspect", "perspective.aspect"),
            {"Scale", "perspective.scale", 50, 150, "%.0f %%", 100, {}},
            tonal("Offset X", "perspective.offsetX"),
            tonal("Offset Y", "perspective.offsetY")};
  }
  // An unknown block is not an error; callers get an empty list.
  return {};
}

}  // namespace zelto
