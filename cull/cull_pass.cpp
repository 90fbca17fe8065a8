/*
 * Picks the photos still to be analysed and, separately, turns the analyses at hand into
 * suggestions and review groups, deriving the duplicate suggestions from the groups so that both
 * always agree.
 */
#include "cull/cull_pass.h"

#include <unordered_set>

namespace zelto::CullPass {

std::vector<ImageID> pendingPhotos(const std::vector<ImageID>& ids, const CullAnalysisMap& analyses,
                                   std::int64_t limit) {
  std::vector<ImageID> pending;
  std::unordered_set<ImageID> taken;
  for (ImageID id : ids) {
    if (static_cast<std::int64_t>(pending.size()) >= limit) break;
    // A repeated id is added once and does not use up the limit.
    if (!analyses.count(id) && taken.insert(id).second) pending.push_back(id);
  }
  return pending;
}

Result compute(const std::vector<ImageID>& ids, const CullAnalysisMap& analyses, const CullMetadataMap& metadata,
               const CullThresholds& thresholds) {
  std::vector<CullAnalysis> batch;
  std::unordered_set<ImageID> seen;
  for (ImageID id : ids) {
    const auto a = analyses.find(id);
    // The batch follows list order with each photo once, so a photo listed twice is not suggested
    // twice.
    if (a != analyses.end() && seen.insert(id).second) batch.push_back(a->second);
  }
  Result r;
  r.suggestions.blurry = CullSuggestionEngine::blurry(batch, thresholds);
  r.suggestions.closedEyes = CullSuggestionEngine::closedEyes(batch);
  const CullGroupingConfiguration grouping{burstGap, thresholds.grouping};
  // Takes the full `ids`, so photos without an analysis are grouped too.
  r.groups = CullGrouper::group(ids, analyses, metadata, grouping);
  for (const CullGroup& g : r.groups) {
    if (g.kind == CullGroup::Kind::similar) r.suggestions.duplicateGroups.push_back({g.members, g.suggestedBest});
  }
  return r;
}

}  // namespace zelto::CullPass
