/*
 * Turns cursor and grid positions into short lists of neighbours. The functions keep no state of
 * their own: the buffer of appeared ids belongs to the caller, appendAppeared fills it and
 * nearbyWindow reads its tail.
 */
#include "app/library/logic/prefetch_windows.h"

#include <algorithm>

namespace zelto {

int editingRadius(std::int64_t maxBytes) { return maxBytes >= kWideNeighbourBudget ? 2 : 1; }

std::vector<std::int64_t> editingNeighbours(std::int64_t count, std::int64_t p, int radius) {
  std::vector<std::int64_t> out;
  for (int k = 1; k <= radius; ++k) {
    if (p + k < count) out.push_back(p + k);
    if (p - k >= 0) out.push_back(p - k);
  }
  return out;
}

void appendAppeared(std::vector<ImageID>& buffer, ImageID id) {
  // Fullness is measured before the push, so the new id always survives: 400 held ids become 401,
  // then 201 after the drop. Dropping a block keeps the costly shift of the remaining ids rare.
  const bool full = buffer.size() >= kAppearedBufferLimit;
  buffer.push_back(id);
  if (full) buffer.erase(buffer.begin(), buffer.begin() + kAppearedBufferDrop);
}

std::vector<ImageID> nearbyWindow(const std::vector<ImageID>& buffer, std::int64_t columns) {
  // With 4 columns the floor of 24 applies; with 10 the window is 30 ids.
  const auto w = static_cast<std::size_t>(std::max<std::int64_t>(24, 3 * columns));
  const std::size_t from = buffer.size() > w ? buffer.size() - w : 0;
  return {buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.end()};
}

std::vector<std::int64_t> nearbyPositions(std::int64_t n, std::int64_t lo, std::int64_t hi,
                                          std::int64_t columns) {
  const std::int64_t reach = 4 * (columns < 2 ? 1 : columns);
  std::vector<std::int64_t> out;
  for (std::int64_t i = std::max<std::int64_t>(0, lo - reach); i < lo; ++i) out.push_back(i);
  // When `hi` is the last position, this equals `n` and nothing is added after it.
  const std::int64_t after = std::min(hi + 1, n);
  for (std::int64_t i = after; i < std::min(hi + 1 + reach, n); ++i) out.push_back(i);
  return out;
}

std::vector<std::int64_t> neighbourPositions(std::int64_t count, std::int64_t i,
                                             std::int64_t distance) {
  std::vector<std::int64_t> out;
  const std::int64_t lo = std::max<std::int64_t>(0, i - distance);
  // An empty list gives `hi` = -1, so the loop does not run.
  const std::int64_t hi = std::min(i + distance, count - 1);
  for (std::int64_t p = lo; p <= hi; ++p) {
    if (p != i) out.push_back(p);
  }
  return out;
}

}  // namespace zelto
