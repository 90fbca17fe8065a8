/*
 * Converts a culling analysis to and from one JSON object, leaving each nested value to its own
 * type's conversion and treating only the feature print as optional.
 */
#include "cull/cull_analysis.h"

namespace zelto {

void to_json(Json& j, const CullAnalysis& a) {
  j = Json{{"imageID", a.imageID}, {"sharpness", a.sharpness}, {"faces", a.faces}};
  if (a.featurePrint) j["featurePrint"] = *a.featurePrint;
}

void from_json(const Json& j, CullAnalysis& a) {
  if (!j.is_object()) throw JsonError(JsonError::Case::wrongType, "analysis", "the analysis is not an object");
  a.imageID = requireMember(j, "imageID").get<ImageID>();
  a.sharpness = requireMember(j, "sharpness").get<SharpnessAnalyzer::Result>();
  a.faces = requireMember(j, "faces").get<FaceAnalysis>();
  const auto print = readMember(j, "featurePrint");
  // Assigned in both cases, so reading into a reused object clears its old print.
  a.featurePrint = print ? std::optional<FeaturePrint>(print->get<FeaturePrint>()) : std::nullopt;
}

}  // namespace zelto
