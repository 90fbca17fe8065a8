// Tests of the photo-list compiler against one fixture catalog.
#include "catalog/query/image_sql.h"

#include <gtest/gtest.h>

#include "catalog/catalog_kit_error.h"
#include "catalog/catalog_test_support.h"

namespace zelto {
namespace {

using namespace testing_support;

// A word survives only if it holds a letter or digit, so "!!" and the lone "*" vanish while "OR"
// stays as an ordinary quoted word. Words split at whitespace alone, which is why the bracket
// stays inside "NEAR(a". An inner quote is doubled: say"hi remains one word rather than ending its
// quotes early.
TEST(ImageSQL, FtsMatchStringQuotesEveryWord) {
  struct Case { std::optional<std::string> text; std::optional<std::string> match; };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"  ", std::nullopt},
      {"!!", std::nullopt},
      {"red car", "\"red\"* \"car\"*"},
      {"say\"hi", "\"say\"\"hi\"*"},
      {"NEAR(a b) OR *", "\"NEAR(a\"* \"b)\"* \"OR\"*"},
      {"caf\xC3\xA9\xE2\x80\x83x", "\"caf\xC3\xA9\"* \"x\"*"},  // em space splits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(none)"));
    EXPECT_EQ(ImageSQL::ftsMatchString(c.text), c.match);
  }
  // Each word gives six characters (two quotes, three letters, a star), and one space joins them:
  // 6 + 1 + 6 = 13.
  EXPECT_EQ(ImageSQL::ftsMatchString("red car")->size(), 13u);
}

TEST(ImageSQL, AssemblyOfDefaultsRegionAndStacks) {
  // An empty query must produce no WHERE text at all. The order still ends in image.id, so photos
  // that share a capture date and file name keep one fixed sequence, which paging relies on.
  const ImageSQL plain = ImageSQL::assemble(ImageQuery{}, {}, {});
  EXPECT_TRUE(plain.whereSQL.empty() && plain.orderedWhereSQL.empty() && plain.args.empty());
  EXPECT_FALSE(plain.joinsFile);
  EXPECT_EQ(plain.order, "image.captureDate ASC, image.fileName ASC, image.id ASC");

  ImageQuery q;
  // The western bound 170 is greater than the eastern bound -170, so the box crosses the
  // antimeridian. No longitude is both at least 170 and at most -170, hence the OR form expected
  // below.
  q.region = GeoRegion{10, 20, 170, -170};
  q.collapseStacks = true;
  q.expandedStacks = {StackID{9}, StackID{4}};
  q.text = "x";
  q.limit = -5;
  // The hints are filled by position: broadText is true, broadKeywords false,
  // manyHiddenStackMembers true, and broadAttributes keeps its default of false. Reordering the
  // fields of PlanHints would silently change what this test asks for.
  const ImageSQL sql = ImageSQL::assemble(q, {true, false, true}, {});
  EXPECT_NE(sql.whereSQL.find("(image.longitude >= ? OR image.longitude <= ?)"), std::string::npos);
  // Arguments follow the condition order: region, then stacks, then text. The expanded stacks were
  // given as 9 and 4 but are bound as 4 and 9.
  EXPECT_EQ(sql.args, (SqlArgs{10.0, 20.0, 170.0, -170.0, std::int64_t{4}, std::int64_t{9},
                               std::string("\"x\"*")}));
  // SQLite reads a negative LIMIT as no limit, so -5 has to become 0 to give an empty list.
  EXPECT_EQ(sql.limit, 0);
  EXPECT_EQ(sql.whereSQL.find('+'), std::string::npos);
  // Only the search was hinted as broad, so it carries the plus here. The whole list hides stack
  // members by exclusion even with the many-hidden hint set, while the window switches to testing
  // for covers. Both forms hold the same two stack placeholders, so one argument list fits either.
  EXPECT_NE(sql.orderedWhereSQL.find("+image.id IN (SELECT rowid"), std::string::npos);
  EXPECT_NE(sql.orderedWhereSQL.find("NOT IN (SELECT i.id"), std::string::npos);  // always exclusion
  EXPECT_NE(sql.windowedWhereSQL.find("coverImageID IS NOT NULL) OR image.stackID IN (?,?)"),
            std::string::npos);
}

