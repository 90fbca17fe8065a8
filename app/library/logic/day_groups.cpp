/*
 * Turns capture times into integer day keys, cuts an ordered photo list into runs of equal keys,
 * and splits a key back into a checked date. Key 0 carries "no date" from `dayKeys` to
 * `buildDayGroups`, where it becomes an empty `day`.
 */
#include "app/library/logic/day_groups.h"

#include <cmath>
#include <ctime>

namespace zelto {

std::int32_t localDayKey(double t) {
  std::time_t seconds = static_cast<std::time_t>(std::floor(t));
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return 0;
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

std::unordered_map<ImageID, std::int32_t> dayKeys(const std::vector<ImageID>& photos,
                                                  const std::unordered_map<ImageID, double>& times) {
  // `localtime_r` need not read TZ again by itself, so `localDayKey` relies on this call coming
  // first.
  tzset();  // the user's zone, read once per computation
  std::unordered_map<std::int64_t, std::int32_t> buckets;
  std::unordered_map<ImageID, std::int32_t> keys;
  keys.reserve(photos.size());
  for (ImageID id : photos) {
    auto t = times.find(id);
    if (t == times.end()) {
      keys[id] = 0;
      continue;
    }
    // `floor` keeps buckets equally wide below zero as well: -1 s falls in bucket -1, +1 s in
    // bucket 0.
    auto bucket = static_cast<std::int64_t>(std::floor(t->second / kDayBucketSeconds));
    auto hit = buckets.find(bucket);
    if (hit == buckets.end()) hit = buckets.emplace(bucket, localDayKey(t->second)).first;
    keys[id] = hit->second;
  }
  return keys;
}

std::optional<std::vector<DayGroup>> buildDayGroups(
    const std::vector<ImageID>& ids, const std::unordered_map<ImageID, std::int32_t>& keys) {
  std::vector<DayGroup> groups;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto k = keys.find(ids[i]);
    // A missing key is not key 0: 0 joins a dateless run, a missing one voids the whole result.
    if (k == keys.end()) return std::nullopt;
    std::optional<std::int64_t> day;
    if (k->second != 0) day = k->second;
    if (!groups.empty() && groups.back().day == day) {
      ++groups.back().count;
    } else {
      groups.push_back({static_cast<std::int64_t>(i), 1, day});
    }
  }
  return groups;
}

std::optional<DayParts> dayParts(std::optional<std::int64_t> key) {
  if (!key) return std::nullopt;
  DayParts p{static_cast<int>(*key / 10000), static_cast<int>(*key / 100 % 100),
             static_cast<int>(*key % 100)};
  if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > 31) return std::nullopt;
  std::tm probe{};
  probe.tm_year = p.year - 1900;
  probe.tm_mon = p.month - 1;
  probe.tm_mday = p.day;
  // `mktime` normalises impossible dates, so 20240431 comes back as 1 May and fails the
  // comparison; noon keeps the probe clear of clock changes near midnight.
  probe.tm_hour = 12;
  probe.tm_isdst = -1;
  if (std::mktime(&probe) == -1 || probe.tm_mday != p.day || probe.tm_mon != p.month - 1) {
    return std::nullopt;  // 31 April and the like
  }
  return p;
}

}  // namespace zelto
