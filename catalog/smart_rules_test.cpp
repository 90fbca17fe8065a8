// Tests of smart rules: stored JSON, the compiler's SQL and refusals, the
// photos each rule selects in one fixture catalog, and smart collections.
#include "catalog/smart_rules.h"

#include <gtest/gtest.h>

#include <cmath>

#include "catalog/catalog_kit_error.h"
#include "catalog/catalog_test_support.h"
#include "catalog/smart_rule_compiler.h"

namespace zelto {
namespace {

using namespace testing_support;
using C = SmartCondition;
using G = SmartRuleGroup;
constexpr G::Match kAll = G::Match::all;
constexpr G::Match kAny = G::Match::any;

// Runs f and returns the refusal's text, so tests can compare messages directly. An exception of
// another type is not caught and fails the test.
std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const CatalogKitError& e) {
    EXPECT_EQ(e.kase, CatalogKitError::Case::invalidSmartRules);
    return e.text;
  }
  // Differs from the refusal texts expected in this file, so an accepted call cannot pass for a
  // refused one.
  return "<accepted>";
}

TEST(SmartRules, StoredFormIsSortedCompactAndRoundTrips) {
  // Pins the whole text of the smallest envelope: sorted keys, no spaces, and empty arrays written
  // out rather than left out.
  EXPECT_EQ(G{}.storedJSON(), R"({"root":{"conditions":[],"groups":[],"match":"all"},"version":1})");
  // Mixes a half-open range, a range with no bounds, a false boolean, a nested group and a date
  // with a fraction. The fraction .25 is exact in binary, so the comparison after decoding needs
  // no tolerance.
  const G g{kAny,
            {C::iso(100, std::nullopt), C::iso(std::nullopt, std::nullopt), C::keyword(KeywordID{12}, true),
             C::isEdited(false), C::captureBefore(timeFromSeconds(1700000000.25)),
             C::cameraModel(TextMatch::beginsWith, "EOS"), C::aperture(1.4, 2.8)},
            {G{kAll, {C::flag(Flag::pick), C::label(ColorLabel::purple)}, {}}}};
  const std::string json = g.storedJSON();
  EXPECT_NE(json.find(R"({"iso":{"min":100}})"), std::string::npos);
  // A range without bounds must still appear as an empty object, or the condition would be lost on
  // reading.
  EXPECT_NE(json.find(R"({"iso":{}})"), std::string::npos);
  EXPECT_NE(json.find(R"({"keyword":{"id":12,"includeDescendants":true}})"), std::string::npos);
  EXPECT_NE(json.find(R"({"isEdited":{"_0":false}})"), std::string::npos);
  EXPECT_EQ(G::decodeStored(json), g);
  // Building the group is allowed; it is the writing that throws.
  const G nonFinite{kAll, {C::aperture(NAN, std::nullopt)}, {}};
  EXPECT_THROW(nonFinite.storedJSON(), JsonError);
}

TEST(SmartRules, StrictReadingAndNewerVersions) {
  // Puts "version" before "root", the reverse of what storedJSON writes, so these cases also show
  // that member order does not matter when reading.
  auto decode = [](const std::string& root, int version = 1) {
    return G::decodeStored(R"({"version":)" + std::to_string(version) + R"(,"root":)" + root + "}");
  };
  // Two known keys and no known key take the same exit in readCondition, hence one expected
  // message for both.
  const std::string twoKeys = R"({"match":"all","groups":[],"conditions":[{"flag":{"value":"pick"},"label":{"value":"red"}}]})";
  const std::string unknownOnly = R"({"match":"all","groups":[],"conditions":[{"stars":{"value":3}}]})";
  for (const std::string& bad : {twoKeys, unknownOnly}) {
    try {
      decode(bad);
      ADD_FAILURE() << bad;
    } catch (const JsonError& e) {
      EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
    }
  }
  // An unknown member beside a case key, and null bounds, are ignored.
  EXPECT_EQ(decode(R"({"match":"any","groups":[],"conditions":[{"flag":{"value":"pick"},"x":1},{"iso":{"min":null,"max":200}}]})"),
            (G{kAny, {C::flag(Flag::pick), C::iso(std::nullopt, 200)}, {}}));
  // Each text has one defect. The last two lack the rating's value and give it as a string, so
  // neither a default nor a conversion may step in.
  for (const char* bad : {R"({"match":"all","conditions":[]})",                                      // no groups
                          R"({"match":"some","conditions":[],"groups":[]})",                          // bad match
                          R"({"match":"all","groups":[],"conditions":[{"flag":{"value":"Pick"}}]})",  // bad case text
                          R"({"match":"all","groups":[],"conditions":[{"rating":{"op":"atLeast"}}]})",
                          R"({"match":"all","groups":[],"conditions":[{"rating":{"op":"atLeast","value":"3"}}]})"})
    EXPECT_THROW(decode(bad), JsonError) << bad;
  // The text stops before its two closing braces, so it fails in the parser, before any member is
  // looked up.
  EXPECT_THROW(G::decodeStored(R"({"version":1,"root":{"match":"all","conditions":[],"groups":[])"), JsonError);
  const std::string empty = R"({"match":"all","conditions":[],"groups":[]})";
  // Versions below the current one are accepted; the next line shows that the first one above it
  // is not.
  EXPECT_EQ(decode(empty, 0), G{});
  EXPECT_EQ(refusal([&] { decode(empty, 2); }), "rules were written by a newer version (2)");
  // A newer text using an unknown case fails to decode before its version is looked at.
  EXPECT_THROW(decode(unknownOnly, 2), JsonError);
}

