// app/library/logic/prefetch_windows.h: which photos the library warms ahead of the user.
//
// Pure choices over the photo list: the neighbours of the cursor while
// editing (next, previous, second next, second previous), the photos just
// beyond the cells the grid bound most recently, and the loupe's
// neighbours. The library model turns them into preview and mosaic
// requests after its delays.
//
// Example:
//   editingNeighbours(100, 0, 1)   // {1}
//   nearbyPositions(100, 10, 20, 1)   // 6..9, 21..24
#pragma once

#include <cstdint>
#include <vector>

#include "photo/image_id.h"

namespace zelto {

inline constexpr std::size_t kAppearedBufferLimit = 400;
inline constexpr std::size_t kAppearedBufferDrop = 200;
inline constexpr std::int64_t kWideNeighbourBudget = 700'000'000;

/// 2 when the mosaic budget reaches 700,000,000 bytes, else 1.
int editingRadius(std::int64_t mosaicMaxBytes);

/// Positions around `p` in a list of `count`: p+1, p-1, p+2, p-2, ... up to
/// `radius`, skipping those outside the list.
std::vector<std::int64_t> editingNeighbours(std::int64_t count, std::int64_t p, int radius);

/// Appends `id`; when the buffer held 400 ids before, its oldest 200 go.
void appendAppeared(std::vector<ImageID>& buffer, ImageID id);

/// The last max(24, 3 * columns) ids of the buffer, oldest first.
std::vector<ImageID> nearbyWindow(const std::vector<ImageID>& buffer, std::int64_t columns);

/// Positions before `lo` and after `hi` within 4 * max(1, columns), in list order.
std::vector<std::int64_t> nearbyPositions(std::int64_t count, std::int64_t lo, std::int64_t hi,
                                          std::int64_t columns);

/// Positions within `distance` of `i` (not `i` itself), in list order.
std::vector<std::int64_t> neighbourPositions(std::int64_t count, std::int64_t i,
                                             std::int64_t distance);

}  // namespace zelto
