// recipe/look_match.h: make one photo (the target) look like another (the
// reference).
//
// `LookStats` is a compact measurement of an image's look: a luma histogram,
// the mean linear colour and the mean OKLab chroma and a/b tint overall, in
// the shadows and in the highlights. `MatchLook::solve` compares a target's
// and a reference's statistics and proposes exposure and tone sliders,
// saturation and vibrance, a white balance, split-toning wheels and optionally
// a point curve; `Result::apply` writes the enabled parts into a recipe. The
// solver works on the 256-bin histograms only, never on pixels, and answers
// unusable statistics with the neutral result (every number 0, no
// temperature, no curve); each section whose inputs are missing or too dark
// stays neutral on its own.
//
// Example:
//   LookStats target = LookStats::measure(px, w, h, 4, std::nullopt, true);
//   LookStats reference = LookStats::measure(refPx, rw, rh, 4, std::nullopt, true);
//   MatchLook::Result r = MatchLook::solve(target, reference, {});
//   recipe = r.apply(recipe);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/json.h"
#include "recipe/edit_recipe.h"
#include "recipe/tone_curve.h"

namespace zelto {

struct LookStats {
  std::vector<std::uint32_t> luma = std::vector<std::uint32_t>(256, 0);  // 8-bit encoded luma bins
  std::array<float, 3> meanLinear{};  // mean linear red, green, blue, 0 to 1
  float meanChroma = 0;               // mean OKLab chroma
  std::array<float, 2> meanAB{};      // mean OKLab a, b of all pixels
  std::array<float, 2> shadowAB{};    // of pixels with luma below 0.3 of full scale; else meanAB
  std::array<float, 2> highlightAB{}; // of pixels with luma above 0.65 of full scale; else meanAB
  std::int64_t pixelCount = 0;        // 0 for the empty statistics

  LookStats() = default;
  LookStats(std::vector<std::uint32_t> luma, std::array<float, 3> meanLinear, float meanChroma,
            std::array<float, 2> meanAB, std::array<float, 2> shadowAB,
            std::array<float, 2> highlightAB, std::int64_t pixelCount);

  /// One pass over 8-bit sRGB pixels. Channel bytes are red, green, blue at
  /// offsets 0, 1, 2 of each pixel, or blue, green, red with `bgrOrder`;
  /// further bytes (alpha) are ignored. `bytesPerRow` defaults to
  /// width x bytesPerPixel. The empty statistics when a size is below 1,
  /// bytesPerPixel below 3, the row length is negative, or `pixels` is
  /// shorter than (height - 1) x row length + width x bytesPerPixel.
  static LookStats measure(std::span<const std::uint8_t> pixels, std::int64_t width,
                           std::int64_t height, std::int64_t bytesPerPixel,
                           std::optional<std::int64_t> bytesPerRow, bool bgrOrder);

  bool operator==(const LookStats&) const = default;
};

/// All seven keys, always written.
void to_json(Json& j, const LookStats& s);
/// All seven keys required; a missing or mistyped key throws JsonError.
void from_json(const Json& j, LookStats& s);

namespace MatchLook {

struct Options {
  bool matchWhiteBalance = true;
  bool matchTone = true;
  bool matchColor = true;
  bool matchGrading = true;
  bool fitCurve = false;  // only together with matchTone
  bool operator==(const Options&) const = default;
};

/// The histogram levels the solver compares.
inline constexpr std::array<double, 7> percentileLevels = {0.01, 0.1, 0.25, 0.5,
                                                           0.75, 0.9, 0.99};

struct Result {
  float exposure = 0;             // stops, -3 to 3 in steps of 0.05
  float contrast = 0;             // whole numbers, -50 to 50
  float highlights = 0;           // -80 to 50
  float shadows = 0;              // -60 to 60
  float whites = 0;               // -40 to 40
  float blacks = 0;               // -40 to 40
  float saturation = 0;           // -30 to 30
  float vibrance = 0;             // -30 to 30
  std::optional<float> temperature;  // kelvin 2800 to 10000; absent: white balance unchanged
  float tint = 0;                 // -50 to 50
  float shadowHue = 0;            // degrees, 0 to 360
  float shadowSaturation = 0;     // 0 to 60
  float highlightHue = 0;
  float highlightSaturation = 0;
  std::optional<std::vector<CurvePoint>> curve;  // (0, 0) to (1, 1); absent: no curve wanted
  Options options;

  /// `recipe` with the enabled parts written in and everything else kept.
  EditRecipe apply(EditRecipe recipe) const;
  /// "whiteBalance", "exposure", "tone", "curve", "vibrance", "grading" as
  /// the options enable them; independent of the values.
  std::vector<std::string> changedSections() const;
  bool operator==(const Result&) const = default;
};

/// One value in 0 to 1 per level, interpolated inside the bin that holds it;
/// 0.5 for every level of an empty or all-zero histogram.
std::vector<double> percentiles(std::span<const std::uint32_t> histogram,
                                std::span<const double> levels);

/// Moves `target` toward `reference`.
Result solve(const LookStats& target, const LookStats& reference, const Options& options);

/// Mean absolute difference of the two histograms' values at 0.05, 0.10, …,
/// 0.95.
double lumaDistance(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b);

}  // namespace MatchLook

}  // namespace zelto