TEST(SmartRuleCompiler, SqlTextAndArguments) {
  // A round fixed time makes the relative date arguments below easy to work out.
  const TimePoint now = timeFromSeconds(1'000'000);
  auto sql = [&](const G& g) { return SmartRuleCompiler::compile(g, now); };
  EXPECT_EQ(sql(G{}), std::nullopt);
  // Emptiness spreads upwards: the innermost group yields nothing, so its parent has no parts, and
  // so on to the root.
  EXPECT_EQ(sql(G{kAny, {}, {G{}, G{kAll, {}, {G{}}}}}), std::nullopt);
  EXPECT_EQ(sql(G{kAll, {C::rating(Comparison::atLeast, 3)}, {}}),
            (SqlFragment{"(image.rating >= ?)", {std::int64_t{3}}}));
  // The arguments follow the walk, the group's own flag first and then the subgroup's labels, just
  // as the "?" marks do from left to right.
  EXPECT_EQ(sql(G{kAll, {C::flag(Flag::pick)}, {G{kAny, {C::label(ColorLabel::red), C::label(ColorLabel::blue)}, {}}}}),
            (SqlFragment{"(image.flag = ? AND (image.label = ? OR image.label = ?))",
                         {std::string("pick"), std::string("red"), std::string("blue")}}));
  // Each group that yields something adds its own parentheses, even around a single part, hence
  // the double pair.
  EXPECT_EQ(sql(G{kAll, {}, {G{kAll, {C::iso(std::nullopt, std::nullopt)}, {}}}}),
            (SqlFragment{"((image.iso IS NOT NULL))", {}}));
  EXPECT_EQ(sql(G{kAll, {C::aperture(2.8, 5.6)}, {}}),
            (SqlFragment{"(image.aperture >= ? AND image.aperture <= ?)", {2.8, 5.6}}));

  auto one = [&](const C& c) { return SmartRuleCompiler::compileCondition(c, now); };
  // The C++ literal stands for 5%_\x. Its three special characters each gain a backslash, and the
  // unescaped "%" at both ends are the wildcards added for "contains".
  EXPECT_EQ(one(C::cameraModel(TextMatch::contains, "5%_\\x")),
            (SqlFragment{"image.model LIKE ? ESCAPE '\\'", {std::string("%5\\%\\_\\\\x%")}}));
  EXPECT_EQ(one(C::cameraMake(TextMatch::beginsWith, "a%")).args, (SqlArgs{std::string("a\\%%")}));
  // The same text as in the LIKE case, but with "equals" it is bound as it stands.
  EXPECT_EQ(one(C::lens(TextMatch::equals, "5%_\\x")),
            (SqlFragment{"image.lens = ? COLLATE NOCASE", {std::string("5%_\\x")}}));
  // Both trailing slashes go, then the range runs from "/p/a/" up to but not including "/p/a0".
  EXPECT_EQ(one(C::inFolder("/p/a//", true)).args,
            (SqlArgs{std::string("/p/a"), std::string("/p/a/"), std::string("/p/a0")}));
  // For the root the exact folder and the lower end of the range are both "/", so the same text is
  // bound twice.
  EXPECT_EQ(one(C::inFolder("/", true)).args, (SqlArgs{std::string("/"), std::string("/"), std::string("0")}));
  EXPECT_EQ(one(C::inFolder("/p/", false)),
            (SqlFragment{"image.fileID IN (SELECT id FROM file WHERE folderPath = ?)", {std::string("/p")}}));
  EXPECT_EQ(one(C::isEdited(false)).sql,
            "NOT EXISTS (SELECT 1 FROM version WHERE version.imageID = image.id AND version.isIdentity = 0)");
  EXPECT_EQ(one(C::isMissing(false)).sql, "image.fileID NOT IN (SELECT id FROM file WHERE status = 'missing')");
  // Zero days puts the bound at now itself; it is accepted, while negative counts are refused.
  EXPECT_EQ(one(C::captureInLast(0)).args, (SqlArgs{1'000'000.0}));
  EXPECT_EQ(one(C::captureInLast(1)).args, (SqlArgs{1'000'000.0 - 86400}));
  // Without descendants the list holds the keyword alone, so one "?" and one argument are
  // expected.
  EXPECT_EQ(one(C::keyword(KeywordID{4}, false)),
            (SqlFragment{"+image.id IN (SELECT imageID FROM image_keyword WHERE keywordID IN (?))", {std::int64_t{4}}}));
}

