// app/cull/cull_review.h: the review filters, badges, action messages and
// status line of cull mode, as plain values and pure functions.
//
// Example:
//   auto f = reviewFilterFromTitle("Blurry");        // ReviewFilter::blurry
//   filteredIDs(ReviewFilter::any, suggestions);     // blurry ∪ closed eyes ∪ look-alikes
//   actionMessage("Reject Blurry", 1)                // "Reject Blurry: 1 photo"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/library/logic/cell_presentation.h"
#include "cull/cull_session.h"
#include "cull/cull_suggestion_engine.h"

namespace zelto {

enum class ReviewFilter { none, any, blurry, closedEyes, duplicates };

/// Every filter, in picker order.
const std::vector<ReviewFilter>& allReviewFilters();
std::string_view title(ReviewFilter f);
/// The filter whose title is exactly `text`; none for any other text.
std::optional<ReviewFilter> reviewFilterFromTitle(std::string_view text);
/// The photos that pass `f`; empty for `none`.
std::unordered_set<ImageID> filteredIDs(ReviewFilter f, const CullSuggestions& s);

/// `groups` narrowed to the photos of `shown` (none: every photo): each
/// keeps its members found there, in order, and its best shot when that is
/// one of them, else its first kept member; a group left empty is dropped.
std::vector<CullGroup> groupsWithin(std::vector<CullGroup> groups,
                                    const std::optional<std::unordered_set<ImageID>>& shown);

using CullBadgeMap = std::unordered_map<ImageID, CullBadge>;
/// Marks of every photo with one: blurry, closed eyes, look-alike group size and best.
CullBadgeMap cullBadges(const CullSuggestions& s);

/// What one flag-writing action does, in target order picks, rejects, clears.
struct CullAction {
  std::string title;
  std::vector<ImageID> picks, rejects, clears;
  std::size_t count() const { return picks.size() + rejects.size() + clears.size(); }
  std::vector<ImageID> targets() const;
};

CullAction rejectBlurryAction(const CullSuggestions& s);
CullAction rejectClosedEyesAction(const CullSuggestions& s);
CullAction pickBestAction(const CullSuggestions& s);

/// "Title: N photos", "Title: 1 photo" or "Title: nothing to do".
std::string actionMessage(std::string_view title, std::size_t count);

/// "Group 3 of 12 · shot 2 of 4 (burst) · 5 decided"; none without a current group.
std::optional<std::string> statusLine(const CullSession& session);

/// The survey's fitted grid for `count` photos in a `width` × `height` view.
struct SurveyGrid {
  std::int64_t columns = 1, rows = 1;
  double cellWidth = 40, cellHeight = 40;
  bool operator==(const SurveyGrid&) const = default;
};
inline constexpr double surveySpacing = 4;
SurveyGrid surveyGrid(double width, double height, std::int64_t count);

/// The compare view's magnification: `zoom` × `pinch` within 1...8.
double compareScale(double zoom, double pinch);

}  // namespace zelto
