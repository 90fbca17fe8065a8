/*
 * Sorts the dated photos, cuts them into groups at long gaps, folds small groups into a neighbour
 * and then adds the undated photos to build the events. The groups hold pointers into the caller's
 * photo list, and a parallel list of anchors, kept in step with them, records which photos may set
 * an event's dates. Later edits work on finished events: mergeWithNext combines the stored values,
 * while split rebuilds both halves from the photos. Both edits end in renumbered, so ids match
 * positions again.
 */
#include "photo/event_detector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <unordered_map>

namespace zelto {
namespace {

using namespace std::chrono;

// Signed: positive when b is the later time, so callers pass the earlier one first.
double secondsBetween(TimePoint a, TimePoint b) {
  return duration<double>(b - a).count();
}

std::int64_t dayNumber(TimePoint t) {
  // Rounds down, also before 1970: one second before the epoch is day -1. Cutting towards zero
  // would give 0 and join it with the day after.
  return floor<days>(t).time_since_epoch().count();
}

using PhotoIndex = std::unordered_map<std::int64_t, const EventPhoto*>;

// The values point into photos, which must outlive the index and not be resized meanwhile. For a
// repeated id the first photo is kept.
PhotoIndex indexByID(const std::vector<EventPhoto>& photos) {
  PhotoIndex index;
  index.reserve(photos.size());
  for (const EventPhoto& p : photos) index.emplace(p.id, &p);
  return index;
}

DetectedEvent makeEvent(std::vector<std::int64_t> ids, bool inheritedUnknown,
                        const PhotoIndex& index) {
  DetectedEvent e;
  std::vector<const EventPhoto*> found;
  for (std::int64_t id : ids) {
    auto it = index.find(id);
    // An id without a photo stays in the event's list but adds neither bytes nor dates.
    if (it == index.end()) continue;
    e.bytes += it->second->bytes;
    found.push_back(it->second);
  }
  std::tie(e.start, e.end) = EventDetector::span(found);
  e.isUnknownDate = inheritedUnknown && !e.start;
  e.photoIDs = std::move(ids);
  return e;
}

}  // namespace

namespace EventDetector {

std::vector<DetectedEvent> detect(const std::vector<EventPhoto>& photos,
                                  const EventDetectionOptions& options) {
  if (photos.empty()) return {};
  std::vector<const EventPhoto*> dated;
  for (const EventPhoto& p : photos) {
    if (p.wallTime) dated.push_back(&p);
  }
  // Past this point there is at least one dated photo, which the first group and leadGroup below
  // rely on.
  if (dated.empty()) {
    DetectedEvent e;
    for (const EventPhoto& p : photos) {
      e.photoIDs.push_back(p.id);
      e.bytes += p.bytes;
    }
    e.isUnknownDate = true;
    return {e};
  }

  // Equal times are ordered by id, so the order of the input does not affect the groups.
  std::stable_sort(dated.begin(), dated.end(), [](const EventPhoto* a, const EventPhoto* b) {
    if (*a->wallTime != *b->wallTime) return *a->wallTime < *b->wallTime;
    return a->id < b->id;
  });

  std::vector<std::vector<const EventPhoto*>> groups{{dated.front()}};
  for (size_t i = 1; i < dated.size(); ++i) {
    TimePoint prev = *dated[i - 1]->wallTime, now = *dated[i]->wallTime;
    // Measured from the photo just before, not from the start of the group. With a three-hour
    // threshold, photos at 10:00, 12:00 and 14:00 stay together although they span four hours.
    double gap = secondsBetween(prev, now);
    bool opens = gap >= options.gapThreshold ||
                 (dayNumber(prev) != dayNumber(now) && gap >= options.midnightGap);
    if (opens) groups.emplace_back();
    groups.back().push_back(dated[i]);
  }

  // What dates each group: the photos of the groups in it that reach the
  // minimum, so a small group merged in never moves its start and end; a
  // group none of whose parts reaches it is dated by all its photos.
  std::vector<std::vector<const EventPhoto*>> anchors;
  anchors.reserve(groups.size());
  for (const auto& g : groups) {
    // Decided before any merging, so small groups that reach the minimum only together get no
    // anchors. With a minimum of 1 or less each group is its own anchor and nothing is merged.
    anchors.push_back(static_cast<std::int64_t>(g.size()) >= options.minimumPhotos ? g
                                                                                    : std::vector<const EventPhoto*>{});
  }

  // Merge groups below the minimum into the nearer neighbour.
  const double infinite = std::numeric_limits<double>::infinity();
  // Each pass removes one group or stops, so the loop ends.
  while (groups.size() >= 2) {
    size_t pick = groups.size();
    for (size_t g = 0; g < groups.size(); ++g) {
      auto n = static_cast<std::int64_t>(groups[g].size());
      // Picks the smallest group below the minimum. The strict comparison keeps the earliest of
      // equals: for sizes 1, 1, 3 and a minimum of 2 that is the first.
      if (n < options.minimumPhotos &&
          (pick == groups.size() || groups[g].size() < groups[pick].size())) {
        pick = g;
      }
    }
    if (pick == groups.size()) break;
    auto& group = groups[pick];
    // A missing neighbour counts as infinitely far. With two or more groups one distance is
    // finite, so the choice below stays inside the list; for the first group it is the next one.
    double toPrev =
        pick == 0 ? infinite
                  : secondsBetween(*groups[pick - 1].back()->wallTime, *group.front()->wallTime);
    double toNext = pick + 1 == groups.size() ? infinite
                                              : secondsBetween(*group.back()->wallTime,
                                                               *groups[pick + 1].front()->wallTime);
    const size_t into = toPrev <= toNext ? pick - 1 : pick + 1;
    auto& target = groups[into];
    // Adding at the end that faces the picked group keeps the target in time order, so front() and
    // back() remain its earliest and latest photo for the next distances.
    target.insert(into < pick ? target.end() : target.begin(), group.begin(), group.end());
    anchors[into].insert(anchors[into].end(), anchors[pick].begin(), anchors[pick].end());
    // Both lists lose the same position, or anchors would belong to the wrong groups. The
    // references taken above are not valid after this.
    groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(pick));
    anchors.erase(anchors.begin() + static_cast<std::ptrdiff_t>(pick));
  }