TEST(SmartRuleCompiler, RefusalsInWalkOrder) {
  // The value plays no part in the results here: the one relative date below is refused before now
  // is used.
  const TimePoint now{};
  auto text = [&](const G& g) { return refusal([&] { SmartRuleCompiler::compile(g, now); }); };
  // Both ends of the rating range are allowed; the next two lines step just outside it on either
  // side.
  EXPECT_EQ(text(G{kAll, {C::rating(Comparison::equals, 0), C::rating(Comparison::equals, 5)}, {}}), "<accepted>");
  EXPECT_EQ(text(G{kAll, {C::rating(Comparison::atMost, 6)}, {}}), "rating 6 outside 0...5");
  EXPECT_EQ(text(G{kAll, {C::rating(Comparison::atMost, -1)}, {}}), "rating -1 outside 0...5");
  EXPECT_EQ(text(G{kAll, {C::aperture(INFINITY, std::nullopt)}, {}}), "non-finite number");
  EXPECT_EQ(text(G{kAll, {C::focalLength(std::nullopt, NAN)}, {}}), "non-finite number");
  EXPECT_EQ(text(G{kAll, {C::captureInLast(-1)}, {}}), "negative day count");
  // The explicit length is needed, since a string built from the literal alone would end at the
  // NUL and hold just "a".
  EXPECT_EQ(text(G{kAll, {C::fileNameContains(std::string("a\0b", 3))}, {}}), "text contains a NUL character");
  EXPECT_EQ(text(G{kAll, {C::inFolder(std::string("/p\0", 3), true)}, {}}), "text contains a NUL character");
  // Both groups hold a bad condition. The rating is reported because a group's own conditions are
  // compiled before its subgroups.
  EXPECT_EQ(text(G{kAll, {C::rating(Comparison::atLeast, 7)}, {G{kAll, {C::fileNameContains(std::string(1, '\0'))}, {}}}}),
            "rating 7 outside 0...5");

  // 499 flags in the root and one condition in the subgroup make 500, the last accepted total. One
  // more in the subgroup is refused, although neither group is over the limit alone.
  G wide{kAll, std::vector<C>(499, C::flag(Flag::pick)), {G{kAll, {C::isMissing(true)}, {}}}};
  EXPECT_EQ(text(wide), "<accepted>");
  wide.groups[0].conditions.push_back(C::isMissing(false));
  EXPECT_EQ(text(wide), "more than 500 rules");

  // Wraps a flag group in the given number of outer groups. The root has depth 0, so the flag
  // group ends up at depth "levels": 8 is allowed and 9 is not.
  auto chain = [](int levels) {
    G g{kAll, {C::flag(Flag::pick)}, {}};
    for (int i = 0; i < levels; ++i) g = G{kAll, {}, {g}};
    return g;
  };
  EXPECT_EQ(text(chain(8)), "<accepted>");
  EXPECT_EQ(text(chain(9)), "rules nested deeper than 8");
  // The same nesting with no condition anywhere. It would compile to nothing, yet the depth check
  // runs before empty groups are dropped.
  G emptyDeep{};
  for (int i = 0; i < 9; ++i) emptyDeep = G{kAll, {}, {emptyDeep}};
  EXPECT_EQ(text(emptyDeep), "rules nested deeper than 8");
}

