// app/library/logic/viewer_spring.h: the spring every switch between the
// grid, the loupe and the editor moves with.
//
// A spring is given by its response (the period of its undamped
// oscillation, in seconds) and its damping fraction (1 is critical damping;
// below 1 it overshoots a little before it comes to rest). `springValue` is how far along a step from 0 to 1 the spring is
// after a time; it settles within `springSettlingSeconds`, when what is left
// of the step is below a thousandth.
//
// Example:
//   springValue(kViewerSpring, 0) == 0
//   springValue(kViewerSpring, springSettlingSeconds(kViewerSpring)) ≈ 1
#pragma once

namespace zelto {

struct Spring {
  double response = 0.28;
  double dampingFraction = 0.85;
};

/// The viewer's spring: response 0.28 s, damping fraction 0.85.
inline constexpr Spring kViewerSpring{0.28, 0.85};

/// The position of a spring released at 0 towards 1, `seconds` after its release.
double springValue(const Spring& spring, double seconds);
/// When the spring stays within a thousandth of its target.
double springSettlingSeconds(const Spring& spring);

}  // namespace zelto
