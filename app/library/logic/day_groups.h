// app/library/logic/day_groups.h: capture-day runs of the photo list.
//
// A day key is year * 10000 + month * 100 + day of month in the local
// time zone, 0 for a photo without a capture time. Keys are computed once
// per 900-second bucket of capture time (a bucket never spans local
// midnight in zones whose offset is a multiple of 15 minutes), so a burst
// of thousands of frames costs a handful of calendar calls. Grouping is
// one pass over the list; photos of one day that are not adjacent form
// separate groups.
//
// Example:
//   auto keys = dayKeys({a, b}, {{a, t}});          // {a: 20240517, b: 0}
//   auto groups = buildDayGroups({a, b}, keys);     // two groups, the second with no day
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/library/logic/library_types.h"
#include "photo/image_id.h"

namespace zelto {

inline constexpr std::size_t kCaptureDayLimit = 600'000;
inline constexpr double kDayBucketSeconds = 900;

/// One key per photo of `photos`: from `times` (seconds since 1970), 0 when absent.
std::unordered_map<ImageID, std::int32_t> dayKeys(const std::vector<ImageID>& photos,
                                                  const std::unordered_map<ImageID, double>& times);

/// The day key of one instant in the local time zone.
std::int32_t localDayKey(double secondsSince1970);

/// The groups of `ids`, or nullopt when some photo has no key yet.
std::optional<std::vector<DayGroup>> buildDayGroups(
    const std::vector<ImageID>& ids, const std::unordered_map<ImageID, std::int32_t>& keys);

/// Year, month and day of a key, or nullopt for keys that form no date.
struct DayParts {
  int year = 0, month = 0, day = 0;
};
std::optional<DayParts> dayParts(std::optional<std::int64_t> key);

}  // namespace zelto
