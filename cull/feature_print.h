// cull/feature_print.h: image feature prints, vectors whose distances tell
// look-alike photos.
//
// A `FeaturePrint` is the revision of the descriptor that made it and its
// vector of 32-bit floats. Prints of different revisions or lengths, or
// empty ones, cannot be compared and are infinitely far apart, so they
// never group; culling calls two photos look-alikes at a distance of 0.5 or
// less. The generator runs the platform's feature-print request
// (platform/vision/image_feature_print.h says what the vector holds).
//
// JSON form: {"revision": integer, "data": Base64 of the elements' 4-byte
// little-endian IEEE patterns}; both keys required; a byte count that is not
// a multiple of 4 fails with "bad feature print length" at "data".
//
// Example:
//   FeaturePrint a{1, {0, 3}}, b{1, {4, 0}};
//   FeaturePrint::distance(a, b) == 5
//   FeaturePrint p = FeaturePrintGenerator::generate(*preview);  // throws FeaturePrintError
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/json.h"
#include "platform/imageio/image.h"
#include "platform/vision/image_feature_print.h"

namespace zelto {

struct FeaturePrint {
  std::int64_t revision = 0;
  std::vector<float> vector;

  /// Euclidean distance of the vectors; +∞ for different revisions, lengths
  /// or empty vectors.
  static float distance(const FeaturePrint& a, const FeaturePrint& b);
  bool operator==(const FeaturePrint&) const = default;
};

void to_json(Json& j, const FeaturePrint& p);
void from_json(const Json& j, FeaturePrint& p);

/// `noResult`: the request ran but returned no observation (an image
/// without pixels); `unsupportedElementType`: its elements are not 32-bit
/// floats.
class FeaturePrintError : public Error {
 public:
  enum class Case { noResult, unsupportedElementType };
  explicit FeaturePrintError(Case c);
  Case kase;
};

namespace FeaturePrintGenerator {

/// The print of `image`. Throws FeaturePrintError.
FeaturePrint generate(const Image& image);
/// The print held by an observation of `revision`: the first
/// min(elementCount, bytes / 4) floats. Throws
/// FeaturePrintError::unsupportedElementType for other element types.
FeaturePrint fromObservation(const FeaturePrintObservation& observation, std::int64_t revision);

}  // namespace FeaturePrintGenerator
}  // namespace zelto
