/*
 * Compares feature prints, stores them as JSON and makes them from images. `generate` runs the
 * platform request and passes its observation to `fromObservation`, which checks the element type
 * and copies the floats out. The revision travels with the vector, because `distance` refuses to
 * compare prints whose revisions differ.
 */
#include "cull/feature_print.h"

#include <cmath>
#include <limits>

#include "platform/core/base64.h"
#include "platform/core/float_bytes.h"

namespace zelto {

float FeaturePrint::distance(const FeaturePrint& a, const FeaturePrint& b) {
  // Two empty vectors need their own check: their sum would be 0, which would make them identical
  // instead of incomparable. Equal sizes also keep the loop inside both vectors.
  if (a.revision != b.revision || a.vector.size() != b.vector.size() || a.vector.empty()) {
    return std::numeric_limits<float>::infinity();
  }
  // One pass over both contiguous vectors; the compiler vectorises it.
  float sum = 0;
  const float* x = a.vector.data();
  const float* y = b.vector.data();
  for (std::size_t i = 0; i < a.vector.size(); ++i) {
    const float d = x[i] - y[i];
    sum += d * d;
  }
  return std::sqrt(sum);
}

void to_json(Json& j, const FeaturePrint& p) {
  j = Json{{"revision", p.revision}, {"data", base64Encode(floatBytes(p.vector))}};
}

void from_json(const Json& j, FeaturePrint& p) {
  if (!j.is_object()) throw JsonError(JsonError::Case::wrongType, "featurePrint", "featurePrint is not an object");
  p.revision = requireInt(j, "revision");
  const auto bytes = base64Decode(requireString(j, "data"));
  if (!bytes) throw JsonError(JsonError::Case::wrongType, "data", "feature print data is not Base64");
  if (bytes->size() % 4 != 0) throw JsonError(JsonError::Case::wrongType, "data", "bad feature print length");
  p.vector = floatsFromBytes(*bytes, bytes->size() / 4);
}

FeaturePrintError::FeaturePrintError(Case c)
    : Error(c == Case::noResult ? "The feature print request returned no observation"
                                : "The feature print's elements are not 32-bit floats"),
      kase(c) {}

namespace FeaturePrintGenerator {

FeaturePrint fromObservation(const FeaturePrintObservation& observation, std::int64_t revision) {
  if (observation.elementType != 1) throw FeaturePrintError(FeaturePrintError::Case::unsupportedElementType);
  const std::int64_t available = static_cast<std::int64_t>(observation.data.size() / 4);
  // Trusts neither count alone: 10 claimed elements with 12 bytes of data give 3 floats, and a
  // negative count gives an empty vector.
  const std::int64_t n = std::max<std::int64_t>(std::min(observation.elementCount, available), 0);
  return FeaturePrint{revision, floatsFromBytes(observation.data, static_cast<std::size_t>(n))};
}

FeaturePrint generate(const Image& image) {
  const auto observation = ImageFeaturePrint::observe(image);
  if (!observation) throw FeaturePrintError(FeaturePrintError::Case::noResult);
  return fromObservation(*observation, ImageFeaturePrint::revision);
}

}  // namespace FeaturePrintGenerator
}  // namespace zelto
