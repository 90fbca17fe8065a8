/*
 * Chooses a thumbnail in one pass that tracks two candidates, the smallest sufficient entry and
 * the largest eligible one, so the fallback needs no second scan.
 */
#include "raw/thumbnail_choice.h"

#include <algorithm>
#include <cmath>

namespace zelto {

std::optional<std::size_t> selectThumbnail(std::span<const ThumbnailEntry> entries,
                                           std::int64_t photoWidth, std::int64_t photoHeight,
                                           std::int64_t minLongEdge) {
  std::optional<double> photoRatio;
  if (photoWidth > 0 && photoHeight > 0) {
    // Long side over short side ignores orientation: 6000 x 4000 and 1080 x 1620 both give 1.5,
    // while 160 x 120 gives 1.33, about 11 % off, and is skipped.
    photoRatio = static_cast<double>(std::max(photoWidth, photoHeight)) /
                 static_cast<double>(std::min(photoWidth, photoHeight));
  }
  std::optional<std::size_t> atLeast, largest;
  std::int64_t atLeastEdge = 0, largestEdge = 0;
  const std::size_t count = std::min<std::size_t>(entries.size(), 8);
  for (std::size_t i = 0; i < count; ++i) {
    const ThumbnailEntry& e = entries[i];
    const std::int64_t longEdge = std::max(e.twidth, e.theight);
    if (e.tformat != 4 || e.tlength == 0 || longEdge == 0) continue;
    if (photoRatio) {
      const double ratio = static_cast<double>(longEdge) /
                           static_cast<double>(std::max<std::int64_t>(std::min(e.twidth, e.theight), 1));
      if (std::fabs(ratio - *photoRatio) / *photoRatio > 0.03) continue;
    }
    // Both comparisons are strict, so a later entry of equal size never replaces an earlier one.
    if (longEdge >= minLongEdge && (!atLeast || longEdge < atLeastEdge)) {
      atLeast = i;
      atLeastEdge = longEdge;
    }
    if (!largest || longEdge > largestEdge) {
      largest = i;
      largestEdge = longEdge;
    }
  }
  return atLeast ? atLeast : largest;
}

}  // namespace zelto