// One small catalog; every rule is checked by the exact photos it selects
// through the photo-list query.
class SmartRuleSelection : public ::testing::Test {
 protected:
  // The position of each photo in the list below is the number the tests use for it, so a new
  // photo belongs at the end.
  void SetUp() override {
    // Photo details that may be absent are optional, which lets the tests tell "no value" from "a
    // value that does not match".
    auto img = [](std::string path, std::optional<double> capture, std::optional<std::string> make,
                  std::optional<std::string> model, std::optional<std::string> lens, std::optional<std::int64_t> iso,
                  std::optional<double> aperture, std::optional<double> focal, std::int64_t rating, Flag flag,
                  ColorLabel label) {
      NewImage n = photo(path);
      if (capture) n.captureDate = timeFromSeconds(*capture);
      n.make = make, n.model = model, n.lens = lens, n.iso = iso, n.aperture = aperture, n.focalLength = focal;
      n.rating = rating, n.flag = flag, n.label = label;
      return n;
    };
    // Half a day back leaves a wide margin in the test of the last day; the other dated photos lie
    // in the first hour of 1970.
    const double day = 86400, recent = secondsSince1970(std::chrono::system_clock::now()) - day / 2;
    // The values are chosen as near misses. "EOSXR6" would match "S_R" if the underscore acted as
    // a wildcard, and "/p/ab" starts with "/p/a" without being inside it. Photo 2 has no date,
    // lens, ISO, aperture or focal length, so rules on those must pass it by.
    const std::vector<NewImage> images{
        img("/p/a/IMG_1.cr2", 1000, "Canon", "EOS R5", "RF 50mm F1.2", 100, 2.8, 50, 5, Flag::pick, ColorLabel::red),
        img("/p/a/sub/IMG_2.cr2", 2000, "NIKON", "Z 9", "70-200 f/2.8", 6400, 5.6, 200, 3, Flag::none, ColorLabel::blue),
        img("/p/b/100%_x.nef", std::nullopt, "canon", "EOS_R6", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0,
            Flag::reject, ColorLabel::none),
        img("/p/ab/c\\d.jpg", recent, "Canon", "EOSXR6", "it's", 400, 4, 35, 1, Flag::none, ColorLabel::red),
        img("/q/O'Brien; DROP TABLE image;--.dng", 3000, std::nullopt, std::nullopt, std::nullopt, 100, 8, 24, 2,
            Flag::pick, ColorLabel::green),
    };
    for (const auto& r : c.store->insertImages(images)) ids.push_back(r.id);
    // Changes the file's row directly, so photo 2 counts as missing without touching the disk.
    exec(*c.store, "UPDATE file SET status = 'missing' WHERE absolutePath = '/p/b/100%_x.nef'");
    // Photo 1 is the one the "edited" rule must find; the recipe on photo 3 must not make it
    // count.
    c.store->saveStoredRecipe({"{\"exposure\":1}", 7, false}, ids[1]);
    c.store->saveStoredRecipe({"{}", 8, true}, ids[3]);  // identity: not edited
    birds = c.store->createKeyword("Animals|Birds");
    // The parent is looked up and dereferenced at once, so the child's path has to be created
    // first.
    animals = *c.store->findKeyword("Animals");
    // The child keyword goes to photo 0 and the parent to photo 4, so a search for the parent
    // gives different results with and without descendants.
    c.store->assignKeywords({birds}, {ids[0]});
    c.store->assignKeywords({animals}, {ids[4]});
  }
  std::vector<int> select(const G& g) {
    ImageQuery q;
    // The rules travel as JSON inside the query, so each case also passes through toJSON and
    // fromJSON on its way to SQL.
    q.smartRules = g.toJSON();
    q.sortKey = ImageSortKey::fileName;
    std::vector<int> out;
    for (ImageID id : c.store->imageIDs(q))
      out.push_back(static_cast<int>(std::find(ids.begin(), ids.end(), id) - ids.begin()));
    // The query returns photos by file name; sorting lets the cases list plain ascending
    // positions.
    std::sort(out.begin(), out.end());
    return out;
  }
  FileCatalog c;
  std::vector<ImageID> ids;
  KeywordID birds, animals;
};

