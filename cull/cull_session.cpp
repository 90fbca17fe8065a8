/*
 * Moves a two-part cursor, group and member, through the groups and records which photos are
 * decided. Stepping between groups goes through enter, which applies the suggestion rule, while
 * jumpTo sets both indices itself. The deciding methods first add to the decided set and then call
 * nextGroup, so the cursor moves only after the decision is stored. Both indices are public, so
 * the accessors check their range on each call.
 */
#include "cull/cull_session.h"

#include <algorithm>

namespace zelto {

CullSession::CullSession(std::vector<CullGroup> g, std::optional<ImageID> start, bool onSuggestion)
    : groups(std::move(g)), startsOnSuggestion(onSuggestion) {
  if (start) jumpTo(*start);
}

// The pointer refers into groups and is valid only until they are replaced or changed.
const CullGroup* CullSession::currentGroup() const {
  if (groupIndex < 0 || groupIndex >= static_cast<std::int64_t>(groups.size())) return nullptr;
  return &groups[static_cast<std::size_t>(groupIndex)];
}

std::optional<ImageID> CullSession::currentImageID() const {
  const CullGroup* g = currentGroup();
  if (!g || memberIndex < 0 || memberIndex >= static_cast<std::int64_t>(g->members.size())) return std::nullopt;
  return g->members[static_cast<std::size_t>(memberIndex)];
}

// A group without members counts as decided, because all_of is true for an empty range.
bool CullSession::isDecided(const CullGroup& group) const {
  return std::all_of(group.members.begin(), group.members.end(),
                     [&](ImageID id) { return decided.count(id) > 0; });
}

bool CullSession::isCurrentGroupDecided() const {
  const CullGroup* g = currentGroup();
  return !g || isDecided(*g);
}

std::int64_t CullSession::decidedGroupCount() const {
  return std::count_if(groups.begin(), groups.end(), [&](const CullGroup& g) { return isDecided(g); });
}

std::vector<ImageID> CullSession::stripAroundCurrent(std::int64_t size) const {
  const CullGroup* g = currentGroup();
  if (!g) return {};
  const std::int64_t n = static_cast<std::int64_t>(g->members.size());
  if (size >= n) return g->members;
  // Centres the strip and then shifts it to fit. With 12 members and size 5, member 6 starts at 6
  // - 2 = 4, and member 11 would start at 9 but is held at 12 - 5 = 7. The early return above
  // keeps the upper bound positive.
  const std::int64_t start = std::clamp<std::int64_t>(memberIndex - size / 2, 0, n - size);
  return {g->members.begin() + start, g->members.begin() + start + size};
}

void CullSession::moveWithinGroup(std::int64_t delta) {
  const CullGroup* g = currentGroup();
  if (!g) return;
  // The inner max keeps the upper bound at 0 for an empty group; clamp needs its bounds in order.
  memberIndex = std::clamp<std::int64_t>(memberIndex + delta, 0,
                                         std::max<std::int64_t>(static_cast<std::int64_t>(g->members.size()) - 1, 0));
}

// Expects an index inside groups; the callers check it. If the suggested photo is not among the
// members, the cursor stays on the first one.
void CullSession::enter(std::int64_t index) {
  groupIndex = index;
  memberIndex = 0;
  if (!startsOnSuggestion) return;
  const CullGroup& g = groups[static_cast<std::size_t>(index)];
  const auto it = std::find(g.members.begin(), g.members.end(), g.suggestedBest);
  if (it != g.members.end()) memberIndex = it - g.members.begin();
}

bool CullSession::nextGroup() {
  if (groupIndex + 1 >= static_cast<std::int64_t>(groups.size())) return false;
  enter(groupIndex + 1);
  return true;
}

bool CullSession::previousGroup() {
  if (groupIndex <= 0) return false;
  enter(groupIndex - 1);
  return true;
}

void CullSession::goToGroup(std::int64_t index) {
  if (index >= 0 && index < static_cast<std::int64_t>(groups.size())) enter(index);
}

// The first match wins when a photo is in several groups. Without a match the cursor stays where
// it was.
void CullSession::jumpTo(ImageID photo) {
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const auto& members = groups[g].members;
    const auto it = std::find(members.begin(), members.end(), photo);
    if (it != members.end()) {
      groupIndex = static_cast<std::int64_t>(g);
      memberIndex = it - members.begin();
      return;
    }
  }
}

bool CullSession::markDecided(ImageID photo) {
  decided.insert(photo);
  // Marking a photo of another group does not move the cursor while the current group is open. If
  // the current group is already decided, any further mark moves on.
  if (currentGroup() && !isCurrentGroupDecided()) return false;
  return nextGroup();
}

std::optional<std::vector<ImageID>> CullSession::decideCurrentGroup() {
  const CullGroup* g = currentGroup();
  if (!g) return std::nullopt;
  std::vector<ImageID> members = g->members;
  decided.insert(members.begin(), members.end());
  nextGroup();
  return members;
}

std::optional<std::pair<ImageID, std::vector<ImageID>>> CullSession::keepCurrent() {
  // The shot is read before nextGroup moves the cursor. It is marked decided together with the
  // others, and a group of one returns an empty list of others.
  const auto kept = currentImageID();
  if (!kept) return std::nullopt;
  const std::vector<ImageID> members = currentGroup()->members;
  std::vector<ImageID> others;
  for (ImageID id : members) {
    if (id != *kept) others.push_back(id);
  }
  decided.insert(members.begin(), members.end());
  nextGroup();
  return std::make_pair(*kept, std::move(others));
}

void CullSession::replaceGroups(std::vector<CullGroup> newGroups) {
  // Must be read before the groups are replaced. If the photo is gone, the cursor keeps its group
  // position, limited to the last group, and starts at the first member: from group 1 to a single
  // new group gives group 0. The decided set is kept.
  const auto current = currentImageID();
  groups = std::move(newGroups);
  groupIndex = std::min(groupIndex, std::max<std::int64_t>(static_cast<std::int64_t>(groups.size()) - 1, 0));
  memberIndex = 0;
  if (current) jumpTo(*current);
}

}  // namespace zelto
