/*
 * Feeds small hand-made photo lists to the detector and to the merge and split edits, then
 * compares ids, dates and byte sums. The tables hold one situation per row, and idsOf reduces
 * events to their id lists so that grouping and order are checked in one comparison. Options are
 * given in the order gap threshold, midnight gap, minimum count, with both gaps in seconds.
 */
#include "photo/event_detector.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

TimePoint at(const char* iso) {
  // The result is used without a check, so the text must be a date that parseISO8601 accepts.
  return *parseISO8601(iso);
}
EventPhoto dated(std::int64_t id, const char* iso, std::int64_t bytes = 1) {
  // The last member keeps its default, so these count as capture times; tests that need a file
  // time set the flag afterwards.
  return {id, at(iso), bytes};
}
EventPhoto undated(std::int64_t id, std::int64_t bytes = 1) {
  return {id, std::nullopt, bytes};
}

using IDs = std::vector<std::vector<std::int64_t>>;
IDs idsOf(const std::vector<DetectedEvent>& events) {
  IDs out;
  for (const auto& e : events) out.push_back(e.photoIDs);
  return out;
}

// With a minimum of 1 no group is too small, so tests using these options see the splitting
// without any merging.
const EventDetectionOptions kThreeHours{3 * 3600.0, 7200.0, 1};

TEST(EventDetector, EmptyAndUndatedCards) {
  EXPECT_TRUE(EventDetector::detect({}, kThreeHours).empty());
  auto events = EventDetector::detect({undated(5, 10), undated(2, 20)}, kThreeHours);
  ASSERT_EQ(events.size(), 1u);
  // The ids keep the input order 5, 2 and are not sorted, and the bytes add up to 10 + 20 = 30.
  EXPECT_EQ(events[0], (DetectedEvent{0, {5, 2}, std::nullopt, std::nullopt, 30, true}));
}

TEST(EventDetector, SplitsByGapsAndDayChanges) {
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    bool split;
  };
  // Both limits are inclusive. The rows with 2h15 differ only in the change of day: the gap is
  // below three hours, so it splits across midnight, where two hours are enough, and not within
  // one day.
  const Case cases[] = {
      {"exactly the threshold", "2026-10-10T10:00:00Z", "2026-10-10T13:00:00Z", true},
      {"a second less", "2026-10-10T10:00:00Z", "2026-10-10T12:59:59Z", false},
      {"same day, 2h15", "2026-10-10T10:00:00Z", "2026-10-10T12:15:00Z", false},
      {"across midnight, 2h15", "2026-10-10T23:30:00Z", "2026-10-11T01:45:00Z", true},
      {"across midnight, 1h45", "2026-10-10T23:30:00Z", "2026-10-11T01:15:00Z", false},
      {"across midnight, exactly 2h", "2026-10-10T23:30:00Z", "2026-10-11T01:30:00Z", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto events = EventDetector::detect({dated(1, c.a), dated(2, c.b)}, kThreeHours);
    EXPECT_EQ(events.size(), c.split ? 2u : 1u);
  }
  // Photos 3, 7 and 1 share a time and are listed out of order, after the latest one, so the
  // result shows the sorting by time and then by id.
  auto events =
      EventDetector::detect({dated(9, "2026-10-10T12:00:00Z"), dated(3, "2026-10-10T10:00:00Z"),
                             dated(7, "2026-10-10T10:00:00Z"), dated(1, "2026-10-10T10:00:00Z")},
                            kThreeHours);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].photoIDs, (std::vector<std::int64_t>{1, 3, 7, 9}));  // ties by id
  EXPECT_EQ(events[0].start, at("2026-10-10T10:00:00Z"));
  EXPECT_EQ(events[0].end, at("2026-10-10T12:00:00Z"));
  EXPECT_FALSE(events[0].isUnknownDate);
}

