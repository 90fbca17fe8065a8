// Tests of the keyword tree, keyword assignments and collections.
#include "catalog/keywords.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Exception.h>

#include "catalog/catalog_kit_error.h"
#include "catalog/catalog_test_support.h"
#include "tests/support/thrown.h"

namespace zelto {
namespace {

using namespace testing_support;

// Checks the keyword tree, photo assignments and collections of a CatalogStore by calling its
// methods and comparing the results, or the rows read straight from the tables with scalar(), with
// values worked out by hand. Each test builds its own FileCatalog, so no rows pass from one test
// to another, but within a test the steps build on each other and their order matters. photos()
// seeds a store with n files, and the tests then name a photo by its index in the returned ids.
// expectCountsMatchSQL() and nodeAt() walk a finished keyword tree for the test of its counts.
std::vector<ImageID> photos(CatalogStore& s, int n) {
  std::vector<NewImage> batch;
  for (int i = 0; i < n; ++i) batch.push_back(photo("/p/" + std::to_string(i) + ".cr2"));
  std::vector<ImageID> ids;
  for (const auto& r : s.insertImages(batch)) ids.push_back(r.id);
  return ids;
}

TEST(Keywords, PathsParseFindAndCreateCaseInsensitively) {
  FileCatalog c;
  auto& s = *c.store;
  // The split is at "|", and each name is trimmed of the no-break space, tab and newline as well
  // as plain spaces.
  EXPECT_EQ(parseKeywordPath(" A\u00a0| \tB\n"), (std::vector<std::string>{"A", "B"}));
  // Each input leaves a name empty after trimming, the last because U+2028 counts as white space.
  // The error carries the whole path as given, not the empty part.
  for (const char* bad : {"A||B", "|A", "A|", "", "   ", "A|\u2028"})
    EXPECT_EQ(thrown<CatalogKitError>([&] { parseKeywordPath(bad); }), CatalogKitError::invalidKeywordName(bad)) << bad;

  const KeywordID animals = s.createKeyword("Animals");
  // "animals" finds the existing "Animals", so only Birds is added; the repeat below adds nothing,
  // which leaves two rows.
  const KeywordID birds = s.createKeyword("animals|Birds");
  EXPECT_EQ(s.createKeyword(" ANIMALS | birds "), birds);
  EXPECT_EQ(scalar(s, "SELECT COUNT(*) FROM keyword"), 2);
  EXPECT_EQ(scalar(s, "SELECT parentID FROM keyword WHERE id = ?", {birds.rawValue}), animals.rawValue);
  EXPECT_EQ(s.findKeyword("Animals|BIRDS"), birds);
  EXPECT_EQ(s.findKeyword("Animals|Fish"), std::nullopt);
  // Birds exists, but only below Animals: a path is matched from the top level down. The count
  // that follows shows that a failed lookup creates nothing.
  EXPECT_EQ(s.findKeyword("Plants|Birds"), std::nullopt);
  EXPECT_EQ(scalar(s, "SELECT COUNT(*) FROM keyword"), 2);

  const KeywordID cafe = s.createKeyword("Caf\u00e9");
  EXPECT_EQ(s.createKeyword("CAF\u00c9"), cafe);
  // Only case is folded in the key. Accents stay, so "Cafe" and "Café" are two keywords.
  EXPECT_NE(s.createKeyword("Cafe"), cafe);
  EXPECT_NE(s.createKeyword("Cafe\u0301"), cafe);  // combining accent: another key
  EXPECT_EQ(keywordNameKey("\u0130stanbul"), "i\u0307stanbul");  // full lower-case mapping

  const auto ids = photos(s, 1);
  // The good path comes before the bad one, so creating keywords while still parsing would leave
  // "New" behind.
  EXPECT_THROW(s.addKeywords({"New|One", "Bad||"}, ids), CatalogKitError);
  EXPECT_EQ(s.findKeyword("New"), std::nullopt);
  s.addKeywords({"Bad||"}, {});  // empty photo list: not even parsed
}

TEST(Keywords, RenameMoveAndDeleteKeepTheTreeSound) {
  FileCatalog c;
  auto& s = *c.store;
  const KeywordID a = s.createKeyword("A"), b = s.createKeyword("A|B"), cc = s.createKeyword("A|B|C");
  // A top-level "b" can stand beside "A|B" because names need to differ only among siblings.
  const KeywordID sib = s.createKeyword("A|Other"), rootB = s.createKeyword("b");
  // The trimmed name has the keyword's own key, so the conflict test must not count the row being
  // renamed.
  s.renameKeyword(b, "  b ");  // same key, new case
  EXPECT_EQ(s.findKeyword("A|b"), b);
  EXPECT_EQ(thrown<CatalogKitError>([&] { s.renameKeyword(b, "OTHER"); }), CatalogKitError::keywordConflict("OTHER"));
  // A new name is a single name, so "|" is refused. The id is unknown too, yet the name error is
  // the one reported: the name is checked first, and only the valid "ok" below gets as far as
  // keywordNotFound.
  EXPECT_EQ(thrown<CatalogKitError>([&] { s.renameKeyword(KeywordID{999}, "x|y"); }), CatalogKitError::invalidKeywordName("x|y"));
  EXPECT_EQ(thrown<CatalogKitError>([&] { s.renameKeyword(KeywordID{999}, " "); }), CatalogKitError::invalidKeywordName(" "));
  EXPECT_EQ(thrown<CatalogKitError>([&] { s.renameKeyword(KeywordID{999}, "ok"); }), CatalogKitError::keywordNotFound(KeywordID{999}));

  EXPECT_EQ(thrown<CatalogKitError>([&] { s.moveKeyword(a, a); }), CatalogKitError::keywordCycle());
  // cc lies two levels below a, so a cycle has to be looked for along the whole chain of parents,
  // not just at the direct one.
  EXPECT_EQ(thrown<CatalogKitError>([&] { s.moveKeyword(a, cc); }), CatalogKitError::keywordCycle());
  EXPECT_EQ(thrown<CatalogKitError>([&] { s.moveKeyword(a, KeywordID{999}); }), CatalogKitError::keywordNotFound(KeywordID{999}));
  // Both ids are unknown; the error names the keyword to be moved, not the new parent.
  EXPECT_EQ(thrown<CatalogKitError>([&] { s.moveKeyword(KeywordID{998}, KeywordID{999}); }),
            CatalogKitError::keywordNotFound(KeywordID{998}));
  EXPECT_EQ(thrown<CatalogKitError>([&] { s.moveKeyword(b, std::nullopt); }), CatalogKitError::keywordConflict("b"));
  const KeywordID otherC = s.createKeyword("A|Other|c");
  // "c" already sits below Other with the same key. The error gives the moved keyword's own
  // spelling, "C".
  EXPECT_EQ(thrown<CatalogKitError>([&] { s.moveKeyword(cc, sib); }), CatalogKitError::keywordConflict("C"));
  s.moveKeyword(cc, a);
  s.moveKeyword(cc, a);  // to its own parent: nothing changes
  EXPECT_EQ(s.findKeyword("A|C"), cc);
  EXPECT_EQ(scalar(s, "SELECT parentID FROM keyword WHERE id = ?", {b.rawValue}), a.rawValue);

  const auto ids = photos(s, 2);
  // Three keywords on two photos make six rows.
  s.assignKeywords({cc, otherC, rootB}, ids);
  // Deleting a takes B, C, Other and Other's c with it, and the four assignment rows of cc and
  // otherC. Only the top-level "b" and its two rows remain. An unknown id, as in the next call, is
  // no error.
  s.deleteKeyword(a);
  s.deleteKeyword(KeywordID{12345});
  EXPECT_EQ(scalar(s, "SELECT COUNT(*) FROM keyword"), 1);
  EXPECT_EQ(scalar(s, "SELECT COUNT(*) FROM image_keyword"), 2);
}

TEST(Keywords, AssignmentsPhotoListsAndTreeCounts) {
  FileCatalog c;
  auto& s = *c.store;
  const auto ids = photos(s, 4);
  // "a|Z" creates a on the way, and the later "a" finds that same keyword, so photo 0 gets three
  // rows.
  s.addKeywords({"a|Z", "B", "a"}, {ids[0]});
  const KeywordID a = *s.findKeyword("a"), z = *s.findKeyword("a|Z"), b = *s.findKeyword("B");
  s.assignKeywords({z, z}, {ids[0], ids[1]});  // repeats are harmless
  s.assignKeywords({a}, {ids[2]});
  s.unassignKeywords({b}, {ids[3]});  // not there: no change
  // Three rows from addKeywords, one for z on photo 1 and one for a on photo 2; the pair of z and
  // photo 0 was there already.
  EXPECT_EQ(scalar(s, "SELECT COUNT(*) FROM image_keyword"), 5);
  EXPECT_THROW(s.assignKeywords({KeywordID{999}}, {ids[0]}), SQLite::Exception);
  // The unknown photo makes the whole call fail, and the lookup below shows that the keyword
  // "Fresh" does not outlive it.
  EXPECT_THROW(s.addKeywords({"Fresh"}, {ImageID{999}}), SQLite::Exception);
  EXPECT_EQ(s.findKeyword("Fresh"), std::nullopt);

  // The order is by path without regard to case, a parent before its children: a plain byte
  // comparison would put "B" before "a".
  const auto list = s.keywords(ids[0]);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (KeywordInfo{a, std::nullopt, "a", "a"}));
  EXPECT_EQ(list[1], (KeywordInfo{z, a, "Z", "a|Z"}));
  EXPECT_EQ(list[2].path, "B");