  std::unordered_map<std::int64_t, size_t> groupOf;
  groupOf.reserve(dated.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    for (const EventPhoto* p : groups[g]) groupOf.emplace(p->id, g);
  }

  // Undated photos follow the dated photo listed before them.
  std::vector<std::int64_t> leading;
  std::vector<std::vector<std::int64_t>> trailing(groups.size());
  std::optional<size_t> lastGroup, leadGroup;
  // Walks the input order, not the sorted order, since an undated photo has nothing but its place
  // in the list to go by.
  for (const EventPhoto& p : photos) {
    if (p.wallTime) {
      lastGroup = groupOf.at(p.id);
      if (!leadGroup) leadGroup = lastGroup;
    } else if (lastGroup) {
      trailing[*lastGroup].push_back(p.id);
    } else {
      leading.push_back(p.id);
    }
  }

  PhotoIndex index = indexByID(photos);
  std::vector<DetectedEvent> events;
  events.reserve(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    DetectedEvent e;
    e.id = static_cast<std::int64_t>(g);
    // Order within an event: undated photos from before the first dated one, the dated ones by
    // time, then the undated ones that followed them.
    if (g == *leadGroup) e.photoIDs = leading;
    for (const EventPhoto* p : groups[g]) e.photoIDs.push_back(p->id);
    e.photoIDs.insert(e.photoIDs.end(), trailing[g].begin(), trailing[g].end());
    std::tie(e.start, e.end) = span(anchors[g].empty() ? groups[g] : anchors[g]);
    for (std::int64_t id : e.photoIDs) e.bytes += index.at(id)->bytes;
    events.push_back(std::move(e));
  }
  return events;
}

std::vector<DetectedEvent> mergeWithNext(std::vector<DetectedEvent> events, std::int64_t index) {
  if (index < 0 || index + 1 >= static_cast<std::int64_t>(events.size())) return events;
  auto i = static_cast<size_t>(index);
  DetectedEvent& a = events[i];
  DetectedEvent& b = events[i + 1];
  a.photoIDs.insert(a.photoIDs.end(), b.photoIDs.begin(), b.photoIDs.end());
  // An event without dates takes those of the other one.
  if (b.start && (!a.start || *b.start < *a.start)) a.start = b.start;
  if (b.end && (!a.end || *b.end > *a.end)) a.end = b.end;
  a.bytes += b.bytes;
  a.isUnknownDate = a.isUnknownDate && b.isUnknownDate;
  events.erase(events.begin() + static_cast<std::ptrdiff_t>(i + 1));
  return renumbered(std::move(events));
}

std::vector<DetectedEvent> split(std::vector<DetectedEvent> events, std::int64_t index,
                                 std::int64_t photoID, const std::vector<EventPhoto>& photos) {
  if (index < 0 || index >= static_cast<std::int64_t>(events.size())) return events;
  auto i = static_cast<size_t>(index);
  const auto& ids = events[i].photoIDs;
  auto at = std::find(ids.begin(), ids.end(), photoID);
  // A split at the first photo would leave the first half empty.
  if (at == ids.end() || at == ids.begin()) return events;
  PhotoIndex byID = indexByID(photos);
  bool unknown = events[i].isUnknownDate;
  // Both halves are built before events[i] is overwritten, because ids and at refer to its list.
  DetectedEvent first = makeEvent({ids.begin(), at}, unknown, byID);
  DetectedEvent second = makeEvent({at, ids.end()}, unknown, byID);
  events[i] = std::move(first);
  events.insert(events.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(second));
  return renumbered(std::move(events));
}

std::pair<std::optional<TimePoint>, std::optional<TimePoint>> span(const std::vector<const EventPhoto*>& photos) {
  // Has to be known for the whole list first, as one capture time rules out file times listed
  // before it too. An empty list gives no dates.
  const bool anyCaptured = std::any_of(photos.begin(), photos.end(), [](const EventPhoto* p) {
    return p->wallTime && !p->timeFromFile;
  });
  std::optional<TimePoint> start, end;
  for (const EventPhoto* p : photos) {
    if (!p->wallTime || (anyCaptured && p->timeFromFile)) continue;
    if (!start || *p->wallTime < *start) start = p->wallTime;
    if (!end || *p->wallTime > *end) end = p->wallTime;
  }
  return {start, end};
}

std::vector<DetectedEvent> renumbered(std::vector<DetectedEvent> events) {
  for (size_t i = 0; i < events.size(); ++i) events[i].id = static_cast<std::int64_t>(i);
  return events;
}

}  // namespace EventDetector

}  // namespace zelto
