// profiles/hue_sat_map.cpp: validity and the reference trilinear lookup.
#include "profiles/hue_sat_map.h"

#include <algorithm>
#include <cmath>

namespace zelto {

bool HueSatMap::isValid() const {
  if (hueDivs < 1 || satDivs < 2 || valDivs < 1) return false;
  // Each factor is checked against the limit before multiplying, so the
  // product cannot overflow.
  if (hueDivs > maxEntries || satDivs > maxEntries || valDivs > maxEntries) return false;
  if (hueDivs * satDivs > maxEntries || hueDivs * satDivs * valDivs > maxEntries) return false;
  if (static_cast<std::int64_t>(data.size()) != 3 * hueDivs * satDivs * valDivs) return false;
  return std::all_of(data.begin(), data.end(), [](float f) { return std::isfinite(f); });
}

namespace {

// An index from a position that may be NaN or out of range, kept inside
// [0, limit) so that a bad pixel reads some entry rather than past the table.
std::int64_t safeIndex(float position, std::int64_t limit) {
  if (!(position >= 0)) return 0;
  if (position >= static_cast<float>(limit)) return limit - 1;
  return std::min(static_cast<std::int64_t>(position), limit - 1);
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

std::array<float, 3> HueSatMap::lookup(float hue, float saturation, float value) const {
  float p = 0;
  if (hueDivs >= 2) {
    p = std::fmod(std::fmod(hue, 360.0f) + 360.0f, 360.0f) / 360.0f * static_cast<float>(hueDivs);
  }
  const float pFloor = std::floor(p);
  const std::int64_t h0 = safeIndex(pFloor, hueDivs) % hueDivs;
  const std::int64_t h1 = (h0 + 1) % hueDivs;
  const float fh = p - pFloor;

  const float q = clamp01(saturation) * static_cast<float>(satDivs - 1);
  const std::int64_t s0 = std::min(safeIndex(std::floor(q), satDivs), satDivs - 2);
  const float fs = q - static_cast<float>(s0);

  const auto entry = [&](std::int64_t h, std::int64_t s, std::int64_t v, int c) {
    return data[static_cast<std::size_t>(3 * ((v * hueDivs + h) * satDivs + s) + c)];
  };
  const auto layer = [&](std::int64_t v) {
    std::array<float, 3> out{};
    for (int c = 0; c < 3; ++c) {
      out[c] = (1 - fh) * ((1 - fs) * entry(h0, s0, v, c) + fs * entry(h0, s0 + 1, v, c)) +
               fh * ((1 - fs) * entry(h1, s0, v, c) + fs * entry(h1, s0 + 1, v, c));
    }
    return out;
  };

  if (valDivs < 2) return layer(0);
  const float r = clamp01(value) * static_cast<float>(valDivs - 1);
  const std::int64_t r0 = std::min(safeIndex(std::floor(r), valDivs), valDivs - 2);
  const float fv = r - static_cast<float>(r0);
  const std::array<float, 3> a = layer(r0), b = layer(r0 + 1);
  return {(1 - fv) * a[0] + fv * b[0], (1 - fv) * a[1] + fv * b[1], (1 - fv) * a[2] + fv * b[2]};
}

}  // namespace zelto