  s.createKeyword("a|Empty");
  const auto tree = s.keywordTree();
  ASSERT_EQ(tree.size(), 2u);
  const KeywordNode& na = tree[0];
  EXPECT_EQ(na.name, "a");
  EXPECT_EQ(na.directCount, 2);  // photos 0 and 2
  EXPECT_EQ(na.totalCount, 3);   // photo 0 carries a and a|Z: counted once
  ASSERT_EQ(na.children.size(), 2u);
  EXPECT_EQ(na.children[0].name, "Empty");
  EXPECT_EQ(na.children[0].totalCount, 0);
  EXPECT_EQ(na.children[1].path, "a|Z");
  EXPECT_EQ(na.children[1].totalCount, na.children[1].directCount);
  EXPECT_EQ(tree[1].path, "B");
  // This removes only a's own rows. Photos 0 and 1 still carry a|Z, so the total becomes 2.
  s.unassignKeywords({a}, {ids[0], ids[2]});
  EXPECT_EQ(s.keywordTree()[0].totalCount, 2);  // the children's photos stay
}

// Both counts of every node against the plain statements over the same
// tables: a keyword's own rows, and the distinct photos of the subtree that
// a recursive query finds.
void expectCountsMatchSQL(const CatalogStore& s, const std::vector<KeywordNode>& nodes, const std::string& label) {
  for (const KeywordNode& n : nodes) {
    const std::int64_t id = n.id.rawValue;
    EXPECT_EQ(n.directCount, scalar(s, "SELECT COUNT(*) FROM image_keyword WHERE keywordID = ?", {id}))
        << label << " " << n.path;
    // DISTINCT counts a photo once however many keywords of the subtree it carries. UNION ALL ends
    // only because the parent links form no cycle.
    EXPECT_EQ(n.totalCount,
              scalar(s,
                     "WITH RECURSIVE d(id) AS (SELECT ? UNION ALL SELECT k.id FROM keyword k JOIN d ON k.parentID = d.id) "
                     "SELECT COUNT(DISTINCT imageID) FROM image_keyword WHERE keywordID IN (SELECT id FROM d)",
                     {id}))
        << label << " " << n.path;
    expectCountsMatchSQL(s, n.children, label);
  }
}

// Searches depth first by full path. The pointer leads into `nodes`, so the tree must outlive it;
// null means that no node has the path.
const KeywordNode* nodeAt(const std::vector<KeywordNode>& nodes, const std::string& path) {
  for (const KeywordNode& n : nodes) {
    if (n.path == path) return &n;
    if (const KeywordNode* found = nodeAt(n.children, path)) return found;
  }
  return nullptr;
}

TEST(Keywords, TreeCountsMatchThePlainStatements) {
  FileCatalog c;
  auto& s = *c.store;
  const auto ids = photos(s, 4);
  // Parents are created along the way, so these five paths make eight keywords, A, A|B and G among
  // them.
  for (const char* path : {"A|B|C", "A|B|D", "A|E", "F", "G|H"}) s.createKeyword(path);
  struct Case {
    const char* name;
    std::vector<std::pair<int, const char*>> tags;  // photo index, keyword path
    // Worked out by hand, so A's total is also checked without the SQL. In the last case photos 0,
    // 1 and 2 have keywords at or below A and photo 3 has none, which gives 3 from ten tags.
    std::int64_t totalOfA;
  };
  const std::vector<Case> cases = {
      {"untagged", {}, 0},
      {"parent and child on one photo", {{0, "A"}, {0, "A|B"}, {0, "A|B|C"}, {1, "A|B|C"}, {2, "A|E"}}, 3},
      {"siblings on one photo", {{0, "A|B|C"}, {0, "A|B|D"}, {1, "A|B|D"}}, 2},
      {"top levels only", {{0, "A"}, {1, "F"}, {2, "A"}, {2, "F"}, {3, "G"}}, 2},
      {"every photo at several depths",
       {{0, "A|B"}, {0, "A|E"}, {1, "A|B|D"}, {1, "G|H"}, {2, "A"}, {2, "A|B|C"}, {2, "A|E"}, {3, "F"}, {3, "G"}, {3, "G|H"}},
       3},
  };
  // The extra paths go on photo 0 in every case, even "untagged", so they must lie outside A or
  // totalOfA would no longer hold.
  auto runCases = [&](const std::string& fixture, const std::vector<std::string>& alsoOnFirstPhoto) {
    for (const Case& k : cases) {
      // Clears the assignments but keeps the keywords, so their ids stay the same from case to
      // case.
      exec(s, "DELETE FROM image_keyword");
      for (const auto& [photo, path] : k.tags) s.addKeywords({path}, {ids[static_cast<std::size_t>(photo)]});
      s.addKeywords(alsoOnFirstPhoto, {ids[0]});
      const auto tree = s.keywordTree();
      const std::string label = fixture + ", " + k.name;
      expectCountsMatchSQL(s, tree, label);
      // The next line dereferences this node. A failure here leaves only the lambda, skipping its
      // remaining cases.
      ASSERT_NE(nodeAt(tree, "A"), nullptr);
      EXPECT_EQ(nodeAt(tree, "A")->totalCount, k.totalOfA) << label;
    }
  };
  runCases("ids in sequence", {});
  // Ids far apart, as after many deletions, take the counting's other lookup.
  exec(s, "INSERT INTO keyword (id, parentID, name, nameKey) VALUES (5000000, NULL, 'Far', 'far')");
  // Plain SQL is used to choose the id. nameKey must be the lower-case key, or addKeywords would
  // not find these rows and would create new ones with other ids.
  exec(s, "INSERT INTO keyword (id, parentID, name, nameKey) VALUES (5000001, ?, 'Near', 'near')",
       {s.findKeyword("G|H")->rawValue});
  runCases("ids far apart", {"Far", "G|H|Near"});
}

TEST(Collections, MembershipOrderAndErrors) {
  FileCatalog c;
  auto& s = *c.store;
  const auto ids = photos(s, 4);
  const CollectionID col = s.createCollection("Picks");
  s.addToCollection({ids[0], ids[1], ids[2]}, col);
  // Photo 1 is already a member and keeps index 1; photo 3, given twice, is added once with index
  // 3.
  s.addToCollection({ids[1], ids[3], ids[3]}, col);
  auto sortIndex = [&](ImageID id) {
    return scalar(s, "SELECT sortIndex FROM collection_image WHERE collectionID = ? AND imageID = ?",
                  {col.rawValue, id.rawValue});
  };
  EXPECT_EQ(sortIndex(ids[1]), 1);
  EXPECT_EQ(sortIndex(ids[3]), 3);
  // Photos 1 and 2 remain with indexes 1 and 2, so the next one added gets 2 + 1 = 3.
  s.removeFromCollection({ids[3], ids[0]}, col);
  s.addToCollection({ids[0]}, col);
  EXPECT_EQ(sortIndex(ids[0]), 3);  // the top number is reused, the gap at 0 is not

  const CollectionID set = s.createCollectionSet("Set", std::nullopt);
  const CollectionID smart = s.createSmartCollection("Smart", SmartRuleGroup{});
  // The kind of collection is checked even when there are no photos to add.
  EXPECT_EQ(thrown<CatalogKitError>([&] { s.addToCollection({}, set); }), CatalogKitError::notAManualCollection(set));
  EXPECT_EQ(thrown<CatalogKitError>([&] { s.addToCollection({ids[0]}, smart); }), CatalogKitError::notAManualCollection(smart));
  // An unknown id gives a CatalogError, while a collection of the wrong kind gives a
  // CatalogKitError.
  EXPECT_THROW(s.addToCollection({}, CollectionID{999}), CatalogError);
  EXPECT_THROW(s.addToCollection({ids[2], ImageID{999}}, s.createCollection("x")), SQLite::Exception);
  EXPECT_THROW(s.renameCollection(CollectionID{999}, "x"), CatalogError);
  s.renameCollection(col, "Picks");
  EXPECT_EQ(thrown<CatalogKitError>([&] { s.createCollection("in manual", col); }), CatalogKitError::notACollectionSet(col));
  s.deleteCollection(col);
  EXPECT_EQ(scalar(s, "SELECT COUNT(*) FROM collection_image WHERE collectionID = ?", {col.rawValue}), 0);
}

TEST(Collections, SetsNestMoveWithoutCyclesAndCount) {
  FileCatalog c;
  auto& s = *c.store;
  EXPECT_TRUE(s.collections().empty());
  EXPECT_TRUE(s.collectionTree().empty());
  const auto ids = photos(s, 3);
  const CollectionID top = s.createCollectionSet("zeta", std::nullopt);
  const CollectionID mid = s.createCollectionSet("Mid", top);
  const CollectionID leaf = s.createCollectionSet("leaf", mid);
  const CollectionID a = s.createCollection("alpha", mid);
  // The rule matches photos 1 and 2 once they are rated 5 below, while alpha holds photos 0 and 1
  // by hand.
  const CollectionID smart = s.createSmartCollection("rated", SmartRuleGroup{SmartRuleGroup::Match::all, {SmartCondition::rating(Comparison::atLeast, 4)}, {}}, leaf);
  s.addToCollection({ids[0], ids[1]}, a);
  s.setRating(5, {ids[1], ids[2]});

  EXPECT_EQ(thrown<CatalogKitError>([&] { s.moveCollection(top, top); }), CatalogKitError::collectionCycle());
  EXPECT_EQ(thrown<CatalogKitError>([&] { s.moveCollection(top, leaf); }), CatalogKitError::collectionCycle());
  EXPECT_EQ(thrown<CatalogKitError>([&] { s.moveCollection(leaf, a); }), CatalogKitError::notACollectionSet(a));
  EXPECT_EQ(thrown<CatalogKitError>([&] { s.moveCollection(leaf, smart); }), CatalogKitError::notACollectionSet(smart));
  EXPECT_THROW(s.moveCollection(CollectionID{999}, std::nullopt), CatalogError);
  // None of the refused moves changed top, which still has no parent.
  EXPECT_EQ(scalar(s, "SELECT parentID FROM collection WHERE id = ?", {top.rawValue}), -1);  // NULL

  const auto list = s.collections();
  auto countOf = [&](CollectionID id) {
    for (const auto& i : list)
      if (i.id == id) return i.imageCount;
    // -1 keeps an id that is not listed apart from a collection that holds no photos.
    return std::int64_t{-1};
  };
  EXPECT_EQ(countOf(a), 2);
  EXPECT_EQ(countOf(smart), 2);
  // Photo 1 is in both alpha and the smart collection but counts once: {0, 1} and {1, 2} make 3,
  // not 4.
  EXPECT_EQ(countOf(top), 3);  // manual members and the smart collection's photos

  const auto tree = s.collectionTree();
  ASSERT_EQ(tree.size(), 1u);
  ASSERT_EQ(tree[0].children.size(), 1u);
  const auto& midNode = tree[0].children[0];
  ASSERT_EQ(midNode.children.size(), 2u);
  EXPECT_EQ(midNode.children[0].info.id, leaf);  // sets first, although "alpha" < "leaf"
  EXPECT_EQ(midNode.children[1].info.id, a);

  // Moving leaf to the top level and then below top takes it out of mid, so alpha is the only
  // child left when mid is deleted.
  s.moveCollection(leaf, std::nullopt);
  s.moveCollection(leaf, top);
  s.deleteCollection(mid);  // its children move up to top
  EXPECT_EQ(scalar(s, "SELECT parentID FROM collection WHERE id = ?", {a.rawValue}), top.rawValue);
  // Unlike deleteCollection, this removes everything below the set as well. The photos themselves
  // stay in the catalog, as the image count shows.
  s.deleteCollectionTree(top);
  EXPECT_EQ(scalar(s, "SELECT COUNT(*) FROM collection"), 0);
  EXPECT_EQ(s.imageCount(), 3);

  // Unlike sibling keywords, collections may have names that differ only in case; the one made
  // first is listed first.
  const CollectionID x1 = s.createCollection("Same"), x2 = s.createCollection("same");
  const auto sameList = s.collections();
  EXPECT_EQ(sameList[0].id, x1);
  EXPECT_EQ(sameList[1].id, x2);
}

}  // namespace
}  // namespace zelto