TEST(ImageSQL, BroadAttributeFiltersWalkTheSortOrder) {
  // 8000 red or blue picks rated 4, captured newest first, after 200
  // earlier red photos that are not picks.
  FileCatalog c;
  std::vector<NewImage> batch;
  // The loop sits on the 8000 threshold: 8200 photos are rated 3 or more, 8200 are red or blue,
  // and exactly 8000 are picks. Fewer picks would leave all three conditions unmarked.
  for (int i = 0; i < 8200; ++i) {
    NewImage n = photo("/w/" + std::to_string(i));
    const bool pick = i < 8000;
    n.rating = pick ? 4 : 5;
    n.flag = pick ? Flag::pick : Flag::none;
    // The condition groups as (pick && i % 2), so odd picks are blue, and even picks and all 200
    // others are red.
    n.label = pick && i % 2 ? ColorLabel::blue : ColorLabel::red;
    // Picks run from 10000 down to 2001 seconds and the others from 0 to 199. An ascending walk
    // therefore passes the 200 non-picks before it meets a match.
    n.captureDate = timeFromSeconds(pick ? 10000.0 - i : i - 8000.0);
    batch.push_back(n);
  }
  c.store->insertImages(batch);
  auto compiled = [&](const ImageQuery& q) {
    return c.store->writer().read([&](Database& db) {
      return ImageSQL::build(db, q, std::chrono::system_clock::now());
    });
  };
  ImageQuery q;
  q.minRating = 3;
  q.flags = {Flag::pick};
  q.labels = {ColorLabel::red, ColorLabel::blue};
  const ImageSQL sql = compiled(q);
  EXPECT_EQ(sql.windowedWhereSQL,
            " WHERE +image.rating >= ? AND +image.flag IN (?) AND +image.label IN (?,?)");
  EXPECT_EQ(sql.orderedWhereSQL, sql.windowedWhereSQL);
  EXPECT_EQ(sql.whereSQL.find('+'), std::string::npos);
  std::string plan;
  for (const std::string& row : c.store->explainQuery(q, false)) plan += row + "\n";
  // SQLite reports a temporary B-tree when it has to sort. Finding the sort index in the plan and
  // no such tree shows that the rows already arrive in order.
  EXPECT_NE(plan.find("image_sort_capture"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
  // Ids are i + 1, so the earliest pick is id 8000 at position 0. Positions 1 to 3 are then 7999,
  // 7998 and 7997.
  std::vector<std::int64_t> page;
  for (const auto& s : c.store->imagePage(q, 1, 4)) page.push_back(s.id.rawValue);
  EXPECT_EQ(page, (std::vector<std::int64_t>{7999, 7998, 7997}));
  EXPECT_EQ(c.store->count(q), 8000);

  // One narrow index keeps every condition able to drive the plan.
  ImageQuery narrow = q;
  // No photo is purple, so the label index yields 0 rows and can drive the plan cheaply.
  narrow.labels = {ColorLabel::purple};
  EXPECT_EQ(compiled(narrow).windowedWhereSQL.find('+'), std::string::npos);
  EXPECT_TRUE(c.store->imagePage(narrow, 0, 10).empty());
  // Under the rating sort the rating condition bounds the sort index.
  ImageQuery byRating = q;
  byRating.sortKey = ImageSortKey::rating;
  EXPECT_EQ(compiled(byRating).windowedWhereSQL,
            " WHERE image.rating >= ? AND +image.flag IN (?) AND +image.label IN (?,?)");
}

// Counts and plan answers may be remembered between reads: each must follow
// a write made through another connection to the same file.
TEST(ImageSQL, CountsAndPlanAnswersFollowAnotherConnectionsWrites) {
  FileCatalog c;
  std::vector<NewImage> batch;
  // One photo short of the 8000 threshold, so that a single insert later flips the planning
  // answer.
  for (int i = 0; i < 7999; ++i) {
    NewImage n = photo("/n/" + std::to_string(i));
    n.make = "Nikon";
    batch.push_back(n);
  }
  c.store->insertImages(batch);
  ImageQuery nikon;
  nikon.text = "nikon";
  ImageQuery rated;
  rated.minRating = 3;
  auto marked = [&] {
    return c.store->writer().read([&](Database& db) {
      // " WHERE " takes up indexes 0 to 6, so index 7 is the first character of the only
      // condition: a plus when the search counts as broad.
      return ImageSQL::build(db, nikon, std::chrono::system_clock::now()).windowedWhereSQL[7] == '+';
    });
  };
  EXPECT_FALSE(marked());
  // The repeat runs on an unchanged database, where a remembered answer may be used; it must agree
  // with the first.
  EXPECT_FALSE(marked());
  EXPECT_EQ(c.store->count(nikon), 7999);
  EXPECT_EQ(c.store->count(rated), 0);

  // The insert goes through a second store, so the first connection has to notice a change it did
  // not make itself. Its remembered 7999 would otherwise leave the search unmarked.
  CatalogStore other(c.path);
  NewImage last = photo("/n/last");
  last.make = "Nikon";
  other.insertImages({last});
  EXPECT_TRUE(marked());
  EXPECT_EQ(c.store->count(nikon), 8000);
  other.setRating(4, {ImageID{1}, ImageID{2}});
  EXPECT_EQ(c.store->count(rated), 2);
  EXPECT_EQ(c.store->count(rated), 2);
}

// Five photos with small hand-made relations. By capture date their ids run 2, 5, 3, 1, 4, which
// is the base order of most expected lists below.
class QueryTable : public ::testing::Test {
 protected:
  FileCatalog c;
  void SetUp() override {
    // id: file, rating, flag, label, capture, make
    struct P { const char* path; int rating; Flag flag; ColorLabel label; double date; const char* make; };
    const P photos[] = {
        {"/a/IMG_1.cr2", 5, Flag::pick, ColorLabel::red, 300, "Canon"},
        {"/a/IMG_2.cr2", 3, Flag::none, ColorLabel::none, 100, "Nikon"},
        {"/a/sub/IMG_3.cr2", 0, Flag::reject, ColorLabel::blue, 200, "Canon"},
        {"/b/O'Neil \"50%_off\".cr2", 4, Flag::pick, ColorLabel::none, 400, "Fujifilm"},
        {"/b/Straße.cr2", 1, Flag::none, ColorLabel::red, 150, "Sony"},
    };
    std::vector<NewImage> batch;
    for (const P& p : photos) {
      NewImage n = photo(p.path);
      n.rating = p.rating;
      n.flag = p.flag;
      n.label = p.label;
      n.captureDate = timeFromSeconds(p.date);
      n.make = p.make;
      // Only photo 1 has a position, just west of the antimeridian, so the region case can match
      // nothing else.
      if (std::string(p.path).find("IMG_1") != std::string::npos) {
        n.latitude = 59.9;
        n.longitude = 179.5;
      }
      batch.push_back(n);
    }
    // The photos take ids 1 to 5 in array order, and the raw statements below refer to them by
    // those numbers. Inserting a photo anywhere but at the end would shift the relations.
    c.store->insertImages(batch);
    exec(*c.store, "INSERT INTO keyword (name, nameKey) VALUES ('Travel', 'travel')");
    exec(*c.store, "INSERT INTO keyword (parentID, name, nameKey) VALUES (1, 'Beach', 'beach')");
    // Pairs are image, then keyword. Photo 2 has only the child keyword, photo 3 only the parent
    // and photo 4 both, which separates the exact, descendant and match-all cases.
    exec(*c.store, "INSERT INTO image_keyword VALUES (2, 2), (3, 1), (4, 2), (4, 1)");
    exec(*c.store, "INSERT INTO collection (name, kind) VALUES ('Best', 'manual'), ('Set', 'set'), "
                   "('Child', 'manual')");
    // The set holds no photos itself; it reaches photo 2 only through this child.
    exec(*c.store, "UPDATE collection SET parentID = 2 WHERE id = 3");
    exec(*c.store, "INSERT INTO collection_image (collectionID, imageID) VALUES (1, 5), (1, 1), (3, 2)");
    // Photo 2 is the cover, so collapsing the stack hides photo 1.
    exec(*c.store, "INSERT INTO stack (coverImageID, size) VALUES (2, 2)");
    exec(*c.store, "UPDATE image SET stackID = 1 WHERE id IN (1, 2)");
  }
};

TEST_F(QueryTable, EachQueryReturnsItsRows) {
  auto q = [](auto&& set) {
    ImageQuery query;
    set(query);
    return query;
  };
  struct Case { const char* name; ImageQuery query; std::vector<std::int64_t> ids; };
  const Case cases[] = {
      {"all by capture", ImageQuery{}, {2, 5, 3, 1, 4}},
      {"descending", q([](ImageQuery& x) { x.ascending = false; }), {4, 1, 3, 5, 2}},
      {"file name", q([](ImageQuery& x) { x.sortKey = ImageSortKey::fileName; }), {1, 2, 3, 4, 5}},
      {"rating desc", q([](ImageQuery& x) { x.sortKey = ImageSortKey::rating; x.ascending = false; }), {1, 4, 2, 5, 3}},
      {"folder only direct", q([](ImageQuery& x) { x.folderPath = "/a"; }), {2, 1}},
      {"min rating 0 filters nothing", q([](ImageQuery& x) { x.minRating = 0; }), {2, 5, 3, 1, 4}},
      {"rating+flag+label", q([](ImageQuery& x) { x.minRating = 4; x.flags = {Flag::pick}; x.labels = {ColorLabel::red}; }), {1}},
      {"flags any of", q([](ImageQuery& x) { x.flags = {Flag::reject, Flag::pick}; }), {3, 1, 4}},
      {"manual collection", q([](ImageQuery& x) { x.collectionID = CollectionID{1}; }), {5, 1}},
      {"missing collection is empty", q([](ImageQuery& x) { x.collectionID = CollectionID{99}; }), {}},
      {"set covers children", q([](ImageQuery& x) { x.collectionID = CollectionID{2}; }), {2}},
      {"keyword with descendants", q([](ImageQuery& x) { x.keywordIDs = {KeywordID{1}}; }), {2, 3, 4}},
      {"keyword exact", q([](ImageQuery& x) { x.keywordIDs = {KeywordID{1}}; x.includeKeywordDescendants = false; }), {3, 4}},
      {"keywords all", q([](ImageQuery& x) { x.keywordIDs = {KeywordID{1}, KeywordID{2}}; x.keywordMatch = KeywordMatch::all; x.includeKeywordDescendants = false; }), {4}},
      {"text prefix", q([](ImageQuery& x) { x.text = "can"; }), {3, 1}},
      {"text keyword", q([](ImageQuery& x) { x.text = "beach"; }), {2, 4}},
      {"text diacritics folded", q([](ImageQuery& x) { x.text = "strasse"; }), {}},
      {"text ß", q([](ImageQuery& x) { x.text = "straße"; }), {5}},
      {"text quotes", q([](ImageQuery& x) { x.text = "O'Neil \"50%_off"; }), {4}},
      {"text operators are words", q([](ImageQuery& x) { x.text = "NEAR OR *"; }), {}},
      {"punctuation only", q([](ImageQuery& x) { x.text = "%_*"; }), {2, 5, 3, 1, 4}},
      {"stacks collapsed", q([](ImageQuery& x) { x.collapseStacks = true; }), {2, 5, 3, 4}},
      {"stack expanded", q([](ImageQuery& x) { x.collapseStacks = true; x.expandedStacks = {StackID{1}}; }), {2, 5, 3, 1, 4}},
      {"region across antimeridian", q([](ImageQuery& x) { x.region = GeoRegion{50, 60, 170, -170}; }), {1}},
      {"limit", q([](ImageQuery& x) { x.limit = 2; }), {2, 5}},
      {"negative limit", q([](ImageQuery& x) { x.limit = -3; }), {}},
  };
  for (const Case& c2 : cases) {
    SCOPED_TRACE(c2.name);
    std::vector<ImageID> want;
    for (auto id : c2.ids) want.push_back(ImageID{id});
    EXPECT_EQ(c.store->imageIDs(c2.query), want);
    // The count has to respect the limit too: with a limit of 2 it is 2, not 5, although
    // countSelect counts before the limit.
    EXPECT_EQ(c.store->count(c2.query), static_cast<std::int64_t>(want.size()));
    std::vector<ImageID> viaSummaries;
    for (const auto& s : c.store->images(c2.query)) viaSummaries.push_back(s.id);
    EXPECT_EQ(viaSummaries, want);
  }
}

TEST_F(QueryTable, PagesAreSlicesOfTheWholeList) {
  auto q = [](auto&& set) {
    ImageQuery query;
    set(query);
    return query;
  };
  const ImageQuery queries[] = {
      ImageQuery{},
      q([](ImageQuery& x) { x.ascending = false; }),
      q([](ImageQuery& x) { x.sortKey = ImageSortKey::rating; }),
      q([](ImageQuery& x) { x.folderPath = "/a"; }),
      q([](ImageQuery& x) { x.text = "can"; }),
      q([](ImageQuery& x) { x.flags = {Flag::reject, Flag::pick}; }),
      q([](ImageQuery& x) { x.collapseStacks = true; }),
      q([](ImageQuery& x) { x.limit = 3; }),
  };
  for (const ImageQuery& query : queries) {
    const std::vector<ImageSummary> all = c.store->images(query);
    // The windows cover a start below 0, an end past the list, and inner slices. With the limit of
    // 3, window 1..4 must stop after positions 1 and 2.
    for (auto [lower, upper] : {std::pair<int, int>{0, 2}, {1, 4}, {2, 100}, {-1, 1}}) {
      SCOPED_TRACE(std::to_string(lower) + ".." + std::to_string(upper));
      // Both ends are clamped to the list size, so a short list gives a short or empty slice. The
      // two photos in /a leave nothing for 2..100.
      const auto begin = std::min<std::size_t>(std::max(lower, 0), all.size());
      const auto end = std::min<std::size_t>(upper, all.size());
      EXPECT_EQ(c.store->imagePage(query, lower, upper),
                std::vector<ImageSummary>(all.begin() + begin, all.begin() + std::max(begin, end)));
    }
  }
}

TEST_F(QueryTable, PagesLabelsPlansAndErrors) {
  ImageQuery all;
  auto page = c.store->imagePage(all, 1, 3);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].id, ImageID{5});
  EXPECT_TRUE(c.store->imagePage(all, 20, 10).empty());
  EXPECT_EQ(c.store->imagePage(all, -5, 1).size(), 1u);
  ImageQuery limited;
  limited.limit = 2;
  // The limit lowers the upper end from 4 to 2, which leaves the window [2, 2) empty.
  EXPECT_TRUE(c.store->imagePage(limited, 2, 4).empty());

  ImageQuery search;
  search.text = "can";
  EXPECT_STREQ(ImageSQL::spanLabel(search), "search");
  // Text without a usable word does not count as a search, yet the query is not labelled a plain
  // list either.
  search.text = "!!";
  search.minRating = 0;
  EXPECT_STREQ(ImageSQL::spanLabel(search), "filter");
  EXPECT_STREQ(ImageSQL::spanLabel(ImageQuery{}), "list");
  EXPECT_FALSE(c.store->explainQuery(ImageQuery{}, false).empty());

  // Collection 1 exists but is manual, and 77 has no row. Both throw, unlike an unknown
  // collectionID, which gives an empty list.
  ImageQuery smart;
  smart.smartCollectionID = CollectionID{1};
  EXPECT_THROW(c.store->imageIDs(smart), CatalogKitError);
  smart.smartCollectionID = CollectionID{77};
  try {
    c.store->imageIDs(smart);
    FAIL();
  } catch (const CatalogError& e) {
    EXPECT_EQ(e, CatalogError::collectionNotFound(CollectionID{77}));
  }
}

}  // namespace
}  // namespace zelto