TEST(EventDetector, MergesSmallEventsIntoTheNearerNeighbour) {
  // One hour splits, and a group of one photo is too small. The midnight gap is longer than the
  // normal one and so adds no splits here.
  EventDetectionOptions opts{3600.0, 7200.0, 2};
  struct Case {
    const char* name;
    std::vector<EventPhoto> photos;
    IDs expected;
  };
  // Distances run between the photos that face each other. In the second row photo 3 is 2h59 from
  // photo 2 at 08:01 and 1h from photo 4 at 12:00, so it moves forward. In the fifth row photo 1
  // joins photo 2, and the pair then meets the minimum and stays apart from the three that follow.
  // In the last row photo 1 is merged although an undated photo follows it, since groups are
  // counted before undated photos are added.
  const Case cases[] = {
      {"equal gaps go to the earlier neighbour",
       {dated(1, "2026-01-01T08:00:00Z"), dated(2, "2026-01-01T08:01:00Z"),
        dated(3, "2026-01-01T10:00:00Z"), dated(4, "2026-01-01T12:00:00Z"),
        dated(5, "2026-01-01T12:01:00Z")},
       {{1, 2, 3}, {4, 5}}},
      {"nearer next neighbour",
       {dated(1, "2026-01-01T08:00:00Z"), dated(2, "2026-01-01T08:01:00Z"),
        dated(3, "2026-01-01T11:00:00Z"), dated(4, "2026-01-01T12:00:00Z"),
        dated(5, "2026-01-01T12:01:00Z")},
       {{1, 2}, {3, 4, 5}}},
      {"small first joins the second",
       {dated(1, "2026-01-01T06:00:00Z"), dated(2, "2026-01-01T08:00:00Z"),
        dated(3, "2026-01-01T08:01:00Z")},
       {{1, 2, 3}}},
      {"small last joins the one before",
       {dated(1, "2026-01-01T08:00:00Z"), dated(2, "2026-01-01T08:01:00Z"),
        dated(3, "2026-01-01T18:00:00Z")},
       {{1, 2, 3}}},
      {"of two equal small ones the earlier merges first",
       {dated(1, "2026-01-01T08:00:00Z"), dated(2, "2026-01-01T10:00:00Z"),
        dated(3, "2026-01-01T12:00:00Z"), dated(4, "2026-01-01T12:01:00Z"),
        dated(5, "2026-01-01T12:02:00Z")},
       {{1, 2}, {3, 4, 5}}},
      {"a single small group stays", {dated(1, "2026-01-01T08:00:00Z")}, {{1}}},
      {"undated photos do not count",
       {dated(1, "2026-01-01T08:00:00Z"), undated(2), dated(3, "2026-01-01T18:00:00Z"),
        dated(4, "2026-01-01T18:01:00Z")},
       {{1, 3, 4, 2}}},  // 2 trails the group of 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(idsOf(EventDetector::detect(c.photos, opts)), c.expected);
  }
  // No group has fewer than 0 photos, so two single ones stay separate.
  EventDetectionOptions none{3600.0, 7200.0, 0};
  EXPECT_EQ(EventDetector::detect(
                {dated(1, "2026-01-01T08:00:00Z"), dated(2, "2026-01-01T18:00:00Z")}, none)
                .size(),
            2u);
}

// A lone photo dated decades off joins the shoot beside it, but the shoot
// keeps its own dates: the event is dated, named and filed by its group.
// File times (no capture time) never widen an event that has capture times.
TEST(EventDetector, AnEventIsDatedByItsOwnGroup) {
  EventDetectionOptions opts{3600.0, 7200.0, 3};
  EventPhoto fileDated = dated(5, "2026-06-20T10:00:00Z");
  fileDated.timeFromFile = true;
  // The groups are {1}, {2, 3, 4} and {5}. The two single photos fall below the minimum of 3 and
  // join the middle group, which alone reached it and therefore gives the start and end.
  auto events = EventDetector::detect({dated(1, "1997-04-23T12:00:00Z"), dated(2, "2024-06-14T14:30:00Z"),
                                       dated(3, "2024-06-14T14:31:00Z"), dated(4, "2024-06-14T14:34:40Z"),
                                       fileDated},
                                      opts);
  ASSERT_EQ(idsOf(events), (IDs{{1, 2, 3, 4, 5}}));
  EXPECT_EQ(events[0].start, at("2024-06-14T14:30:00Z"));
  EXPECT_EQ(events[0].end, at("2024-06-14T14:34:40Z"));
  // Only file times: they date the event.
  EventPhoto a = dated(1, "2026-01-01T08:00:00Z"), b = dated(2, "2026-01-01T08:05:00Z");
  // With no capture time present, file times are allowed to count. The pair is below the minimum
  // but has no neighbour to join, so it stays and is dated by all its photos.
  a.timeFromFile = b.timeFromFile = true;
  events = EventDetector::detect({a, b}, opts);
  EXPECT_EQ(events[0].start, at("2026-01-01T08:00:00Z"));
  EXPECT_EQ(events[0].end, at("2026-01-01T08:05:00Z"));
  // A split recomputes both halves the same way.
  const std::vector<EventPhoto> shoot = {dated(1, "2024-06-14T14:30:00Z"), fileDated, dated(3, "2024-06-14T14:40:00Z")};
  // The event is given without dates on purpose, as split takes them from the photo list. The
  // second half is {5, 3}: photo 5 has a file time from 2026 and photo 3 a capture time, so start
  // and end are both 14:40.
  events = EventDetector::split({DetectedEvent{0, {1, 5, 3}}}, 0, 5, shoot);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].end, at("2024-06-14T14:40:00Z"));
  EXPECT_EQ(events[1].start, at("2024-06-14T14:40:00Z"));
}

