/*
 * Checks the draft functions on small hand-made events and plans, mostly as tables of input and
 * expected result. Events are built directly with `eventOf` and plan items with `item`, so no card
 * is scanned; only the suggestion test writes folders, in a temporary directory. Merging,
 * splitting and progress are tested with values that differ from the defaults, so that a lost name
 * or flag would show.
 */
#include "app/ingest/card_drafts.h"

#include <gtest/gtest.h>

#include "photo/event_info.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

DetectedEvent eventOf(std::int64_t id, std::vector<std::int64_t> photos) {
  DetectedEvent e;
  e.id = id;
  e.photoIDs = std::move(photos);
  return e;
}

// Ids equal their positions, so the expected samples can be read as positions in the event.
std::vector<std::int64_t> range(std::int64_t n) {
  std::vector<std::int64_t> v;
  for (std::int64_t i = 0; i < n; ++i) v.push_back(i);
  return v;
}

// Covers the edges of the limit of ten: no photo, one, exactly ten, and eleven, where rounding
// down leaves out position 9.
TEST(CardDrafts, SamplesSpreadOverTheEvent) {
  struct Case {
    std::int64_t photos;
    std::vector<std::int64_t> samples;
  } cases[] = {
      {0, {}},
      {1, {0}},
      {10, range(10)},
      {11, {0, 1, 2, 3, 4, 5, 6, 7, 8, 10}},
      {100, {0, 11, 22, 33, 44, 55, 66, 77, 88, 99}},
  };
  for (const Case& c : cases) EXPECT_EQ(sampleIDs(eventOf(0, range(c.photos))), c.samples) << c.photos;
}

TEST(CardDrafts, MergingKeepsTheFirstNameAndAnyInclusion) {
  struct Case {
    std::string first, second;
    bool firstIncluded, secondIncluded;
    std::string name;
    bool included;
  } cases[] = {
      {"", "Beach", true, true, "Beach", true},
      {"Party", "Beach", true, true, "Party", true},
      {"", "", false, true, "", true},
      {"", "", false, false, "", false},
  };
  for (const Case& c : cases) {
    auto drafts = draftsFor({eventOf(0, {1, 2}), eventOf(1, {3}), eventOf(2, {4})});
    drafts[0].name = c.first;
    drafts[0].included = c.firstIncluded;
    drafts[1].name = c.second;
    drafts[1].included = c.secondIncluded;
    // A third draft shows that names behind the merged pair move along with their events.
    drafts[2].name = "Later";
    auto merged = mergedWithNext(drafts, 0);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].name, c.name);
    EXPECT_EQ(merged[0].included, c.included);
    EXPECT_EQ(merged[0].event.photoIDs, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(merged[1].name, "Later");  // moved up one place
    // The event had id 2 before; ids are renumbered by position after a merge.
    EXPECT_EQ(merged[1].event.id, 1);
  }
  auto drafts = draftsFor({eventOf(0, {1}), eventOf(1, {2})});
  EXPECT_EQ(mergedWithNext(drafts, 1), drafts);  // the last draft has no next
  EXPECT_EQ(mergedWithNext(drafts, 7), drafts);
}

TEST(CardDrafts, SplittingAtALaterPhotoInsertsAnUnnamedDraft) {
  std::vector<EventPhoto> photos = {{1, {}, 10}, {2, {}, 10}, {3, {}, 10}};
  auto drafts = draftsFor({eventOf(0, {1, 2, 3})});
  drafts[0].name = "Trip";
  // Not the default, so the flag found on the new draft must have been copied from this one.
  drafts[0].included = false;
  EXPECT_FALSE(splitAt(drafts, 0, 1, photos));   // its first photo
  EXPECT_FALSE(splitAt(drafts, 0, 99, photos));  // not in it
  auto split = splitAt(drafts, 0, 3, photos);
  ASSERT_TRUE(split);
  ASSERT_EQ(split->size(), 2u);
  EXPECT_EQ((*split)[0].name, "Trip");
  EXPECT_EQ((*split)[1].name, "");
  EXPECT_FALSE((*split)[1].included);
  EXPECT_EQ((*split)[1].event.photoIDs, (std::vector<std::int64_t>{3}));
}

// Each companion adds one byte, which makes its share visible in the totals.
IngestItem item(std::int64_t id, std::int64_t bytes, std::optional<IngestSkipReason::Kind> skip = {},
                std::vector<IngestFile::Kind> companions = {}) {
  IngestItem i;
  i.id = id;
  i.primary.size = bytes;
  for (auto k : companions) i.companions.push_back({.size = 1, .kind = k});
  if (skip) i.skipReason = IngestSkipReason{*skip, {}};
  return i;
}

