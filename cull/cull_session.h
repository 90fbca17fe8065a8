// cull/cull_session.h: the cursor of a group-by-group review.
//
// The review holds its groups, the current group and shot, the photos
// decided so far (a set that only grows) and whether entering a group puts
// the cursor on its suggested best shot. Entering a group (next, previous,
// goToGroup) applies that entry rule; init, jumpTo and replaceGroups place
// the cursor on a given photo instead. No operation fails: requests outside
// the groups leave the review unchanged, and navigation reports whether it
// moved. Deciding the last open photo of a group, the whole group, or
// keeping its current shot moves on to the next group (at the last group
// the cursor stays).
//
// A plain value owned by cull mode on the GUI thread.
//
// Example:
//   CullSession s(groups, cursorPhoto, /*startsOnSuggestion=*/true);
//   s.goToGroup(s.groupIndex);       // onto the starting group's best shot
//   if (auto kept = s.keepCurrent()) flag(kept->first, kept->second);
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cull/cull_grouper.h"

namespace zelto {

struct CullSession {
  std::vector<CullGroup> groups;
  std::int64_t groupIndex = 0;
  std::int64_t memberIndex = 0;
  std::unordered_set<ImageID> decided;
  bool startsOnSuggestion = false;

  CullSession() = default;
  /// At the first position holding `start`, else group 0, member 0.
  CullSession(std::vector<CullGroup> groups, std::optional<ImageID> start, bool startsOnSuggestion);

  const CullGroup* currentGroup() const;
  std::optional<ImageID> currentImageID() const;
  /// True without a current group.
  bool isCurrentGroupDecided() const;
  std::int64_t decidedGroupCount() const;
  /// `size` consecutive members around the current shot, moved to fit.
  std::vector<ImageID> stripAroundCurrent(std::int64_t size) const;

  void moveWithinGroup(std::int64_t delta);
  bool nextGroup();
  bool previousGroup();
  void goToGroup(std::int64_t index);
  void jumpTo(ImageID photo);
  bool markDecided(ImageID photo);
  /// The current group's members, now decided; none without a current group.
  std::optional<std::vector<ImageID>> decideCurrentGroup();
  /// The current shot and the group's other members, all now decided.
  std::optional<std::pair<ImageID, std::vector<ImageID>>> keepCurrent();
  void replaceGroups(std::vector<CullGroup> newGroups);

  bool operator==(const CullSession&) const = default;

 private:
  bool isDecided(const CullGroup& group) const;
  void enter(std::int64_t index);
};

}  // namespace zelto