// Whether the groups of an event reach the minimum decides what dates it:
// those that do, else all of its photos.
TEST(EventDetector, AnEventOfSmallGroupsIsDatedByAllItsPhotos) {
  struct Case {
    const char* name;
    std::vector<EventPhoto> photos;
    const char* start;
    const char* end;
  };
  // In the first two rows the merged event holds three photos and so reaches the minimum, but no
  // group did before merging, hence all photos date it. In the third row photo 1 joins photo 2,
  // the pair is still too small and joins the shoot, and the shoot alone sets the dates.
  const Case cases[] = {
      {"three days, one photo each",
       {dated(1, "2024-07-14T12:00:00Z"), dated(2, "2024-07-15T12:00:00Z"), dated(3, "2024-07-16T12:00:00Z")},
       "2024-07-14T12:00:00Z", "2024-07-16T12:00:00Z"},
      {"two small groups, one merged into the other",
       {dated(1, "2024-07-14T09:00:00Z"), dated(2, "2024-07-14T09:05:00Z"), dated(3, "2024-07-16T18:00:00Z")},
       "2024-07-14T09:00:00Z", "2024-07-16T18:00:00Z"},
      {"two strays that meet first, then a shoot",
       {dated(1, "2024-07-10T08:00:00Z"), dated(2, "2024-07-12T08:00:00Z"), dated(3, "2024-07-14T10:00:00Z"),
        dated(4, "2024-07-14T10:01:00Z"), dated(5, "2024-07-14T10:02:00Z")},
       "2024-07-14T10:00:00Z", "2024-07-14T10:02:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto events = EventDetector::detect(c.photos, {3600.0, 7200.0, 3});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].start, at(c.start));
    EXPECT_EQ(events[0].end, at(c.end));
  }
}

TEST(EventDetector, PlacesUndatedPhotos) {
  // 1 is listed first but undated; the first dated photo in input order (4)
  // falls into the second event, so 1 leads that event. 6 follows 2.
  std::vector<EventPhoto> photos = {undated(1, 100), dated(4, "2026-01-02T09:00:00Z", 10),
                                    dated(2, "2026-01-01T09:00:00Z", 10), undated(6, 1000),
                                    dated(3, "2026-01-01T09:05:00Z", 10)};
  auto events = EventDetector::detect(photos, kThreeHours);
  // Event 0 sums to 10 + 10 + 1000 bytes and event 1 to 100 + 10, so undated photos count towards
  // the size of the event they join.
  EXPECT_EQ(idsOf(events), (IDs{{2, 3, 6}, {1, 4}}));
  EXPECT_EQ(events[0].bytes, 1020);
  EXPECT_EQ(events[1].bytes, 110);
  EXPECT_EQ(events[1].id, 1);
}

TEST(EventDetector, MergeAndSplitEdits) {
  std::vector<EventPhoto> photos = {dated(1, "2026-01-01T08:00:00Z", 1),
                                    dated(2, "2026-01-01T08:10:00Z", 2), undated(3, 4),
                                    dated(4, "2026-01-01T20:00:00Z", 8)};
  auto events = EventDetector::detect(photos, kThreeHours);
  // Photo 3 has no time and follows photo 2 in the list, so it closes the first event.
  ASSERT_EQ(idsOf(events), (IDs{{1, 2, 3}, {4}}));

  // Index 1 is the last event and has none after it; like -1, it returns the list unchanged.
  EXPECT_EQ(EventDetector::mergeWithNext(events, 1), events);
  EXPECT_EQ(EventDetector::mergeWithNext(events, -1), events);
  auto merged = EventDetector::mergeWithNext(events, 0);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(
      merged[0],
      (DetectedEvent{
          0, {1, 2, 3, 4}, at("2026-01-01T08:00:00Z"), at("2026-01-01T20:00:00Z"), 15, false}));

  EXPECT_EQ(EventDetector::split(events, 0, 1, photos), events);  // first photo
  EXPECT_EQ(EventDetector::split(events, 0, 4, photos), events);  // not in the event
  EXPECT_EQ(EventDetector::split(events, 2, 1, photos), events);  // no such event
  auto split = EventDetector::split(events, 0, 3, photos);
  ASSERT_EQ(idsOf(split), (IDs{{1, 2}, {3}, {4}}));
  // The half with photo 3 has no dates, yet it is not marked as unknown, because the event it came
  // from was not.
  EXPECT_EQ(split[1], (DetectedEvent{1, {3}, std::nullopt, std::nullopt, 4, false}));
  EXPECT_EQ(split[2].id, 2);

  std::vector<EventPhoto> blind = {undated(1), undated(2)};
  // Here the event was marked as unknown and neither half gains a date, so both keep the mark.
  auto halves = EventDetector::split(EventDetector::detect(blind, kThreeHours), 0, 2, blind);
  ASSERT_EQ(halves.size(), 2u);
  EXPECT_TRUE(halves[0].isUnknownDate && halves[1].isUnknownDate);
}

}  // namespace
}  // namespace zelto