TEST_F(SmartRuleSelection, EachRuleSelectsExactlyItsPhotos) {
  // Lies between the dates of photos 0 and 1, so it parts them without touching either.
  const TimePoint t1500 = timeFromSeconds(1500);
  struct Case {
    const char* name;
    G rules;
    std::vector<int> photos;
  };
  // In the last nested case the root demands an ISO value, which drops photo 2. Photos 0 and 3
  // then pass through the red label, and photo 4 through the inner group, being a pick with
  // aperture 8. Photo 1 has an ISO but meets neither branch.
  const std::vector<Case> cases{
      {"empty root", G{}, {0, 1, 2, 3, 4}},
      {"rating atLeast", G{kAll, {C::rating(Comparison::atLeast, 3)}, {}}, {0, 1}},
      {"rating atMost", G{kAll, {C::rating(Comparison::atMost, 1)}, {}}, {2, 3}},
      {"rating equals", G{kAll, {C::rating(Comparison::equals, 2)}, {}}, {4}},
      {"flag", G{kAll, {C::flag(Flag::reject)}, {}}, {2}},
      {"label", G{kAll, {C::label(ColorLabel::red)}, {}}, {0, 3}},
      {"make equals ignores ASCII case", G{kAll, {C::cameraMake(TextMatch::equals, "CANON")}, {}}, {0, 2, 3}},
      {"model contains underscore literally", G{kAll, {C::cameraModel(TextMatch::contains, "S_R")}, {}}, {2}},
      {"model beginsWith", G{kAll, {C::cameraModel(TextMatch::beginsWith, "eos")}, {}}, {0, 2, 3}},
      {"lens contains quote", G{kAll, {C::lens(TextMatch::contains, "'")}, {}}, {3}},
      {"lens contains slash", G{kAll, {C::lens(TextMatch::contains, "f/2")}, {}}, {1}},
      {"file name percent literal", G{kAll, {C::fileNameContains("0%_")}, {}}, {2}},
      {"file name backslash literal", G{kAll, {C::fileNameContains("c\\d")}, {}}, {3}},
      {"file name with SQL in it", G{kAll, {C::fileNameContains("'Brien; DROP TABLE image;--")}, {}}, {4}},
      {"iso range", G{kAll, {C::iso(100, 400)}, {}}, {0, 3, 4}},
      {"iso present", G{kAll, {C::iso(std::nullopt, std::nullopt)}, {}}, {0, 1, 3, 4}},
      {"aperture min above max", G{kAll, {C::aperture(5.6, 2.8)}, {}}, {}},
      {"focal length max", G{kAll, {C::focalLength(std::nullopt, 35)}, {}}, {3, 4}},
      {"capture before is strict", G{kAll, {C::captureBefore(timeFromSeconds(2000))}, {}}, {0}},
      {"capture after", G{kAll, {C::captureAfter(t1500)}, {}}, {1, 3, 4}},
      {"capture in last day", G{kAll, {C::captureInLast(1)}, {}}, {3}},
      {"keyword itself", G{kAll, {C::keyword(animals, false)}, {}}, {4}},
      {"keyword with descendants", G{kAll, {C::keyword(animals, true)}, {}}, {0, 4}},
      {"folder only", G{kAll, {C::inFolder("/p/a/", false)}, {}}, {0}},
      {"folder with subfolders, not /p/ab", G{kAll, {C::inFolder("/p/a", true)}, {}}, {0, 1}},
      {"root folder with subfolders", G{kAll, {C::inFolder("/", true)}, {}}, {0, 1, 2, 3, 4}},
      {"edited", G{kAll, {C::isEdited(true)}, {}}, {1}},
      {"not edited", G{kAll, {C::isEdited(false)}, {}}, {0, 2, 3, 4}},
      {"missing", G{kAll, {C::isMissing(true)}, {}}, {2}},
      {"not missing", G{kAll, {C::isMissing(false)}, {}}, {0, 1, 3, 4}},
      {"any of two", G{kAny, {C::flag(Flag::reject), C::label(ColorLabel::green)}, {}}, {2, 4}},
      {"three levels",
       G{kAll,
         {C::iso(std::nullopt, std::nullopt)},
         {G{kAny, {C::label(ColorLabel::red)}, {G{kAll, {C::flag(Flag::pick), C::aperture(8, std::nullopt)}, {}}}}}},
       {0, 3, 4}},
      {"nested empty groups count for nothing", G{kAll, {C::flag(Flag::pick)}, {G{kAny, {}, {}}}}, {0, 4}},
  };
  for (const Case& k : cases) EXPECT_EQ(select(k.rules), k.photos) << k.name;
  // One file name and one search text contain a DROP statement. All five photos are still there
  // because such text is bound as an argument and never becomes part of the SQL.
  EXPECT_EQ(c.store->imageCount(), 5);
}