TEST(CardDrafts, SummaryCountsWhatWillBeCopied) {
  using K = IngestSkipReason::Kind;
  IngestPlan plan;
  plan.items = {item(1, 100, {}, {IngestFile::Kind::image, IngestFile::Kind::video}),
                item(2, 100, K::duplicateInCatalog),
                item(3, 100, K::duplicateInSource),
                item(4, 100, K::duplicateInDestination),
                item(5, 100, K::destinationExists),
                item(6, 100, K::nameCollisionInPlan, {IngestFile::Kind::video})};
  plan.items.push_back(item(7, 100));
  plan.items.back().problem = "unreadable";
  // Bytes are 102 for item 1, 101 for item 6 and 100 for each of the other five, 703 in all. Items
  // 1, 5 and 6 are to be copied, 102 + 100 + 101 = 303: an existing destination or a name
  // collision does not stop a copy from being counted. Item 7 has a problem and counts only as a
  // photo.
  EXPECT_EQ(summarize(plan), (CardSummary{7, 1, 2, 703, 1, 3, 303}));
  EXPECT_EQ(duplicatesOnCard(plan), 1);
  std::map<std::int64_t, IngestItem> byID;
  for (const auto& i : plan.items) byID[i.id] = i;
  // Of these, 7 has a problem, 2 is in the catalog and 42 is not in the plan, which leaves 1.
  EXPECT_EQ(importableIDs({7, 1, 2, 42}, byID), (std::vector<std::int64_t>{1}));
}

TEST(CardDrafts, OverallFractionWeighsJobsByBytes) {
  std::vector<PlannedJob> jobs = {{.id = 0, .bytes = 300}, {.id = 1, .bytes = 0}, {.id = 2, .bytes = 100}};
  EXPECT_EQ(overallFraction({}, {}, {}), 0);
  std::map<std::int64_t, IngestProgress> progress;
  progress[0].fractionCompleted = 0.5;
  progress[2].fractionCompleted = 0.2;  // finished: counts fully
  std::map<std::int64_t, EventJobResult> results;
  // A default result is enough, since its presence alone marks the job as finished.
  results[2] = {};
  // The job of 0 bytes weighs 1, hence 401. Half of 300 is 150, the job without progress adds
  // nothing, and the finished one adds its full 100 despite the 0.2 above.
  EXPECT_DOUBLE_EQ(overallFraction(jobs, progress, results), (150.0 + 0 + 100) / 401);
}

// Later names end up in front, and a repeat replaces the earlier spelling. Blank names are
// ignored, a line break at the end is kept, and 13 remembered names are cut to 12 even when none
// is given.
TEST(CardDrafts, RememberedNamesPutTheNewestFirst) {
  struct Case {
    std::vector<std::string> recent, given, result;
  } cases[] = {
      {{"x", "b"}, {"a", "b", "c"}, {"c", "b", "a", "x"}},
      {{}, {"  Japan  ", "japan"}, {"japan"}},
      {{"japan"}, {"JAPAN"}, {"JAPAN"}},
      {{"cafe"}, {"Café"}, {"Café", "cafe"}},
      {{"a"}, {" \t", ""}, {"a"}},
      {{}, {"Night\n"}, {"Night\n"}},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"}, {},
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
  };
  for (const Case& c : cases) EXPECT_EQ(rememberedNames(c.recent, c.given), c.result);
}

TEST(CardDrafts, TwoEventsNeverShareAFolder) {
  using P = std::vector<std::filesystem::path>;
  EXPECT_EQ(distinctFolders({"/r/a", "/r/b"}), (P{"/r/a", "/r/b"}));
  EXPECT_EQ(distinctFolders({"/r/a", "/r/a", "/r/a"}), (P{"/r/a", "/r/a 2", "/r/a 3"}));
  // The last folder keeps its own name although it comes after the repeat, so the repeat has to
  // skip 2.
  EXPECT_EQ(distinctFolders({"/r/a", "/r/a", "/r/a 2"}), (P{"/r/a", "/r/a 3", "/r/a 2"}));
}

TEST(CardDrafts, SuggestionsAddEarlierEventFoldersNewestFirst) {
  TempDir root;
  // One name repeats a recent one in another case and one is empty, so only "Harbour" is left to
  // add.
  for (auto [folder, name] : {std::pair{"2026-01-01 - a", "wedding"}, {"2026-02-01 - b", "Harbour"}, {"2026-03-01", ""}}) {
    std::filesystem::create_directories(root.path() / folder);
    EventInfo(name).write(root.path() / folder);
  }
  EXPECT_EQ(suggestNames(root.path(), {"Wedding", "Trip"}), (std::vector<std::string>{"Wedding", "Trip", "Harbour"}));
  // The limit also applies when the recent names alone exceed it.
  std::vector<std::string> many;
  for (int i = 0; i < 14; ++i) many.push_back("n" + std::to_string(i));
  EXPECT_EQ(suggestNames(root.path(), many).size(), 12u);
}

}  // namespace
}  // namespace zelto
