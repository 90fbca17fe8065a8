/*
 * Turns cull suggestions and a cull session into what the review shows: which photos pass a
 * filter, which marks they carry, what a bulk action would flag and how the status reads. Each
 * function works only from its arguments, so no call order is needed; the one shared piece is the
 * constant title table, which drives the filter list and both title lookups. Actions are only
 * described here as lists of photos, and nothing in this code writes a flag.
 */
#include "app/cull/cull_review.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zelto {

namespace {

// The entries must stay in the order of the ReviewFilter enumerators, because title() uses the
// enumerator's value as an index. This order is also the one allReviewFilters() returns.
constexpr std::array<std::pair<ReviewFilter, std::string_view>, 5> filterTitles{{
    {ReviewFilter::none, "Everything"},
    {ReviewFilter::any, "Needs review (any)"},
    {ReviewFilter::blurry, "Blurry"},
    {ReviewFilter::closedEyes, "Closed eyes"},
    {ReviewFilter::duplicates, "Duplicates"},
}};

void addMembers(std::unordered_set<ImageID>& out, const CullSuggestions& s) {
  for (const auto& g : s.duplicateGroups) out.insert(g.members.begin(), g.members.end());
}

}  // namespace

const std::vector<ReviewFilter>& allReviewFilters() {
  static const std::vector<ReviewFilter> all = [] {
    std::vector<ReviewFilter> v;
    for (const auto& [f, t] : filterTitles) v.push_back(f);
    return v;
  }();
  return all;
}

std::vector<CullGroup> groupsWithin(std::vector<CullGroup> groups,
                                    const std::optional<std::unordered_set<ImageID>>& shown) {
  // No set at all means no narrowing, while a set that is present but empty removes every group.
  if (!shown) return groups;
  for (CullGroup& g : groups) {
    std::erase_if(g.members, [&](ImageID id) { return !shown->contains(id); });
    // The emptiness test keeps front() off an empty vector; emptied groups stay until the erase
    // below. With members 4, 5, 6, best 5 and only 4 and 6 shown, the best becomes 4.
    if (!g.members.empty() && !shown->contains(g.suggestedBest)) g.suggestedBest = g.members.front();
  }
  std::erase_if(groups, [](const CullGroup& g) { return g.members.empty(); });
  return groups;
}

std::string_view title(ReviewFilter f) { return filterTitles[static_cast<std::size_t>(f)].second; }

std::optional<ReviewFilter> reviewFilterFromTitle(std::string_view text) {
  for (const auto& [f, t] : filterTitles)
    if (t == text) return f;
  return std::nullopt;
}

std::unordered_set<ImageID> filteredIDs(ReviewFilter f, const CullSuggestions& s) {
  std::unordered_set<ImageID> out;
  if (f == ReviewFilter::any || f == ReviewFilter::blurry) out.insert(s.blurry.begin(), s.blurry.end());
  if (f == ReviewFilter::any || f == ReviewFilter::closedEyes) out.insert(s.closedEyes.begin(), s.closedEyes.end());
  if (f == ReviewFilter::any || f == ReviewFilter::duplicates) addMembers(out, s);
  return out;
}

CullBadgeMap cullBadges(const CullSuggestions& s) {
  CullBadgeMap out;
  for (ImageID id : s.blurry) out[id].blurry = true;
  for (ImageID id : s.closedEyes) out[id].closedEyes = true;
  for (const auto& g : s.duplicateGroups) {
    for (ImageID id : g.members) {
      // A photo listed in two groups would keep the size and best mark of the later one, since
      // both fields are overwritten.
      out[id].groupSize = static_cast<std::int64_t>(g.members.size());
      out[id].isBest = id == g.suggestedBest;
    }
  }
  return out;
}

std::vector<ImageID> CullAction::targets() const {
  std::vector<ImageID> out = picks;
  out.insert(out.end(), rejects.begin(), rejects.end());
  out.insert(out.end(), clears.begin(), clears.end());
  return out;
}

CullAction rejectBlurryAction(const CullSuggestions& s) { return {"Reject Blurry", {}, s.blurry, {}}; }

CullAction rejectClosedEyesAction(const CullSuggestions& s) { return {"Reject Closed Eyes", {}, s.closedEyes, {}}; }

CullAction pickBestAction(const CullSuggestions& s) {
  CullAction a{"Pick Best of Each Group", {}, {}, {}};
  // Picks are gathered over all groups before the rejects, matching the order of targets(). A best
  // shot is picked even if it is missing from its group's members.
  for (const auto& g : s.duplicateGroups) a.picks.push_back(g.suggestedBest);
  for (const auto& g : s.duplicateGroups)
    std::copy_if(g.members.begin(), g.members.end(), std::back_inserter(a.rejects),
                 [&](ImageID id) { return id != g.suggestedBest; });
  return a;
}

std::string actionMessage(std::string_view title, std::size_t count) {
  std::string out(title);
  if (count == 0) return out + ": nothing to do";
  return out + ": " + std::to_string(count) + (count == 1 ? " photo" : " photos");
}

std::optional<std::string> statusLine(const CullSession& session) {
  const CullGroup* g = session.currentGroup();
  if (!g) return std::nullopt;
  const std::string dot = " \u00B7 ";
  std::string out = "Group " + std::to_string(session.groupIndex + 1) + " of " + std::to_string(session.groups.size());
  // Indexes count from 0 and are shown from 1. A group of one photo has no shot part.
  if (g->members.size() >= 2)
    out += dot + "shot " + std::to_string(session.memberIndex + 1) + " of " + std::to_string(g->members.size()) +
           (g->kind == CullGroup::Kind::burst ? " (burst)" : " (similar)");
  // What is counted is groups whose every shot was decided in this review; the words say so.
  const std::size_t decided = session.decidedGroupCount();
  return out + dot + std::to_string(decided) + (decided == 1 ? " group" : " groups") + " decided";
}

SurveyGrid surveyGrid(double width, double height, std::int64_t count) {
  const std::int64_t n = std::max<std::int64_t>(count, 1);
  // A height of 1 or less is not used as a divisor; the width alone then decides.
  const bool wide = height <= 1 ? width > 1.4 : width / height > 1.4;
  const double boost = wide ? 1.3 : 1.0;
  SurveyGrid g;
  // The cast drops the fraction after the boost: 17 photos in a wide view give 5 × 1.3 = 6.5, so 6
  // columns, and the rows round up to 3.
  g.columns = std::clamp<std::int64_t>(
      static_cast<std::int64_t>(std::ceil(std::sqrt(static_cast<double>(n))) * boost), 1, n);
  g.rows = (n + g.columns - 1) / g.columns;
  // There are k + 1 gaps because the outer edges get one too. The minimum of 40 wins over fitting,
  // so many cells in a small view can exceed its extent.
  const auto side = [](double extent, std::int64_t k) {
    return std::max(40.0, (extent - static_cast<double>(k + 1) * surveySpacing) / static_cast<double>(k));
  };
  g.cellWidth = side(width, g.columns);
  g.cellHeight = side(height, g.rows);
  return g;
}

double compareScale(double zoom, double pinch) { return std::clamp(zoom * pinch, 1.0, 8.0); }

}  // namespace zelto