TEST_F(SmartRuleSelection, SmartCollectionsStoreCheckedRules) {
  // The date's fraction of a microsecond-sized step must survive storage, or the comparison two
  // lines down would fail.
  const G rules{kAll, {C::iso(100, std::nullopt), C::captureAfter(timeFromSeconds(1.000001))}, {}};
  const CollectionID smart = c.store->createSmartCollection("High ISO", rules);
  EXPECT_EQ(c.store->smartRules(smart), rules);
  ImageQuery q;
  q.collectionID = smart;
  // Photos 0, 1, 3 and 4 have both an ISO of at least 100 and a late enough date; photo 2 has
  // neither.
  EXPECT_EQ(c.store->count(q), 4);

  // An "any" group without conditions could be taken to match nothing. It compiles to no condition
  // at all, so the collection shows all five photos.
  const CollectionID all = c.store->createSmartCollection("", G{kAny, {}, {}});
  EXPECT_EQ(c.store->smartRules(all), (G{kAny, {}, {}}));
  q.collectionID = all;
  EXPECT_EQ(c.store->count(q), 5);

  const CollectionID manual = c.store->createCollection("Manual");
  // Taken after the valid collections exist, so the check further down proves that the refused
  // calls left no row behind.
  const std::int64_t before = scalar(*c.store, "SELECT COUNT(*) FROM collection");
  EXPECT_EQ(refusal([&] { c.store->createSmartCollection("x", G{kAll, {C::rating(Comparison::equals, 9)}, {}}); }),
            "rating 9 outside 0...5");
  // Collection 999 does not exist, yet the rules are what is reported: they are checked before the
  // collection is looked up. With valid rules the same ID gives collectionNotFound below.
  EXPECT_EQ(refusal([&] { c.store->updateSmartRules(CollectionID{999}, G{kAll, {C::captureInLast(-2)}, {}}); }),
            "negative day count");
  try {
    // The rules are valid here, so the refusal must come from the parent, an ordinary collection
    // that cannot hold others.
    c.store->createSmartCollection("x", G{}, manual);
    ADD_FAILURE();
  } catch (const CatalogKitError& e) {
    EXPECT_EQ(e, CatalogKitError::notACollectionSet(manual));
  }
  EXPECT_EQ(scalar(*c.store, "SELECT COUNT(*) FROM collection"), before);
  try {
    c.store->updateSmartRules(CollectionID{999}, G{});
    ADD_FAILURE();
  } catch (const CatalogError& e) {
    EXPECT_EQ(e, CatalogError::collectionNotFound(CollectionID{999}));
  }
  // Reading and updating rules must refuse an ordinary collection with the same error, so both run
  // through one check.
  for (auto op : {std::function<void()>([&] { c.store->updateSmartRules(manual, G{}); }),
                  std::function<void()>([&] { c.store->smartRules(manual); })}) {
    try {
      op();
      ADD_FAILURE();
    } catch (const CatalogKitError& e) {
      EXPECT_EQ(e, CatalogKitError::notASmartCollection(manual));
    }
  }
  c.store->updateSmartRules(smart, G{kAll, {C::flag(Flag::pick)}, {}});
  q.collectionID = smart;
  // Photos 0 and 4 are the picks; a count of 4 would mean the old rules were still in use.
  EXPECT_EQ(c.store->count(q), 2);

  // NULL rules read as an empty group; a newer version is refused and left as stored.
  exec(*c.store, "UPDATE collection SET rulesJSON = NULL WHERE id = ?", {all.rawValue});
  EXPECT_EQ(c.store->smartRules(all), G{});
  const std::string newer = R"({"root":{"conditions":[],"groups":[],"match":"all"},"version":2})";
  // Written as a blob behind the store's back, because the store's own writer always uses version
  // 1.
  exec(*c.store, "UPDATE collection SET rulesJSON = ? WHERE id = ?", {SqlBlob{newer}, all.rawValue});
  EXPECT_EQ(refusal([&] { c.store->smartRules(all); }), "rules were written by a newer version (2)");
  // Reads the column without decoding it, as smartRules would refuse it, and compares the text to
  // show that the refusal changed nothing.
  EXPECT_EQ(c.store->writer().read([&](Database& db) {
    return db.fetchText("SELECT CAST(rulesJSON AS TEXT) FROM collection WHERE id = ?", {all.rawValue});
  }),
            newer);
}

}  // namespace
}  // namespace zelto
