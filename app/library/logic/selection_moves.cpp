/*
 * Resolves cursor moves and click ranges as plain index arithmetic. A grouped row move first finds
 * the day group through groupHolding, then works with the offset inside that group, because rows
 * restart at every group.
 */
#include "app/library/logic/selection_moves.h"

#include <algorithm>

namespace zelto {

std::int64_t clampedStep(std::int64_t count, std::int64_t position, std::int64_t step) {
  return std::clamp<std::int64_t>(position + step, 0, count - 1);
}

std::optional<std::size_t> groupHolding(const std::vector<DayGroup>& groups, std::int64_t position) {
  // The search needs groups sorted by `start`. It finds the first group starting after the
  // position, so the one before it is the only candidate.
  auto after = std::upper_bound(groups.begin(), groups.end(), position,
                                [](std::int64_t p, const DayGroup& g) { return p < g.start; });
  if (after == groups.begin()) return std::nullopt;
  auto g = std::prev(after);
  // A position in a gap between groups, or past the last one, belongs to none.
  if (position >= g->start + g->count) return std::nullopt;
  return static_cast<std::size_t>(g - groups.begin());
}

std::optional<std::int64_t> groupedRowTarget(std::int64_t p, int direction, std::int64_t n,
                                             const std::vector<DayGroup>& groups) {
  auto index = groupHolding(groups, p);
  if (!index) return std::nullopt;
  const DayGroup& g = groups[*index];
  const std::int64_t offset = p - g.start;
  const std::int64_t column = offset % n;
  const std::int64_t row = offset / n;
  if (direction < 1) {
    if (row > 0) return p - n;
    if (*index == 0) return p;
    const DayGroup& prev = groups[*index - 1];
    const std::int64_t c = prev.count;
    // With 6 columns and 10 photos in the previous group, its last row starts at offset 6; column
    // 5 would give 11, so the move lands on offset 9.
    return prev.start + std::min(c - 1, ((c - 1) / n) * n + column);
  }
  if (row < (g.count - 1) / n) return std::min(g.start + g.count - 1, p + n);
  if (*index + 1 >= groups.size()) return p;
  const DayGroup& next = groups[*index + 1];
  return next.start + std::min(next.count - 1, column);
}

std::vector<ImageID> rangeBetween(const std::vector<ImageID>& ids, std::int64_t a, std::int64_t b) {
  auto lo = std::min(a, b), hi = std::max(a, b);
  return {ids.begin() + lo, ids.begin() + hi + 1};
}

std::vector<ImageID> targetsOf(const std::unordered_set<ImageID>& selection,
                               std::optional<ImageID> cursor) {
  // A single selected photo yields to the cursor. The ids come in the set's unspecified order, not
  // list order.
  if (selection.size() >= 2) return {selection.begin(), selection.end()};
  if (cursor) return {*cursor};
  return {};
}

}  // namespace zelto
