// cull/cull_suggestion_engine.h: the three suggestion lists of a batch of
// analyses: blurry photos, photos with closed eyes, look-alike groups.
//
// Blurry: scores strictly below `blurryAbsoluteFloor` and, in batches of at
// least `minBatchForPercentile`, at most the k-th lowest score, k =
// max(floor(blurryPercentile × n), 1); everything tied at that cut counts,
// blurriest first (ties by id). A score that is not a number is never
// blurry. Closed eyes: photos with a face whose eyes are closed, by id.
// Look-alikes: the near-duplicate grouper over the photos with a print.
//
// Pure functions without failure; missing metadata and prints are absorbed.
//
// Example:
//   CullSuggestions s = CullSuggestionEngine::suggest(analyses, metadata, CullThresholds{});
//   s.blurry.front()   // the blurriest photo
#pragma once

#include <unordered_map>
#include <vector>

#include "cull/cull_analysis.h"

namespace zelto {

struct CullSuggestions {
  std::vector<ImageID> blurry;                  // blurriest first
  std::vector<ImageID> closedEyes;              // ascending id
  std::vector<DuplicateGroup> duplicateGroups;  // as the grouper returns them
  bool operator==(const CullSuggestions&) const = default;
};

using CullMetadataMap = std::unordered_map<ImageID, CullMetadata>;
using CullAnalysisMap = std::unordered_map<ImageID, CullAnalysis>;

namespace CullSuggestionEngine {

/// All three lists; the grouper runs once over the photos with a print.
CullSuggestions suggest(const std::vector<CullAnalysis>& analyses, const CullMetadataMap& metadata,
                        const CullThresholds& thresholds);
/// The blurry list alone.
std::vector<ImageID> blurry(const std::vector<CullAnalysis>& analyses, const CullThresholds& thresholds);
/// The closed-eyes list alone.
std::vector<ImageID> closedEyes(const std::vector<CullAnalysis>& analyses);

}  // namespace CullSuggestionEngine
}  // namespace zelto
