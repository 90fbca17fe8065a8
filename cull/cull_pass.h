// cull/cull_pass.h: what one analysis pass of cull mode asks of the engine:
// which photos to analyse, and the suggestions and review groups of the
// photos on screen.
//
// A pass analyses at most `maxPhotosPerPass` photos: the first ones of the
// list that have no analysis yet, so a long list is worked through over
// successive passes instead of stopping at its first 3000 photos. Its
// results are computed with the look-alike grouper run once: the blurry
// and closed-eyes lists come from the suggestion engine, the review groups
// from the cull grouper, and the duplicate groups are the similar groups.
//
// Pure functions over values, safe on any thread.
//
// Example:
//   auto pending = CullPass::pendingPhotos(viewIDs, analyses);
//   CullPass::Result r = CullPass::compute(viewIDs, analyses, metadata, CullThresholds{});
//   r.suggestions.duplicateGroups.size() == count of r.groups of kind similar
#pragma once

#include <cstdint>
#include <vector>

#include "cull/cull_grouper.h"
#include "cull/cull_suggestion_engine.h"

namespace zelto::CullPass {

inline constexpr std::int64_t maxPhotosPerPass = 3000;
inline constexpr double burstGap = 2.0;  // seconds

/// The first `limit` photos of `ids`, in list order, without an analysis.
std::vector<ImageID> pendingPhotos(const std::vector<ImageID>& ids, const CullAnalysisMap& analyses,
                                   std::int64_t limit = maxPhotosPerPass);

struct Result {
  CullSuggestions suggestions;  // duplicateGroups: the similar groups, in group order
  std::vector<CullGroup> groups;
  bool operator==(const Result&) const = default;
};

/// Suggestions and review groups of the analysed photos among `ids`.
Result compute(const std::vector<ImageID>& ids, const CullAnalysisMap& analyses, const CullMetadataMap& metadata,
               const CullThresholds& thresholds);

}  // namespace zelto::CullPass
