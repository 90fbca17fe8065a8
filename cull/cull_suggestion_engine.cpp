/*
 * Builds the suggestion lists from one batch of analyses. The blurry list needs two conditions, an
 * absolute floor and a cut taken from the batch's own sorted scores, while closed eyes depend on
 * each photo alone. For look-alikes, suggest first joins each print with the photo's metadata and
 * then hands all of them to the grouper in one call.
 */
#include "cull/cull_suggestion_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelto::CullSuggestionEngine {
namespace {

// The score at or below which photos may be blurry: +∞ below the minimum
// batch. NaN scores sort last, so they never become the cut of a batch
// that has enough finite scores.
float percentileCut(const std::vector<CullAnalysis>& analyses, const CullThresholds& t) {
  const std::size_t n = analyses.size();
  // An infinite cut lets every real score pass the second test, so in a small batch the floor
  // decides alone.
  if (static_cast<std::int64_t>(n) < t.minBatchForPercentile) return std::numeric_limits<float>::infinity();
  std::vector<float> scores;
  for (const CullAnalysis& a : analyses) scores.push_back(a.sharpness.score);
  // NaN is ordered after every number. A plain less-than would break the ordering std::sort relies
  // on as soon as one score is NaN.
  std::sort(scores.begin(), scores.end(), [](float l, float r) {
    if (std::isnan(l)) return false;
    return std::isnan(r) || l < r;
  });
  // With a share of 0.15, 14 photos give floor(2.1) = 2 and 8 photos give floor(1.2) = 1.
  const double wanted = std::floor(t.blurryPercentile * static_cast<double>(n));
  // Shares outside 0...1 are clamped to the batch (NaN counts as 0), so the
  // cut is always one of its scores.
  std::size_t k = 1;
  // The range is compared as double before the cast, since converting an infinite or too large
  // value to an integer is undefined. NaN fails both tests and leaves k at 1.
  if (wanted >= static_cast<double>(n)) k = n;
  else if (wanted > 1) k = static_cast<std::size_t>(wanted);
  return scores[k - 1];
}

}  // namespace

std::vector<ImageID> blurry(const std::vector<CullAnalysis>& analyses, const CullThresholds& t) {
  // Also protects percentileCut, which would read from an empty list if the minimum batch were 0.
  if (analyses.empty()) return {};
  const float cut = percentileCut(analyses, t);
  std::vector<const CullAnalysis*> selected;
  for (const CullAnalysis& a : analyses) {
    const float s = a.sharpness.score;
    // NaN fails both comparisons, so such a photo is never selected and the sort below sees only
    // real scores.
    if (s < t.blurryAbsoluteFloor && s <= cut) selected.push_back(&a);
  }
  std::sort(selected.begin(), selected.end(), [](const CullAnalysis* l, const CullAnalysis* r) {
    if (l->sharpness.score != r->sharpness.score) return l->sharpness.score < r->sharpness.score;
    return l->imageID.rawValue < r->imageID.rawValue;
  });
  std::vector<ImageID> ids;
  for (const CullAnalysis* a : selected) ids.push_back(a->imageID);
  return ids;
}

std::vector<ImageID> closedEyes(const std::vector<CullAnalysis>& analyses) {
  std::vector<ImageID> ids;
  for (const CullAnalysis& a : analyses) {
    const bool any = std::any_of(a.faces.faces.begin(), a.faces.faces.end(),
                                 [](const FaceInfo& f) { return f.eyesClosed.value_or(false); });
    if (any) ids.push_back(a.imageID);
  }
  std::sort(ids.begin(), ids.end(), [](ImageID l, ImageID r) { return l.rawValue < r.rawValue; });
  return ids;
}

CullSuggestions suggest(const std::vector<CullAnalysis>& analyses, const CullMetadataMap& metadata,
                        const CullThresholds& thresholds) {
  if (analyses.empty()) return {};
  std::vector<AnalysisInput> inputs;
  for (const CullAnalysis& a : analyses) {
    // A photo without a print can still be blurry or have closed eyes; it is only left out of the
    // grouping.
    if (!a.featurePrint) continue;
    AnalysisInput input;
    input.imageID = a.imageID;
    input.source = *a.featurePrint;
    if (const auto it = metadata.find(a.imageID); it != metadata.end()) {
      input.captureDate = it->second.captureDate;
      input.rating = it->second.rating;
    }
    input.sharpness = a.sharpness.score;
    input.hasClosedEyes = a.hasClosedEyes();
    inputs.push_back(std::move(input));
  }
  return {blurry(analyses, thresholds), closedEyes(analyses),
          NearDuplicateGrouper(thresholds.grouping).group(inputs)};
}

}  // namespace zelto::CullSuggestionEngine
