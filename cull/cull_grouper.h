// cull/cull_grouper.h: a shoot split into review groups, each with a
// suggested best shot.
//
// Three kinds, in this order of precedence: look-alike groups from the
// near-duplicate grouper ("similar"), runs of photos taken at most
// `burstGap` seconds after the previous one ("burst"; a run may last any
// time), and one group for every photo left over ("single"). Members are in
// list order; the best shot is the first member, in list order, with the
// highest look-alike score. Groups are ordered by their first member's
// place in the list. Every photo of the list ends up in exactly one group;
// a photo listed twice is placed by its first occurrence.
//
// Pure functions over values, safe on any thread.
//
// Example:
//   auto groups = CullGrouper::group(ids, analyses, metadata, CullGroupingConfiguration{});
//   groups[0].kind == CullGroup::Kind::burst
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "cull/cull_suggestion_engine.h"

namespace zelto {

struct CullGroup {
  enum class Kind { similar, burst, single };

  std::vector<ImageID> members;  // at least one, in list order
  ImageID suggestedBest;
  Kind kind = Kind::single;

  /// The first member; a group without members is a programming error.
  ImageID id() const;
  bool operator==(const CullGroup&) const = default;
};

std::string_view toString(CullGroup::Kind kind);

struct CullGroupingConfiguration {
  double burstGap = 2.0;  // seconds between consecutive shots of one burst, at most
  NearDuplicateGrouper::Configuration duplicates;
  bool operator==(const CullGroupingConfiguration&) const = default;
};

namespace CullGrouper {

/// The review groups of `ids`.
std::vector<CullGroup> group(const std::vector<ImageID>& ids, const CullAnalysisMap& analyses,
                             const CullMetadataMap& metadata, const CullGroupingConfiguration& configuration);
/// The same over look-alike groups the caller already has (the grouper's
/// result for these photos), so one pass never groups look-alikes twice.
std::vector<CullGroup> group(const std::vector<ImageID>& ids, const CullAnalysisMap& analyses,
                             const CullMetadataMap& metadata, const CullGroupingConfiguration& configuration,
                             const std::vector<DuplicateGroup>& lookAlikes);
/// The look-alike groups among `ids`: the near-duplicate grouper over the
/// photos whose analysis has a print, in list order.
std::vector<DuplicateGroup> lookAlikes(const std::vector<ImageID>& ids, const CullAnalysisMap& analyses,
                                       const CullMetadataMap& metadata,
                                       const NearDuplicateGrouper::Configuration& configuration);
/// One photo as the look-alike grouper sees it; a photo without analysis or
/// print carries an empty print of revision 0.
AnalysisInput makeInput(ImageID id, const CullAnalysisMap& analyses, const CullMetadataMap& metadata);

}  // namespace CullGrouper
}  // namespace zelto
