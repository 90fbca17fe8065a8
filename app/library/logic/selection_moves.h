// app/library/logic/selection_moves.h: where the cursor goes and what a click selects.
//
// Positions are indexes into the photo list. A row move in a grid grouped
// by day keeps the cursor's column across day headings: down from a
// group's last row lands in the next group's first row (or its last photo
// when that row is shorter), up from a group's first row lands in the
// previous group's last row; the edges of the first and last group keep
// the cursor. A flat list steps by the column count, clamped to the list.
//
// Example:
//   groupedRowTarget(3, -1, 6, {{0, 10, d}})   // 3: top row of the only group
//   clampedStep(100, 3, -6)                    // 0
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "app/library/logic/library_types.h"
#include "photo/image_id.h"

namespace zelto {

/// `position + step` clamped to [0, count - 1]; count must be positive.
std::int64_t clampedStep(std::int64_t count, std::int64_t position, std::int64_t step);

/// The index of the group holding `position` (binary search), or nullopt.
std::optional<std::size_t> groupHolding(const std::vector<DayGroup>& groups, std::int64_t position);

/// The target of a row move from `position` in `direction` (-1 up, +1 down)
/// with `columns` columns, or nullopt when no group holds the position.
std::optional<std::int64_t> groupedRowTarget(std::int64_t position, int direction,
                                             std::int64_t columns,
                                             const std::vector<DayGroup>& groups);

/// The photos from the lower to the higher position, both included.
std::vector<ImageID> rangeBetween(const std::vector<ImageID>& ids, std::int64_t a, std::int64_t b);

/// The photos an action applies to: the selection when it holds two or
/// more photos, else the cursor, else none.
std::vector<ImageID> targetsOf(const std::unordered_set<ImageID>& selection,
                               std::optional<ImageID> cursor);

}  // namespace zelto
