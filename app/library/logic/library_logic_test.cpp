// Tables of cases for the library logic that needs no Qt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/library/logic/day_groups.h"
#include "app/library/logic/photo_list_query.h"
#include "app/library/logic/prefetch_windows.h"
#include "app/library/logic/selection_moves.h"
#include "app/library/logic/silent_volume.h"
#include "tests/support/scoped_env.h"

namespace zelto {
namespace {

std::vector<ImageID> idsUpTo(int n) {
  std::vector<ImageID> ids;
  for (int i = 1; i <= n; ++i) ids.push_back(ImageID{i});
  return ids;
}

TEST(SelectionMoves, RowTargetsAcrossDayGroups) {
  // Groups of 10, 3 and 8 photos in a grid of 6 columns.
  const std::vector<DayGroup> groups{{0, 10, 20240501}, {10, 3, 20240502}, {13, 8, 20240503}};
  struct Case {
    std::int64_t from;
    int direction;
    std::int64_t to;
  } cases[] = {
      {3, -1, 3},    // top row of the first group stays
      {7, -1, 1},    // second row to the first
      {8, +1, 12},   // last row of a group, column 2: next group's first row, shorter row → its last photo
      {6, +1, 10},   // column 0 of the last row → the next group's first photo
      {11, -1, 7},   // first row of group 2, column 1 → previous group's last row, column 1
      {12, +1, 15},  // last row of group 2, column 2 → group 3 column 2
      {14, +1, 20},  // row 0 of group 3 (8 photos) down → min(20, 14 + 6)
      {20, +1, 20},  // last row of the last group stays
      {2, +1, 8},    // first group, row 0 → row 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(groupedRowTarget(c.from, c.direction, 6, groups), c.to) << c.from << " " << c.direction;
  }
  EXPECT_EQ(groupHolding(groups, 21), std::nullopt);
  EXPECT_EQ(groupedRowTarget(25, 1, 6, groups), std::nullopt);
}

TEST(SelectionMoves, FlatStepsRangesAndTargets) {
  EXPECT_EQ(clampedStep(100, 3, -6), 0);  // cursor on 3 moving up in 6 columns
  EXPECT_EQ(clampedStep(100, 97, 6), 99);
  EXPECT_EQ(clampedStep(1, 0, 1), 0);
  const auto ids = idsUpTo(10);
  EXPECT_EQ(rangeBetween(ids, 7, 4), (std::vector<ImageID>{ImageID{5}, ImageID{6}, ImageID{7}, ImageID{8}}));
  EXPECT_EQ(targetsOf({ImageID{2}}, ImageID{5}), std::vector<ImageID>{ImageID{5}});
  EXPECT_TRUE(targetsOf({ImageID{2}}, std::nullopt).empty());
  EXPECT_EQ(targetsOf({ImageID{2}, ImageID{3}}, ImageID{5}).size(), 2u);
}

TEST(DayGroups, KeysBucketsAndGroups) {
  ScopedEnv tz("TZ", "Europe/Berlin");  // UTC+2 in May: midnight is 22:00 UTC
  tzset();
  const double beforeMidnight = 1'715'810'400 - 300;  // 21:55 UTC = 23:55 local, 15 May
  const double afterMidnight = 1'715'810'400 + 400;   // 00:06 local, 16 May
  const auto ids = idsUpTo(4);
  auto keys = dayKeys(ids, {{ImageID{1}, beforeMidnight}, {ImageID{2}, beforeMidnight + 60},
                            {ImageID{3}, afterMidnight}});
  EXPECT_EQ(keys[ImageID{1}], 20240515);
  EXPECT_EQ(keys[ImageID{2}], 20240515);
  EXPECT_EQ(keys[ImageID{3}], 20240516);
  EXPECT_EQ(keys[ImageID{4}], 0);
  auto groups = buildDayGroups(ids, keys);
  ASSERT_TRUE(groups);
  EXPECT_EQ(*groups, (std::vector<DayGroup>{{0, 2, 20240515}, {2, 1, 20240516}, {3, 1, std::nullopt}}));
  // A photo without a key yet: the days are incomplete.
  keys.erase(ImageID{4});
  EXPECT_FALSE(buildDayGroups(ids, keys));
  // One day that is not adjacent forms two groups.
  auto split = buildDayGroups({ImageID{1}, ImageID{3}, ImageID{2}}, {{ImageID{1}, 5}, {ImageID{2}, 5}, {ImageID{3}, 6}});
  EXPECT_EQ(split->size(), 3u);
  EXPECT_EQ(dayParts(20240431), std::nullopt);
  EXPECT_EQ(dayParts(std::nullopt), std::nullopt);
  EXPECT_EQ(dayParts(20240229)->day, 29);
}

TEST(PrefetchWindows, NeighboursBuffersAndReach) {
  EXPECT_EQ(editingRadius(320'000'000), 1);
  EXPECT_EQ(editingRadius(700'000'000), 2);
  EXPECT_EQ(editingNeighbours(100, 0, 1), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(editingNeighbours(100, 0, 2), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(editingNeighbours(100, 5, 2), (std::vector<std::int64_t>{6, 4, 7, 3}));
  std::vector<ImageID> buffer;
  for (int i = 0; i < 401; ++i) appendAppeared(buffer, ImageID{i});
  EXPECT_EQ(buffer.size(), 201u);
  EXPECT_EQ(buffer.front(), ImageID{200});
  EXPECT_EQ(nearbyWindow(buffer, 1).size(), 24u);
  EXPECT_EQ(nearbyWindow(buffer, 10).size(), 30u);
  EXPECT_EQ(nearbyPositions(100, 10, 20, 1), (std::vector<std::int64_t>{6, 7, 8, 9, 21, 22, 23, 24}));
  EXPECT_EQ(nearbyPositions(100, 50, 50, 10).size(), 80u);
  EXPECT_EQ(nearbyPositions(30, 0, 29, 2).size(), 0u);
  EXPECT_EQ(neighbourPositions(100, 2, 4), (std::vector<std::int64_t>{0, 1, 3, 4, 5, 6}));
}

TEST(PhotoListQuery, SettingsBecomeTheQuery) {
  ListSettings s;
  EXPECT_EQ(photoListQuery(s), ImageQuery{});
  s.minRating = -2;
  EXPECT_FALSE(photoListQuery(s).minRating);
  s.minRating = 4;
  s.flagFilter = FlagFilter::unrejected;
  s.searchText = " \talps\n ";
  s.scope = LibraryScope::folder("/p/a");
  ImageQuery q = photoListQuery(s);
  EXPECT_EQ(q.minRating, 4);
  EXPECT_EQ(q.flags, (std::set<Flag>{Flag::none, Flag::pick}));
  EXPECT_EQ(q.text, "alps\n");  // line ends are not trimmed
  EXPECT_EQ(q.folderPath, "/p/a");
  s.searchText = "   ";
  EXPECT_FALSE(photoListQuery(s).text);
  s.scope = LibraryScope::lastImport();
  EXPECT_EQ(photoListQuery(s).importedSince, std::numeric_limits<double>::max());
  s.lastImportStart = 1000;
  EXPECT_EQ(photoListQuery(s).importedSince, 1000);
  s.expandedStacks = {StackID{3}};
  EXPECT_FALSE(photoListQuery(s).collapseStacks);
  EXPECT_TRUE(photoListQuery(s).expandedStacks.empty());
  s.collapseStacks = true;
  EXPECT_EQ(photoListQuery(s).expandedStacks, std::set<StackID>{StackID{3}});
  EXPECT_EQ(flagFilterFromRawValue("Hide rejects"), FlagFilter::unrejected);
  EXPECT_EQ(flagFilterFromRawValue("hide rejects"), std::nullopt);
}

TEST(PhotoListQuery, SmartRulesFromTheFilter) {
  ListSettings s;
  EXPECT_EQ(smartRulesFromFilter(s), SmartRuleGroup{});
  s.minRating = 3;
  s.flagFilter = FlagFilter::unrejected;
  s.scope = LibraryScope::folder("/p/a");
  s.searchText = "  word  ";
  SmartRuleGroup expected{SmartRuleGroup::Match::all,
                          {SmartCondition::rating(Comparison::atLeast, 3),
                           SmartCondition::inFolder("/p/a", true),
                           SmartCondition::fileNameContains("word")},
                          {{SmartRuleGroup::Match::any,
                            {SmartCondition::flag(Flag::none), SmartCondition::flag(Flag::pick)},
                            {}}}};
  EXPECT_EQ(smartRulesFromFilter(s), expected);
  s = {};
  s.scope = LibraryScope::collection(CollectionID{4});
  s.flagFilter = FlagFilter::picks;
  EXPECT_EQ(smartRulesFromFilter(s).conditions, std::vector<SmartCondition>{SmartCondition::flag(Flag::pick)});
  s.scope = LibraryScope::keyword(KeywordID{9});
  EXPECT_EQ(smartRulesFromFilter(s).conditions.back(), SmartCondition::keyword(KeywordID{9}, true));
}

TEST(PhotoListQuery, PlaceSuggestions) {
  const std::vector<PlaceCount> places{{"Zürich, Switzerland", 4}, {"New Zealand", 2}, {"Zug", 1},
                                       {"Bern", 7}};
  auto names = [](const std::vector<PlaceCount>& p) {
    std::vector<std::string> n;
    for (const auto& x : p) n.push_back(x.place);
    return n;
  };
  EXPECT_EQ(names(placeSuggestions("zur", places, 12)), std::vector<std::string>{"Zürich, Switzerland"});
  EXPECT_EQ(names(placeSuggestions("zea", places, 12)), std::vector<std::string>{"New Zealand"});
  EXPECT_EQ(names(placeSuggestions("z", places, 12)),
            (std::vector<std::string>{"Zürich, Switzerland", "New Zealand", "Zug"}));
  EXPECT_EQ(names(placeSuggestions("sw, zü", places, 12)), std::vector<std::string>{"Zürich, Switzerland"});
  EXPECT_TRUE(placeSuggestions("  bern ", places, 12).empty());  // already names a place
  EXPECT_EQ(placeSuggestions("", places, 2).size(), 2u);
  EXPECT_EQ(placeSuggestions("z", places, 1).size(), 1u);
}

// Files that did not answer, grouped by the mount holding each; a photo is
// held by the deepest silent volume whose mount point is a whole folder of
// its path; the notice names the first volume and counts the others.
TEST(SilentVolumes, GroupedByMountAndSaidInWords) {
  const MountTable table(parseMountInfo("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                        "2 1 0:40 / /mnt/nas rw - nfs4 nas:/photos rw\n"
                                        "3 1 8:17 / /mnt/disk rw - ext4 /dev/sdb1 rw\n"));
  const auto silent = silentVolumes({"/mnt/nas/b.cr2", "/mnt/disk/x.cr2", "/mnt/nas/Day 2/a.cr2"}, table);
  ASSERT_EQ(silent, (std::vector<SilentVolume>{{"/mnt/disk", "/dev/sdb1", false, 1}, {"/mnt/nas", "nas:/photos", true, 2}}));
  EXPECT_EQ(silentVolumeHolding(silent, "/mnt/nas/c.cr2"), &silent[1]);
  EXPECT_EQ(silentVolumeHolding(silent, "/mnt/nas2/c.cr2"), nullptr) << "another folder that begins alike";
  EXPECT_EQ(silentVolumeHolding(silent, "/home/a.cr2"), nullptr);
  EXPECT_EQ(silentVolumesNotice({silent[1]}), "The share at /mnt/nas does not answer: 2 photos on it cannot be read now");
  EXPECT_EQ(silentVolumesNotice(silent),
            "The volume at /mnt/disk does not answer: 1 photo on it cannot be read now (1 other volume does not "
            "answer either)");
  EXPECT_EQ(silentVolumesNotice({}), "");
  EXPECT_EQ(silentSidecarReason(silent[1]),
            "the share at /mnt/nas does not answer; the catalog keeps the change and writes it once the volume answers");
  // A check of a few files adds its volumes to those known; a volume in both keeps the larger count.
  EXPECT_EQ(withSilentVolumes({silent[1]}, {{"/mnt/nas", "nas:/photos", true, 1}, silent[0]}), silent);
}

}  // namespace
}  // namespace zelto
