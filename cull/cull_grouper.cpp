/*
 * Splits a list of photo ids into review groups by letting three stages claim photos in turn:
 * look-alikes, then bursts by capture date, then singles. The set of claimed ids passes from stage
 * to stage, so a photo placed early is skipped later. The shorter `group` computes the look-alike
 * groups and hands them to the longer one, which does the splitting. One index of first positions
 * in the list sorts members, breaks date ties and orders the finished groups.
 */
#include "cull/cull_grouper.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <unordered_set>

namespace zelto {

ImageID CullGroup::id() const {
  assert(!members.empty());
  return members.front();
}

std::string_view toString(CullGroup::Kind kind) {
  switch (kind) {
    case CullGroup::Kind::similar: return "similar";
    case CullGroup::Kind::burst: return "burst";
    case CullGroup::Kind::single: return "single";
  }
  return "single";
}

namespace CullGrouper {
namespace {

struct Positions {
  std::unordered_map<ImageID, std::size_t> of;
  // `at` throws for an id outside the list, so ids must be filtered against the index before they
  // are sorted.
  std::size_t operator()(ImageID id) const { return of.at(id); }
};

Positions positionsOf(const std::vector<ImageID>& ids) {
  Positions p;
  for (std::size_t i = 0; i < ids.size(); ++i) p.of.emplace(ids[i], i);  // keeps the first occurrence
  return p;
}

// Members in list order with the first of the highest scores as best shot.
CullGroup makeGroup(std::vector<ImageID> members, CullGroup::Kind kind, const Positions& position,
                    const CullAnalysisMap& analyses, const CullMetadataMap& metadata,
                    const NearDuplicateGrouper::Configuration& scoring) {
  std::stable_sort(members.begin(), members.end(),
                   [&](ImageID l, ImageID r) { return position(l) < position(r); });
  ImageID best = members.front();
  float bestScore = NearDuplicateGrouper::score(makeInput(best, analyses, metadata), scoring);
  for (ImageID m : members) {
    const float s = NearDuplicateGrouper::score(makeInput(m, analyses, metadata), scoring);
    // The strict comparison keeps the earlier member on a tie: scores 0.5, 0.8, 0.8 pick the
    // second. A NaN compares false with everything, so without the extra test a NaN first score
    // could never be replaced.
    if (s > bestScore || (std::isnan(bestScore) && !std::isnan(s))) {
      best = m;
      bestScore = s;
    }
  }
  return {std::move(members), best, kind};
}

}  // namespace

AnalysisInput makeInput(ImageID id, const CullAnalysisMap& analyses, const CullMetadataMap& metadata) {
  AnalysisInput input;
  input.imageID = id;
  input.source = FeaturePrint{};
  if (const auto a = analyses.find(id); a != analyses.end()) {
    if (a->second.featurePrint) input.source = *a->second.featurePrint;
    input.sharpness = a->second.sharpness.score;
    input.hasClosedEyes = a->second.hasClosedEyes();
  }
  if (const auto m = metadata.find(id); m != metadata.end()) {
    input.captureDate = m->second.captureDate;
    input.rating = m->second.rating;
  }
  return input;
}

std::vector<DuplicateGroup> lookAlikes(const std::vector<ImageID>& ids, const CullAnalysisMap& analyses,
                                       const CullMetadataMap& metadata,
                                       const NearDuplicateGrouper::Configuration& configuration) {
  std::vector<AnalysisInput> inputs;
  for (ImageID id : ids) {
    const auto a = analyses.find(id);
    // Photos without a print stay out, since `makeInput` would give them all the same empty one.
    if (a != analyses.end() && a->second.featurePrint) inputs.push_back(makeInput(id, analyses, metadata));
  }
  return NearDuplicateGrouper(configuration).group(inputs);
}

std::vector<CullGroup> group(const std::vector<ImageID>& ids, const CullAnalysisMap& analyses,
                             const CullMetadataMap& metadata, const CullGroupingConfiguration& configuration) {
  if (ids.empty()) return {};
  return group(ids, analyses, metadata, configuration,
               lookAlikes(ids, analyses, metadata, configuration.duplicates));
}

std::vector<CullGroup> group(const std::vector<ImageID>& ids, const CullAnalysisMap& analyses,
                             const CullMetadataMap& metadata, const CullGroupingConfiguration& configuration,
                             const std::vector<DuplicateGroup>& similar) {
  if (ids.empty()) return {};
  const Positions position = positionsOf(ids);
  const auto& scoring = configuration.duplicates;
  std::unordered_set<ImageID> claimed;
  std::vector<CullGroup> groups;

  for (const DuplicateGroup& d : similar) {
    std::vector<ImageID> members;  // only photos of this list, each once
    for (ImageID m : d.members) {
      if (position.of.count(m) && !claimed.count(m)) members.push_back(m);
      // Claiming inside the loop also drops an id repeated within one group. Ids outside the list
      // get claimed too, which has no effect because the later stages walk only `ids`.
      claimed.insert(m);
    }
    if (members.size() < 2) {
      // Releases only what this group took, so claims of earlier groups stand. A lone survivor can
      // still join a burst or become a single.
      for (ImageID m : members) claimed.erase(m);
      continue;
    }
    groups.push_back(makeGroup(std::move(members), CullGroup::Kind::similar, position, analyses, metadata, scoring));
  }

  struct Candidate {
    ImageID id;
    TimePoint date;
  };
  std::vector<Candidate> candidates;
  std::unordered_set<ImageID> seen;
  for (ImageID id : ids) {
    if (claimed.count(id) || !seen.insert(id).second) continue;
    const auto m = metadata.find(id);
    if (m != metadata.end() && m->second.captureDate) candidates.push_back({id, *m->second.captureDate});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& l, const Candidate& r) {
    if (l.date != r.date) return l.date < r.date;
    return position(l.id) < position(r.id);
  });
  std::vector<ImageID> run;
  TimePoint last{};
  const auto closeRun = [&] {
    // A run of one stays unclaimed and falls through to the singles.
    if (run.size() >= 2) {
      claimed.insert(run.begin(), run.end());
      groups.push_back(makeGroup(run, CullGroup::Kind::burst, position, analyses, metadata, scoring));
    }
    run.clear();
  };
  for (const Candidate& c : candidates) {
    // Measured from the previous shot, not the first: with a gap of 2.0, shots at 0, 1.5, 3.0 and
    // 6.0 split only before the last.
    if (!run.empty() && std::chrono::duration<double>(c.date - last).count() > configuration.burstGap) closeRun();
    run.push_back(c.id);
    last = c.date;
  }
  // No later shot closes the final run.
  closeRun();

  // The candidate loop left every unclaimed id in `seen`, undated ones included; without clearing
  // it no single would be made.
  seen.clear();
  for (ImageID id : ids) {
    if (claimed.count(id) || !seen.insert(id).second) continue;
    groups.push_back({{id}, id, CullGroup::Kind::single});
  }
  std::stable_sort(groups.begin(), groups.end(), [&](const CullGroup& l, const CullGroup& r) {
    return position(l.members.front()) < position(r.members.front());
  });
  return groups;
}

}  // namespace CullGrouper
}  // namespace zelto
