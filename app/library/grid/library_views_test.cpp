// The rules of the library's views that need no window: grid and strip
// geometry, badges, cell texts, the context menu's entries and the grid
// area's empty panels.
#include <gtest/gtest.h>

#include "app/library/logic/cell_presentation.h"
#include "app/library/grid/grid_host.h"
#include "app/library/grid/photo_menu.h"
#include "app/library/grid/uniform_photo_layout.h"

namespace zelto {
namespace {

using Element = UniformPhotoLayout::Element;

// Sets the column count and the groups before prepare, so the geometry the tests read is built
// from them. The height of 700 can be fixed because the grid's layout does not depend on it.
UniformPhotoLayout preparedGrid(double width, std::int64_t columns, std::int64_t count,
                                std::vector<DayGroup> groups = {}) {
  auto l = UniformPhotoLayout::grid();
  l.setColumnCount(columns);
  l.setGroups(std::move(groups));
  l.prepare(width, 700, count);
  return l;
}

// Six columns lose 4 points to the outer insets and 10 to the spacing: 986 / 6 rounds down to 164.
// The row is then 994 points wide, and the 6 left over are split into 3 on each side.
TEST(UniformPhotoLayout, GridWorkedValues) {
  auto l = preparedGrid(1000, 6, 13);
  EXPECT_EQ(l.cell(), (LayoutSize{164, 164}));
  EXPECT_EQ(l.originX(), 3);
  // Thirteen photos need three rows: 2 + 3 × 164 + 2 × 2 + 2 = 500.
  EXPECT_EQ(l.extent(), (LayoutSize{1000, 500}));
  EXPECT_FALSE(l.isGrouped());
  // Photo 7 is in column 1 of row 1, one pitch of 166 from the first cell both ways: x = 3 + 166,
  // y = 2 + 166.
  EXPECT_EQ(l.frame(7), (LayoutRect{169, 168, 164, 164}));
}

TEST(UniformPhotoLayout, GroupedWorkedValues) {
  auto l = preparedGrid(1000, 6, 13, {{0, 5, 20240517}, {5, 8, 20240518}});
  ASSERT_TRUE(l.isGrouped());
  // Each day takes a 34-point header and then its rows of 166. Day one has one row, 2 + 34 + 166 =
  // 202; day two has eight photos in two rows, 202 + 34 + 332 = 568. The last entry is the end of
  // the content, not a third day.
  EXPECT_EQ(l.groupTops(), (std::vector<double>{2, 202, 568}));
  EXPECT_EQ(l.extent().height, 568);
  // Columns restart with each day: photo 7 is the third of the day that starts at 5, so x = 3 + 2
  // × 166 = 335, and y = 202 + 34 = 236.
  EXPECT_EQ(l.frame(7), (LayoutRect{335, 236, 164, 164}));
  EXPECT_EQ(l.frame(5), (LayoutRect{3, 236, 164, 164}));
  EXPECT_EQ(l.headerFrame(1), (LayoutRect{0, 202, 1000, 34}));
  EXPECT_EQ(l.headerIndex(500, 210), 1);
  EXPECT_EQ(l.headerIndex(500, 240), std::nullopt);  // the first row of the second day
  // A rectangle over the second band and its first row: the header precedes its items.
  auto e = l.elements({0, 202, 1000, 60});
  // Stops the test here when the list is empty, since front and back of an empty vector are
  // undefined.
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e.front(), (Element{Element::Kind::header, 1, {0, 202, 1000, 34}}));
  // The rectangle ends at y 262. Photos 5 to 10 start at 236 and reach into it; the next row
  // starts at 402 and stays out.
  EXPECT_EQ(e.back().index, 10);
}

// Groups have to cover the list from 0 to its count exactly. If they don't, the layout drops them
// all and falls back to the plain grid, so no photo is lost or placed twice.
TEST(UniformPhotoLayout, GroupsThatDoNotCoverTheListGiveThePlainGrid) {
  struct Case {
    const char* name;
    std::vector<DayGroup> groups;
  };
  // With 13 photos, the second case ends at 5 + 7 = 12 and the third at 5 + 9 = 14.
  const Case cases[] = {{"first start not 0", {{1, 12, 1}}},
                        {"ends before the count", {{0, 5, 1}, {5, 7, 2}}},
                        {"ends after the count", {{0, 5, 1}, {5, 9, 2}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = preparedGrid(1000, 6, 13, c.groups);
    EXPECT_FALSE(l.isGrouped());
    // The same 500 as the plain grid of 13 photos; headers would have made it taller.
    EXPECT_EQ(l.extent().height, 500);
    EXPECT_EQ(l.headerIndex(10, 10), std::nullopt);
    for (const Element& e : l.elements({0, 0, 1000, 1000})) EXPECT_EQ(e.kind, Element::Kind::item);
  }
}

// A grid narrower than its columns need keeps every photo in view: the
// column count shrinks to what fits at the minimum side, and only one
// column that does not fit makes the content wider than the view.
TEST(UniformPhotoLayout, NarrowGridShrinksItsColumnsThenScrollsSideways) {
  struct Case {
    double width;
    std::int64_t wanted, columns;
    double side, originX, contentWidth;
  };
  // The smallest side is 24 points, so n columns need 26n + 2: three need 80 and four need 106.
  // Width 100 therefore holds three, with (100 - 4 - 4) / 3 rounded down to 30. Width 20 is below
  // the 28 that one column needs, so the content stays 28 wide.
  const Case cases[] = {
      {1000, 6, 6, 164, 3, 1000},  // wide enough: as wanted
      {100, 6, 3, 30, 3, 100},     // 6 columns would be 14 points: 3 of 30 instead
      {80, 14, 3, 24, 2, 80},      // exactly three at the minimum side
      {40, 6, 1, 36, 2, 40},
      {20, 6, 1, 24, 2, 28},       // even one column is too wide: scroll sideways
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    std::vector<std::int64_t> told;
    auto l = UniformPhotoLayout::grid();
    l.setColumnCount(c.wanted);
    // Set before prepare, because the callback reports the column count that prepare settles on,
    // not the one asked for.
    l.setOnColumnsChange([&](std::int64_t n) { told.push_back(n); });
    l.prepare(c.width, 500, 40);
    EXPECT_EQ(l.columns(), c.columns);
    EXPECT_EQ(l.cell().width, c.side);
    EXPECT_EQ(l.originX(), c.originX);
    EXPECT_EQ(l.extent().width, c.contentWidth);
    // The last cell of the first row reaches farthest right, so checking it covers the whole row.
    const LayoutRect last = l.frame(c.columns - 1);
    EXPECT_LE(last.maxX(), l.extent().width);  // nothing lies beyond the content
    // A first layout of a single column tells the callback nothing, so the expected list is then
    // empty; other counts are told once.
    EXPECT_EQ(told, (c.columns == 1 ? std::vector<std::int64_t>{} : std::vector<std::int64_t>{c.columns}));
  }
}

// The callback reports changes of the column count, not calls of prepare: a new height alone adds
// no entry to the list.
TEST(UniformPhotoLayout, ColumnCallbackFiresOncePerChange) {
  std::vector<std::int64_t> told;
  auto l = UniformPhotoLayout::grid();
  l.setOnColumnsChange([&](std::int64_t n) { told.push_back(n); });
  l.prepare(1000, 500, 10);  // the default of 6 is reported once
  l.prepare(1000, 800, 10);
  l.setColumnCount(0);       // acts as 1
  l.prepare(1000, 800, 10);
  EXPECT_EQ(told, (std::vector<std::int64_t>{6, 1}));
  // One column takes the whole width less the two insets: 1000 - 4 = 996.
  EXPECT_EQ(l.cell().width, 996);
}

// The strip is one row that grows sideways: its height is the 90 points it was given, and its
// width follows from the number of photos, not from the 500 points of the view.
TEST(UniformPhotoLayout, StripWorkedValues) {
  auto l = UniformPhotoLayout::strip();
  l.prepare(500, 90, 10);
  EXPECT_EQ(l.extent(), (LayoutSize{892, 90}));
  EXPECT_EQ(l.frame(3).x, 272);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(l.frame(i).y, 13);
  auto e = l.elements({100, 0, 100, 90});
  // Cell 3 starts only at 272, so it is outside the rectangle.
  ASSERT_EQ(e.size(), 2u);  // cells 1 and 2 reach into x 100 to 200
  EXPECT_EQ(e.front().index, 1);
  EXPECT_EQ(l.itemAt(272 + 10, 20), 3);
  EXPECT_EQ(l.itemAt(270, 20), std::nullopt);  // the spacing between two cells
}

// An empty list has no extent at all, not even the insets. The second half shows which side each
// layout depends on: the grid was prepared at 1000 × 700 and the strip at 500 × 90, and a change
// of the other side must not cost a new layout.
TEST(UniformPhotoLayout, EmptyListsAndInvalidation) {
  auto g = preparedGrid(1000, 6, 0);
  EXPECT_EQ(g.extent().height, 0);
  EXPECT_TRUE(g.elements({0, 0, 1000, 1000}).empty());
  auto s = UniformPhotoLayout::strip();
  s.prepare(500, 90, 0);
  EXPECT_EQ(s.extent().width, 0);
  EXPECT_TRUE(s.elements({0, 0, 1000, 1000}).empty());
  EXPECT_FALSE(g.shouldInvalidate(1000, 300));  // the grid ignores height
  EXPECT_TRUE(g.shouldInvalidate(999, 700));
  EXPECT_FALSE(s.shouldInvalidate(800, 90));  // the strip ignores width
  EXPECT_TRUE(s.shouldInvalidate(500, 91));
}

// Looking up a small rectangle deep in a long list must yield the cells near it and not the whole
// list.
TEST(UniformPhotoLayout, VisibleRangeOfALongList) {
  auto l = preparedGrid(1440, 14, 100'000);
  const double pitch = l.cell().height + l.spacing();
  // The rectangle starts exactly at the top of row 5000. Row 4999 ends one spacing above it, so
  // the first photo is 5000 × 14 = 70000.
  auto e = l.elements({0, pitch * 5000 + l.inset().height, 1440, 900});
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e.front().index, 5000 * 14);
  // Cells are 100 points here, as 1410 / 14 rounds down, and the pitch is 102. The bound is 14 ×
  // (900 / 102 + 2), or 151 photos, which leaves room for partly visible rows at both ends.
  EXPECT_LE(e.size(), static_cast<std::size_t>(14 * (900 / pitch + 2)));
}

// ---- badges and cell texts ---------------------------------------------------------

ImageSummary photo(std::string name) {
  ImageSummary s;
  s.fileName = std::move(name);
  return s;
}

// Runs each model through badgePills and compares the corners and the kinds of pieces in order, so
// a reordered pill fails as well as a missing one.
TEST(CellBadges, PillsByModel) {
  using K = BadgePiece::Kind;
  struct Case {
    const char* name;
    CellBadgeModel model;
    std::vector<std::pair<BadgeCorner, std::vector<K>>> pills;
  };
  // The values are, in order: blurry, closed eyes, the number of similar shots, and whether this
  // one is the best of them.
  CullBadge best4{false, false, 4, true};
  CullBadge blurry{true, false, 3, false};
  // Designated initialisers have to follow the order in which the fields are declared. Stack and
  // version counts of 1 and a look-alike set of 1 draw nothing, as the last case shows.
  const Case cases[] = {
      {"pick, three stars, green", {.flag = Flag::pick, .rating = 3, .label = ColorLabel::green},
       {{BadgeCorner::bottomLeft, {K::symbol, K::text, K::dot}}}},
      {"strip: reject, edited; the rest is not drawn",
       {.flag = Flag::reject, .rating = 5, .stackCount = 4, .edited = true, .compact = true},
       {{BadgeCorner::topRight, {K::symbol}}, {BadgeCorner::bottomRight, {K::symbol}}}},
      {"missing and blurry: the warning, no cull pill", {.cull = blurry, .missing = true},
       {{BadgeCorner::topRight, {K::symbol2}}}},
      {"best of four", {.cull = best4}, {{BadgeCorner::topRight, {K::symbol, K::text}}}},
      {"two versions, unedited", {.versionCount = 2}, {{BadgeCorner::bottomRight, {K::symbol, K::text}}}},
      {"stack of three", {.stackCount = 3}, {{BadgeCorner::topLeft, {K::symbol, K::text}}}},
      {"nothing", {.stackCount = 1, .versionCount = 1, .cull = CullBadge{false, false, 1, false}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pills = badgePills(c.model);
    // isEmpty has to agree with badgePills: it is true exactly when the model gives no pill.
    EXPECT_EQ(c.model.isEmpty(), c.pills.empty());
    // Fatal on purpose: the loop below indexes both lists by the same i.
    ASSERT_EQ(pills.size(), c.pills.size());
    for (std::size_t i = 0; i < pills.size(); ++i) {
      EXPECT_EQ(pills[i].corner, c.pills[i].first);
      std::vector<K> kinds;
      for (const auto& p : pills[i].pieces) kinds.push_back(p.kind);
      EXPECT_EQ(kinds, c.pills[i].second);
    }
  }
  auto three = badgePills({.flag = Flag::pick, .rating = 3, .label = ColorLabel::green});
  // In a text piece, name holds the words to draw, here one star character per rating point; in a
  // symbol piece it holds the symbol's name.
  EXPECT_EQ(three[0].pieces[1].name, "\u2605\u2605\u2605");
  EXPECT_EQ(three[0].pieces[1].color, BadgeColor::yellow);
  EXPECT_EQ(three[0].pieces[2].color, BadgeColor::green);
  EXPECT_TRUE(badgePills({.stackCount = 3})[0].isStack);
  auto best = badgePills({.cull = best4})[0].pieces;
  EXPECT_EQ(best[0].name, "star.fill");
  EXPECT_EQ(best[1].color, BadgeColor::yellow);
  // Equality takes compact into account, so a strip model and a grid model differ even when
  // neither shows a badge.
  EXPECT_NE(CellBadgeModel{.compact = true}, CellBadgeModel{});
}

TEST(CellBadges, PillGeometry) {
  // Two 11-point pieces and a dot: widths plus two gaps plus the padding.
  EXPECT_EQ(pillSize({{11, 11}, {20, 14}, {9, 9}}, 8).width, 11 + 20 + 9 + 2 * 3 + 10);
  // The height is the piece's 11 points plus 4. A 5-point piece would come to 9 that way, and the
  // lower limit lifts it to 12.
  EXPECT_EQ(pillSize({{11, 11}}, 8).height, 15);
  EXPECT_EQ(pillSize({{5, 5}}, 8).height, 12);  // at least the cap height
  EXPECT_EQ(pillSize({}, 8).width, 0);
  const PillSize s{40, 15};
  // The inset counts from the pill's own corner of the cell. At the bottom left y = 164 - 15 - 4 =
  // 145; at the top right x = 164 - 40 - 5 = 119.
  EXPECT_EQ(pillOrigin(BadgeCorner::bottomLeft, 4, 164, 164, s), (std::pair<double, double>{4, 145}));
  EXPECT_EQ(pillOrigin(BadgeCorner::topRight, 5, 164, 164, s), (std::pair<double, double>{119, 5}));
}

// Where two states meet, one wins and they are not combined: a photo both rejected and missing
// gets the 0.4 of a rejected one. The strip fades a rejected photo but not a missing one.
TEST(CellPresentation, OpacityRingAndHover) {
  auto rejected = photo("a");
  rejected.flag = Flag::reject;
  auto missing = photo("b");
  missing.isMissing = true;
  auto both = rejected;
  both.isMissing = true;
  EXPECT_EQ(cellOpacity(rejected, CellStyle::grid), 0.4);
  EXPECT_EQ(cellOpacity(rejected, CellStyle::strip), 0.4);
  EXPECT_EQ(cellOpacity(missing, CellStyle::grid), 0.55);
  EXPECT_EQ(cellOpacity(missing, CellStyle::strip), 1);
  EXPECT_EQ(cellOpacity(both, CellStyle::grid), 0.4);
  EXPECT_EQ(cellRing(true, true, CellStyle::grid), (CellRing{3, 1}));
  EXPECT_EQ(cellRing(true, false, CellStyle::strip), (CellRing{2, 1}));
  // The second flag alone gives a weaker ring in the grid and none in the strip; with the first
  // flag set, the ring has full strength in both.
  EXPECT_EQ(cellRing(false, true, CellStyle::grid), (CellRing{2, 0.6}));
  EXPECT_EQ(cellRing(false, true, CellStyle::strip), (CellRing{}));
  EXPECT_TRUE(showsHover(true, false, CellStyle::grid));
  EXPECT_FALSE(showsHover(true, true, CellStyle::grid));
  EXPECT_FALSE(showsHover(true, false, CellStyle::strip));
}

// Checks the wording and, above all, which fact is told when several hold at once.
TEST(CellPresentation, TooltipAndAccessibility) {
  auto s = photo("IMG_1.CR2");
  // The order of the lines is fixed: file name, closed eyes, best shot, edited.
  EXPECT_EQ(cellTooltip(s, CullBadge{false, true, 3, true}, true, CellStyle::grid, PreviewProblem::none),
            "IMG_1.CR2\nSomeone has closed eyes\nBest of 3 similar shots\nEdited");
  EXPECT_EQ(cellTooltip(std::nullopt, std::nullopt, false, CellStyle::grid, PreviewProblem::none), "");
  auto missing = s;
  missing.isMissing = true;
  EXPECT_EQ(cellTooltip(missing, std::nullopt, false, CellStyle::grid, PreviewProblem::unreadable),
            "IMG_1.CR2\nThe original file was not found at its recorded location\n"
            "No preview: the file could not be read");
  // In the strip the tooltip is the name alone, though the photo is missing.
  EXPECT_EQ(cellTooltip(missing, std::nullopt, false, CellStyle::strip, PreviewProblem::none), "IMG_1.CR2");
  EXPECT_NE(cellTooltip(s, std::nullopt, false, CellStyle::grid, PreviewProblem::offline).find("not connected"),
            std::string::npos);
  // A share that does not answer: said in words, of a photo last found missing too.
  auto silent = missing;
  silent.isUnanswered = true;
  EXPECT_EQ(volumeProblem(silent), PreviewProblem::unanswered);
  // The silent volume replaces the line about the missing file: while it does not answer, the
  // earlier finding is not repeated.
  EXPECT_EQ(cellTooltip(silent, std::nullopt, false, CellStyle::grid, volumeProblem(silent)),
            "IMG_1.CR2\nIts volume does not answer");
  EXPECT_EQ(placeholderCaption(PreviewProblem::unanswered), "Volume does not answer");
  // What the loupe says of an original it cannot read: the volume before the file, the file before its absence.
  EXPECT_EQ(unreachableOriginalNote(s), "");
  EXPECT_EQ(unreachableOriginalNote(missing), "The original file was not found at its recorded location");
  EXPECT_EQ(unreachableOriginalNote(silent), "The original cannot be read now: its volume does not answer");
  auto fileSilent = s;
  fileSilent.isFileUnanswered = true;
  EXPECT_EQ(unreachableOriginalNote(fileSilent), fileUnansweredNote(fileSilent));
  EXPECT_EQ(placeholderCaption(PreviewProblem::loading), "Loading preview…");
  // Loading has a caption on the placeholder but adds no line to the tooltip.
  EXPECT_EQ(cellTooltip(s, std::nullopt, false, CellStyle::grid, PreviewProblem::loading), "IMG_1.CR2");
  // Both marks are now set, and offline outranks unanswered.
  silent.isOffline = true;
  EXPECT_EQ(volumeProblem(silent), PreviewProblem::offline) << "offline is what the catalog knows for good";
  EXPECT_EQ(unreachableOriginalNote(silent), "The original cannot be read now: its volume is not connected");
  s.rating = 1;
  s.flag = Flag::pick;
  EXPECT_EQ(cellAccessibilityDescription(s), "IMG_1.CR2, 1 stars, picked");
  EXPECT_EQ(cellAccessibilityDescription(std::nullopt), "Photo");
  EXPECT_EQ(dayHeaderCountText(1), "1 photo");
  EXPECT_EQ(dayHeaderCountText(12), "12 photos");
  // Only a count of exactly 1 takes the singular, so zero reads as a plural.
  EXPECT_EQ(dayHeaderCountText(0), "0 photos");
}

// The same photo gives two models. The grid's carries rating, label, stack, versions, missing and
// edited; the strip's keeps only edited and sets compact, so the rest is dropped before any pill
// is made.
TEST(CellPresentation, BadgeModelFromTheCellState) {
  auto s = photo("a");
  s.rating = 4;
  s.label = ColorLabel::blue;
  s.stackCount = 3;
  s.isMissing = true;
  auto grid = cellBadgeModel(s, 2, true, std::nullopt, CellStyle::grid);
  EXPECT_EQ(grid, (CellBadgeModel{.rating = 4, .label = ColorLabel::blue, .stackCount = 3, .versionCount = 2,
                                  .missing = true, .edited = true}));
  auto strip = cellBadgeModel(s, 2, true, std::nullopt, CellStyle::strip);
  EXPECT_EQ(strip, (CellBadgeModel{.edited = true, .compact = true}));
  // With no photo, a single version and no edits, the model is empty.
  EXPECT_TRUE(cellBadgeModel(std::nullopt, 1, false, std::nullopt, CellStyle::grid).isEmpty());
}

// A RAW whose data end early reads as damaged, in red where a missing
// original's mark is orange, and gets no blur or look-alike verdict.
TEST(CellPresentation, ADamagedRawIsMarkedAndJudgedOnNothing) {
  auto s = photo("IMG_0002.CR2");
  s.damage = "the file ends early: its image data are incomplete";
  const CullBadge blurryTwin{true, false, 2, false};
  // The blur verdict is passed in and still left out of the text, and the model below drops it
  // too.
  EXPECT_EQ(cellTooltip(s, blurryTwin, false, CellStyle::grid, PreviewProblem::none),
            "IMG_0002.CR2\nDamaged: the file ends early: its image data are incomplete");
  const CellBadgeModel m = cellBadgeModel(s, 1, false, blurryTwin, CellStyle::grid);
  EXPECT_TRUE(m.damaged);
  EXPECT_FALSE(m.cull);
  const auto pills = badgePills(m);
  ASSERT_EQ(pills.size(), 1u);
  EXPECT_EQ(pills[0].pieces, (std::vector<BadgePiece>{{BadgePiece::Kind::symbol2, "exclamationmark.triangle.fill",
                                                       BadgeColor::black, BadgeColor::red}}));
  // The photo is now both damaged and missing. Both states use the same triangle, so the second
  // colour alone tells which one won.
  s.isMissing = true;
  EXPECT_EQ(badgePills(cellBadgeModel(s, 1, false, std::nullopt, CellStyle::grid))[0].pieces[0].second, BadgeColor::orange)
      << "a missing original says that first";
}

// ---- context menu ---------------------------------------------------------------------

std::vector<std::string> titles(const std::vector<PhotoMenuEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.kind == PhotoMenuEntry::Kind::separator ? "—" : e.title);
  return out;
}

// Returns a reference into entries, so the vector has to outlive its use. A temporary passed in
// lasts only to the end of the full expression.
const PhotoMenuEntry& entry(const std::vector<PhotoMenuEntry>& entries, const std::string& title) {
  for (const auto& e : entries) {
    if (e.title == title) return e;
  }
  // Static, so that the returned reference stays valid. ADD_FAILURE marks the test as failed but
  // lets it run on with this blank entry.
  static const PhotoMenuEntry none{};
  ADD_FAILURE() << "no entry " << title;
  return none;
}

TEST(PhotoMenu, EntriesOutsideAndInsideAGroup) {
  PhotoMenuInputs one{.photoCount = 1};
  EXPECT_EQ(titles(photoMenuEntries(one)),
            (std::vector<std::string>{"Open", "Edit", "—", "Rating", "Flag", "Colour Label", "Add to Collection", "—",
                                      "Paste Edits", "Sync Settings…", "—", "Match Look…",
                                      "Match Look of Selection to Reference…", "Magic Edit",
                                      "Apply Rules to Selection", "—", "Stack Selection", "Unstack", "—",
                                      "Show in Files", "Export…"}));
  // Kept in a variable because the collections reference below points into it.
  const auto single = photoMenuEntries(one);
  EXPECT_FALSE(entry(single, "Stack Selection").enabled);
  EXPECT_FALSE(entry(single, "Sync Settings…").enabled);
  const auto& collections = entry(single, "Add to Collection");
  // An empty list of collections still gives a submenu, with one disabled line that says so.
  ASSERT_EQ(collections.children.size(), 1u);
  EXPECT_EQ(collections.children[0].title, "No collections yet");
  EXPECT_FALSE(collections.children[0].enabled);

  PhotoMenuInputs group{.inGroup = true, .isEditing = true, .photoCount = 40, .manualCollections = {{7, "Keepers"}}};
  const auto g = photoMenuEntries(group);
  // Compare and Survey stand at positions 3 and 4; for the single photo, Rating was at 3.
  EXPECT_EQ(titles(g)[3], "Compare");
  EXPECT_EQ(titles(g)[4], "Survey");
  EXPECT_EQ(entry(g, "Copy Edits…").command, "copyEdits");
  EXPECT_TRUE(entry(g, "Stack Selection").enabled);
  // For a group only the title changes; the command stays the same as for one photo.
  EXPECT_EQ(entry(g, "Magic Edit Selection").command, "magicEdit");
  // The command carries the collection's id after the colon, not its name.
  EXPECT_EQ(entry(g, "Add to Collection").children[0].command, "collection:7");
  EXPECT_EQ(titles(entry(g, "Rating").children),
            (std::vector<std::string>{"No Rating", "★", "★★", "★★★", "★★★★", "★★★★★"}));
  EXPECT_EQ(titles(entry(g, "Colour Label").children),
            (std::vector<std::string>{"Red", "Yellow", "Green", "Blue", "Purple", "No Label"}));
  // Without batch editing its commands cannot run and say so by being disabled.
  EXPECT_FALSE(entry(g, "Match Look…").enabled);
  group.hasBatchEditing = true;
  EXPECT_TRUE(entry(photoMenuEntries(group), "Sync Settings…").enabled);
}

TEST(PhotoMenu, MergeEntries) {
  PhotoMenuInputs in{.inGroup = true, .photoCount = 5};
  const auto without = titles(photoMenuEntries(in));
  // While merge is unset, the menu has no Merge entry at all, not a disabled one.
  EXPECT_EQ(std::count(without.begin(), without.end(), "Merge"), 0);
  in.merge = PhotoMenuInputs::Merge{3, false, true, {bracketSuggestionTitle(3, "A.CR3", 4.4)}};
  // Copies the children, as the temporary vector they belong to is gone after this line.
  const auto merge = entry(photoMenuEntries(in), "Merge").children;
  EXPECT_EQ(titles(merge), (std::vector<std::string>{"HDR…", "Panorama…", "—", "Looking for Brackets…", "—",
                                                     "HDR: 3 shots from A.CR3 (4 EV)…"}));
  EXPECT_TRUE(merge[0].enabled);
  // The line about the search only informs, so it can't be chosen.
  EXPECT_FALSE(merge[3].enabled);
  // A merge already running disables the entry that was enabled just above.
  in.merge->running = true;
  EXPECT_FALSE(entry(photoMenuEntries(in), "Merge").children[0].enabled);
  // The range is rounded to whole EV with halves going up: 4.4 reads as 4 and 2.5 as 3.
  EXPECT_EQ(bracketSuggestionTitle(2, "B.NEF", 2.5), "HDR: 2 shots from B.NEF (3 EV)…");
}

// ---- the grid area ------------------------------------------------------------------------

TEST(GridHost, EmptyPanels) {
  struct Case {
    const char* name;
    GridEmptyInputs in;
    GridEmptyState state;
  };
  const Case cases[] = {
      {"photos", {.hasPhotos = true}, GridEmptyState::none},
      {"empty library", {}, GridEmptyState::welcome},
      {"first import running", {.importRunning = true}, GridEmptyState::importing},
      {"empty folder", {.hasFolders = true}, GridEmptyState::noPhotos},
      {"search in a folder", {.hasFolders = true, .searchText = "x"}, GridEmptyState::noMatching},
      {"search, no folders", {.searchText = "x"}, GridEmptyState::noMatching},
      {"no folders, another scope", {.scopeIsAll = false}, GridEmptyState::noPhotos},
      {"rating floor", {.hasFolders = true, .minRating = 2}, GridEmptyState::noMatching},
      {"flag filter", {.hasFolders = true, .flagFilterIsAll = false}, GridEmptyState::noMatching},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gridEmptyState(c.in), c.state);
  }
}

// A position and its column count add up to 16, so the slider runs backwards: 2 stands for 14
// columns and 14 for 2.
TEST(GridHost, ColumnsSlider) {
  EXPECT_EQ(columnsSliderValue(6), 10);
  EXPECT_EQ(columnsFromSlider(2), 14);  // far left
  EXPECT_EQ(columnsFromSlider(14), 2);  // far right
  // Positions between two stops round first: 9.6 becomes 10, and 16 - 10 = 6.
  EXPECT_EQ(columnsFromSlider(9.6), 6);
}

}  // namespace
}  // namespace zelto
