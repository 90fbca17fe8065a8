// cull/cull_analysis.h: everything culling knows about one photo, the two
// catalog facts it takes from the photo list, and its thresholds.
//
// A `CullAnalysis` is produced by the cull analyzer, cached by the result
// store and kept by cull mode. Its JSON form is one object: "imageID" (the
// bare id), "sharpness", "faces" ({"faces": [...]}) and "featurePrint"
// (left out without a print; missing or null reads as absent). Writing an
// analysis with a non-finite number (a perfect score's infinite crispness)
// throws JsonError::notFinite, so such a record is never stored.
//
// Example:
//   CullAnalysis a{ImageID{7}, sharpness, FaceAnalysis{}, std::nullopt};
//   a.hasClosedEyes()          // nullopt: no face has a verdict
//   CullThresholds{}.grouping  // the look-alike settings, 0.5 / 120 s / ...
#pragma once

#include <optional>

#include "cull/face_analyzer.h"
#include "cull/feature_print.h"
#include "cull/near_duplicate_grouper.h"
#include "cull/sharpness_analyzer.h"
#include "photo/image_id.h"
#include "platform/core/dates.h"
#include "platform/core/json.h"

namespace zelto {

struct CullAnalysis {
  ImageID imageID;
  SharpnessAnalyzer::Result sharpness;
  FaceAnalysis faces;
  std::optional<FeaturePrint> featurePrint;  // absent when generation failed

  std::optional<bool> hasClosedEyes() const { return faces.hasClosedEyes(); }
  bool operator==(const CullAnalysis&) const = default;
};

void to_json(Json& j, const CullAnalysis& a);
void from_json(const Json& j, CullAnalysis& a);

struct CullMetadata {
  std::optional<TimePoint> captureDate;
  std::optional<std::int64_t> rating;  // stars
  bool operator==(const CullMetadata&) const = default;
};

struct CullThresholds {
  float blurryAbsoluteFloor = 0.45f;  // only scores strictly below can be blurry
  double blurryPercentile = 0.15;     // share of the batch, lowest first, that may be blurry
  std::int64_t minBatchForPercentile = 8;  // the share applies from this batch size on
  NearDuplicateGrouper::Configuration grouping;
  bool operator==(const CullThresholds&) const = default;
};

}  // namespace zelto
