// recipe/auto_tone.h: develop settings suggested from facts about a photo.
//
// `AutoEdit::suggestion` reads a 256-bin luminance histogram of the photo
// (display-encoded, bin k standing for (k + 0.5) / 256) and the shares of
// clipped highlight and shadow pixels, and proposes an exposure, five tone
// amounts and a vibrance in the units of the recipe fields they are written
// into. `AutoNoiseReduction::suggestion` turns an ISO speed into luminance and
// colour noise-reduction amounts. Both are deterministic, keep no state,
// never fail and never return NaN: unusable input gives zeros.
//
// Example:
//   std::vector<std::uint32_t> h(256, 0);
//   h[128] = 1000;
//   AutoEdit::suggestion(h, 0, 0)  // exposure -0.3, contrast 20, whites 20,
//                                  // blacks -25, vibrance 15, the rest 0
//   AutoNoiseReduction::suggestion(800)  // {9, 25}
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace zelto {

namespace AutoEdit {

/// Fields in the units of the recipe fields they are meant for.
struct Suggestion {
  float exposure = 0;    // stops, -2 to 2.5 in steps of 0.05
  float contrast = 0;    // whole numbers 0 to 20
  float highlights = 0;  // whole numbers -80 to 0
  float shadows = 0;     // whole numbers 0 to 55
  float whites = 0;      // whole numbers 0 to 20
  float blacks = 0;      // whole numbers -25 to 15
  float vibrance = 0;    // 15, or 0 when the histogram is unusable
  bool operator==(const Suggestion&) const = default;
};

/// The encoded luminance below which the fraction `q` of the pixels lies, at
/// bin resolution: the centre of the first non-empty bin whose running count
/// reaches sum x q. 0.5 for an empty or all-zero histogram; 1 when no bin reaches the
/// target (q above 1).
double percentile(std::span<const std::uint32_t> histogram, double q);

/// The suggestion for a histogram of exactly 256 bins. `highlightClip` and
/// `shadowClip` are fractions of all pixels; values outside 0 to 1 are
/// limited to it and non-finite ones count as 0. Any other bin count, or a
/// histogram of zero counts, gives all seven fields 0.
Suggestion suggestion(std::span<const std::uint32_t> histogram, double highlightClip,
                      double shadowClip);

}  // namespace AutoEdit

namespace AutoNoiseReduction {

/// (luma, chroma) amounts for the photo's ISO speed; (0, 0) when the ISO is
/// unknown or at most 400.
std::pair<float, float> suggestion(std::optional<std::int64_t> iso);

}  // namespace AutoNoiseReduction

}  // namespace zelto
