/*
 * Turns a batch of photos into groups of look-alikes. Both public grouping calls reduce their
 * inputs to items, pointers to an input and its print, and hand them to groupItems, which
 * compares, merges and picks the best shot. Inside it a photo is known by its position in `items`,
 * while `order` and `rank` translate to and from capture order. Items own nothing, so the inputs
 * and any generated prints must stay alive until groupItems returns.
 */
#include "cull/near_duplicate_grouper.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numeric>
#include <tuple>

#include "perf/perf.h"

namespace zelto {
namespace {

// `a` and `b` are positions in `items`, not in capture order; `a` is the one that comes first in
// `order`.
struct Link {
  float distance;
  std::size_t a;
  std::size_t b;
};

double secondsBetween(TimePoint a, TimePoint b) {
  return std::fabs(std::chrono::duration<double>(a - b).count());
}

}  // namespace

void to_json(Json& j, const DuplicateGroup& g) {
  j = Json{{"members", g.members}, {"suggestedBest", g.suggestedBest}};
}

void from_json(const Json& j, DuplicateGroup& g) {
  if (!j.is_object()) throw JsonError(JsonError::Case::wrongType, "duplicateGroup", "a group is not an object");
  g.members = requireMember(j, "members").get<std::vector<ImageID>>();
  g.suggestedBest = requireMember(j, "suggestedBest").get<ImageID>();
}

// With the defaults, sharpness 0.62 and 3 stars give 0.62 + 3 × 0.04 = 0.74. The score can fall
// below 0, and it is NaN when the sharpness is.
float NearDuplicateGrouper::score(const AnalysisInput& input, const Configuration& c) {
  float s = input.sharpness.value_or(c.unknownSharpness);
  if (input.hasClosedEyes.value_or(false)) s -= c.closedEyesPenalty;
  if (input.rating) s += c.ratingWeight * static_cast<float>(std::clamp<std::int64_t>(*input.rating, 0, 5));
  return s;
}

std::vector<DuplicateGroup> NearDuplicateGrouper::group(const std::vector<AnalysisInput>& inputs) const {
  std::vector<Item> items;
  for (const AnalysisInput& input : inputs) {
    if (const auto* print = std::get_if<FeaturePrint>(&input.source)) items.push_back({&input, print});
  }
  return groupItems(items);
}

std::vector<DuplicateGroup> NearDuplicateGrouper::groupWithImages(const std::vector<AnalysisInput>& inputs,
                                                                  CancellationToken cancel) const {
  std::vector<Item> items;
  std::deque<FeaturePrint> generated;  // stable addresses for the items
  for (const AnalysisInput& input : inputs) {
    // Asked before each input; once it has fired, the prints made so far are dropped. groupItems
    // doesn't look at the token, so grouping itself runs to its end.
    if (cancel.stop_requested()) return {};
    if (const auto* print = std::get_if<FeaturePrint>(&input.source)) {
      items.push_back({&input, print});
      continue;
    }
    const auto& provider = std::get<AnalysisInput::ImageProvider>(input.source);
    // Calling an empty provider would throw std::bad_function_call, which the catch below doesn't
    // take.
    const ImageRef image = provider ? provider() : nullptr;
    if (!image) continue;
    try {
      generated.push_back(FeaturePrintGenerator::generate(*image));
      items.push_back({&input, &generated.back()});
    } catch (const FeaturePrintError&) {
      // No print: this photo simply takes no part in grouping.
    }
  }
  return groupItems(items);
}

std::vector<DuplicateGroup> NearDuplicateGrouper::groupItems(const std::vector<Item>& items) const {
  return Perf::measure("cull.lookAlikeGrouping", [&] {
    const std::size_t n = items.size();
    if (n < 2) return std::vector<DuplicateGroup>{};
    const Configuration& c = configuration;

    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) {
      const AnalysisInput& a = *items[l].input;
      const AnalysisInput& b = *items[r].input;
      // Past this line both photos are dated or neither is, so checking a's date is enough before
      // reading b's.
      if (a.captureDate.has_value() != b.captureDate.has_value()) return a.captureDate.has_value();
      if (a.captureDate && *a.captureDate != *b.captureDate) return *a.captureDate < *b.captureDate;
      return a.imageID.rawValue < b.imageID.rawValue;
    });
    std::vector<std::size_t> rank(n);
    for (std::size_t i = 0; i < n; ++i) rank[order[i]] = i;

    const auto outOfWindow = [&](std::size_t a, std::size_t b) {
      const auto& da = items[a].input->captureDate;
      const auto& db = items[b].input->captureDate;
      return c.timeWindow && da && db && secondsBetween(*da, *db) > *c.timeWindow;
    };
    const auto close = [&](std::size_t a, std::size_t b) {
      return FeaturePrint::distance(*items[a].print, *items[b].print) <= c.distanceThreshold;
    };

    std::vector<Link> links;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = i + 1; k < n; ++k) {
        const std::size_t a = order[i];
        const std::size_t b = order[k];
        // Dates ascend along `order`, so later dated photos lie at least as far off. The break
        // also ends the scan before the undated photos at the end, so this dated photo is not
        // linked to them from here.
        if (outOfWindow(a, b)) break;
        const float d = FeaturePrint::distance(*items[a].print, *items[b].print);
        if (d <= c.distanceThreshold) links.push_back({d, a, b});
      }
    }
    // Positions settle equal distances, so the merge order is fixed for a given input. A NaN
    // distance fails the threshold test above and can't upset this sort.
    std::sort(links.begin(), links.end(), [](const Link& l, const Link& r) {
      return std::tie(l.distance, l.a, l.b) < std::tie(r.distance, r.a, r.b);
    });

    std::vector<std::size_t> label(n);
    std::iota(label.begin(), label.end(), std::size_t{0});
    std::vector<std::vector<std::size_t>> clusters(n);
    for (std::size_t i = 0; i < n; ++i) clusters[i] = {i};
    for (const Link& link : links) {
      const std::size_t A = label[link.a];
      const std::size_t B = label[link.b];
      if (A == B) continue;
      // Links of 0.3 and 0.4 that share a photo don't suffice: if their outer ends are 0.6 apart,
      // over the default 0.5, the merge is refused. The refusal is final, because clusters only
      // grow and the distant pair stays in them.
      bool complete = true;
      for (std::size_t x : clusters[A]) {
        for (std::size_t y : clusters[B]) {
          if (outOfWindow(x, y)) continue;
          if (!close(x, y)) {
            complete = false;
            break;
          }
        }
        if (!complete) break;
      }
      if (!complete) continue;
      // Relabelling and copying must come before B is emptied. The empty cluster keeps its place,
      // since labels are indices into `clusters`, and the size test below drops it.
      for (std::size_t y : clusters[B]) label[y] = A;
      clusters[A].insert(clusters[A].end(), clusters[B].begin(), clusters[B].end());
      clusters[B].clear();
    }

    std::vector<DuplicateGroup> groups;
    for (std::vector<std::size_t>& members : clusters) {
      if (members.size() < 2) continue;
      std::sort(members.begin(), members.end(), [&](std::size_t l, std::size_t r) { return rank[l] < rank[r]; });
      DuplicateGroup group;
      std::size_t best = members.front();
      float bestScore = score(*items[best].input, c);
      for (std::size_t m : members) {
        group.members.push_back(items[m].input->imageID);
        const float s = score(*items[m].input, c);
        // Strictly greater keeps the earlier capture on a tie, as members are sorted by rank.
        // Nothing is greater than NaN, so a NaN score in the lead needs the second test to be
        // replaced.
        if (s > bestScore || (std::isnan(bestScore) && !std::isnan(s))) {
          best = m;
          bestScore = s;
        }
      }
      group.suggestedBest = items[best].input->imageID;
      groups.push_back(std::move(group));
    }
    std::stable_sort(groups.begin(), groups.end(), [](const DuplicateGroup& l, const DuplicateGroup& r) {
      return l.members.front().rawValue < r.members.front().rawValue;
    });
    return groups;
  });
}

}  // namespace zelto
