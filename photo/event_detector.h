// photo/event_detector.h: splitting a card's photos into shoot events.
//
// Photos are split where the capture times leave a gap of at least
// `gapThreshold`, or a gap of at least `midnightGap` that crosses a
// calendar day. Events with fewer dated photos than `minimumPhotos` are
// then merged into the nearer neighbour (ties go to the earlier one) while
// more than one event is left. Photos without a wall time ride along with
// the dated photo listed just before them in the input, or, when listed
// before any dated photo, go to the front of the event that holds the
// first dated photo of the input.
//
// An event's start and end come from its own group: a small group merged
// into it never moves them. An event made only of groups too small to stand
// alone is dated by all its photos. Wall times taken from a file's
// modification time (no capture time) count only when the event has no
// capture time.
//
// Wall times are points in time whose UTC fields are the camera's clock
// reading, so a calendar day is floor(seconds since 1970 / 86400) and days
// change at the shot's local midnight whatever zone this machine is in.
//
// Every function is pure and thread-safe. Detection sorts once and looks
// photos up through hash maps keyed by id, so it is O(n log n) apart from
// the small-event merging, which rescans the events after each merge.
//
// Example:
//   auto events = EventDetector::detect(photos, {6 * 3600.0, 7200.0, 3});
//   events = EventDetector::mergeWithNext(events, 0);
//   events = EventDetector::split(events, 1, photoID, photos);
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/core/dates.h"

namespace zelto {

struct EventPhoto {
  std::int64_t id = 0;                // unique within one call
  std::optional<TimePoint> wallTime;  // camera clock reading as UTC fields; absent if unknown
  std::int64_t bytes = 0;             // all of the photo's files
  bool timeFromFile = false;          // wallTime is the file's modification time
  bool operator==(const EventPhoto&) const = default;
};

struct EventDetectionOptions {
  double gapThreshold = 0;         // seconds; a gap this long always splits
  double midnightGap = 0;          // seconds; a gap this long splits across a day change
  std::int64_t minimumPhotos = 1;  // smaller events merge into a neighbour
  bool operator==(const EventDetectionOptions&) const = default;
};

struct DetectedEvent {
  std::int64_t id = 0;                 // position in the list, from 0
  std::vector<std::int64_t> photoIDs;  // in event order
  std::optional<TimePoint> start;      // earliest dated photo; absent without one
  std::optional<TimePoint> end;        // latest dated photo
  std::int64_t bytes = 0;              // all of the event's photos, undated included
  bool isUnknownDate = false;          // the one event of a card without any dates

  std::int64_t photoCount() const { return static_cast<std::int64_t>(photoIDs.size()); }
  bool operator==(const DetectedEvent&) const = default;
};

namespace EventDetector {

/// The events of `photos` (any order), chronological, ids 0, 1, 2, ...
/// Empty for no photos; one `isUnknownDate` event when no photo is dated.
std::vector<DetectedEvent> detect(const std::vector<EventPhoto>& photos,
                                  const EventDetectionOptions& options);

/// Events `index` and `index + 1` joined (photos of the first, then of the
/// second; earlier start, later end, summed bytes), renumbered. Unchanged
/// when `index` has no following event.
std::vector<DetectedEvent> mergeWithNext(std::vector<DetectedEvent> events, std::int64_t index);

/// Event `index` split before the first occurrence of `photoID`, both
/// halves recomputed from `photos` and keeping its `isUnknownDate` only
/// while they have no dated photo; renumbered. Unchanged when the index is
/// outside the list or the photo is absent from the event or first in it.
std::vector<DetectedEvent> split(std::vector<DetectedEvent> events, std::int64_t index,
                                 std::int64_t photoID, const std::vector<EventPhoto>& photos);

/// The earliest and latest wall time of `photos`, capture times before
/// file times: file times count only when no photo has a capture time.
/// Both absent when no photo has a wall time.
std::pair<std::optional<TimePoint>, std::optional<TimePoint>> span(const std::vector<const EventPhoto*>& photos);

/// `events` with each `id` set to its position.
std::vector<DetectedEvent> renumbered(std::vector<DetectedEvent> events);

}  // namespace EventDetector

}  // namespace zelto
