// merge/bracket_detector.h: finding exposure brackets among photos.
//
// A bracket is a run of frames shot one right after another by the same
// camera, at the same size, focal length and aperture, at clearly different
// exposures. Pure computation on values: no state, no errors. Exposure
// values grow with brightness (log2 of shutter × ISO/100 / aperture²), so
// an offset of +2 is two stops brighter than the group's median frame.
//
// Example:
//   auto groups = BracketDetector::detect(candidates, 4.0);
//   groups[0].indices      // {0, 1, 2} in capture order
//   groups[0].evOffsets    // {0, +2, −2}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/dates.h"

namespace zelto {

struct BracketCandidate {
  std::optional<TimePoint> captureDate;  // absent: never part of a bracket
  double shutter = 0;                    // seconds; ≤ 0: never part of a bracket
  double iso = 0;                        // ≤ 0: unknown
  double aperture = 0;                   // f-number; ≤ 0: unknown
  double focalLength = 0;                // millimetres
  std::int64_t width = 0;                // pixels
  std::int64_t height = 0;
  std::string make;
  std::string model;

  bool operator==(const BracketCandidate&) const = default;
};

struct BracketGroup {
  std::vector<std::int64_t> indices;  // input positions, in capture order
  std::vector<double> evOffsets;      // per member: EV minus the group's median EV, stops

  /// Largest minus smallest offset; 0 for an empty list.
  double evSpan() const;
  bool operator==(const BracketGroup&) const = default;
};

namespace BracketDetector {

/// log2(shutter × k / a), k = iso / 100 (1 when unknown), a = aperture² (1
/// when unknown). Only for shutter > 0.
double exposureValue(const BracketCandidate& c);

/// Same make, model, width and height; focal lengths within 0.5; apertures
/// within 0.05 stop (f-numbers below 0.1 count as 0.1) or either exactly 0.
bool isCompatible(const BracketCandidate& p, const BracketCandidate& c);

/// The groups in the order they close. A frame continues a run when its
/// pause after the previous frame's exposure is at most `maxGap` seconds, it
/// is compatible with the previous frame, the run has fewer than 9 members
/// and no member is within 0.15 stop of its exposure. A run becomes a group
/// with 2 to 9 members spanning 0.5 to 12 stops.
std::vector<BracketGroup> detect(const std::vector<BracketCandidate>& candidates, double maxGap);

/// True when detect() finds exactly one group holding every candidate.
bool isSingleBracket(const std::vector<BracketCandidate>& candidates, double maxGap);

}  // namespace BracketDetector
}  // namespace zelto
