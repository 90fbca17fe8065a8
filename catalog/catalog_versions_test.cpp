// Tests of versions, snapshots and stacks.
#include "catalog/catalog_versions.h"

#include <gtest/gtest.h>

#include "catalog/catalog_kit_error.h"
#include "catalog/catalog_test_support.h"
#include "tests/support/thrown.h"

namespace zelto {
namespace {

using namespace testing_support;

// Exercises versions, snapshots and stacks through CatalogStore, on catalogs filled with photos
// whose paths end in their index. Fixture builds a catalog for each test and keeps the photo ids
// in insertion order, while the auto-stacking test makes a new catalog for each of its cases.
// Within a test the steps build on each other: later checks rely on the rows that earlier calls
// left, so moving a step changes what follows. Some checks read the tables with SQL, to see rows
// and columns that the store's own methods do not report.
EditRecipe edited(float exposure) {
  EditRecipe r = EditRecipe::defaultRecipe();
  r.exposure = exposure;
  return r;
}

// ids[i] is the photo with path "/p/i", so tests can name photos by index.
struct Fixture {
  FileCatalog c;
  // Bound to the store inside c, so c must be declared first: members are initialised in the order
  // of their declaration.
  CatalogStore& s = *c.store;
  std::vector<ImageID> ids;
  Fixture(int n = 2) {
    std::vector<NewImage> batch;
    for (int i = 0; i < n; ++i) batch.push_back(photo("/p/" + std::to_string(i)));
    for (const auto& r : s.insertImages(batch)) ids.push_back(r.id);
  }
  // Counts the real rows, unlike versionCounts, which reports 1 for a photo that has none.
  std::int64_t rows(ImageID id) { return scalar(s, "SELECT COUNT(*) FROM version WHERE imageID = ?", {id.rawValue}); }
};

TEST(Versions, CopiesDefaultsAndNames) {
  Fixture f;
  const ImageID p = f.ids[0];
  EXPECT_TRUE(f.s.versions(p).empty());
  EXPECT_EQ(f.s.versionCounts({}).size(), 0u);
  // The photo has no rows yet, so this call creates Master as well as the copy; the blank name
  // takes the fallback.
  const VersionID copy = f.s.createVirtualCopy(p, " \n\t", std::nullopt);
  auto vs = f.s.versions(p);
  ASSERT_EQ(vs.size(), 2u);
  EXPECT_EQ(vs[0].name, "Master");
  EXPECT_TRUE(vs[0].isDefault && vs[0].isIdentity);
  EXPECT_EQ(vs[1].id, copy);
  EXPECT_EQ(vs[1].name, "Virtual Copy");
  EXPECT_FALSE(vs[1].isDefault);
  // Finds the Master that the copy brought with it and adds no second default.
  EXPECT_EQ(f.s.ensureDefaultVersion(p), vs[0].id);
  // The second photo has no rows and still counts as 1.
  EXPECT_EQ(f.s.versionCounts({p, f.ids[1]}), (std::unordered_map<ImageID, std::int64_t>{{p, 2}, {f.ids[1], 1}}));

  f.s.saveVersionRecipe(edited(0.5f), copy);
  EXPECT_EQ(f.s.versionRecipe(copy), edited(0.5f));
  // Saving into the copy must leave the default as it was.
  EXPECT_EQ(f.s.versionRecipe(vs[0].id), EditRecipe::defaultRecipe());
  const VersionID copy2 = f.s.createVirtualCopy(p, "  B&W  ", copy);
  EXPECT_EQ(f.s.versions(p)[2].name, "B&W");
  EXPECT_EQ(f.s.versionRecipe(copy2), edited(0.5f));
  f.s.saveVersionRecipe(EditRecipe::defaultRecipe(), copy2);  // identity save never deletes a copy
  EXPECT_TRUE(f.s.versions(p)[2].isIdentity);
  f.s.renameVersion(copy2, "");
  EXPECT_EQ(f.s.versions(p)[2].name, "Version");

  EXPECT_EQ(thrown<VersionError>([&] { f.s.renameVersion(VersionID{999}, "x"); }),
            VersionError::versionNotFound(VersionID{999}));
  // The source exists but belongs to the first photo, which is a different error from a missing
  // version.
  EXPECT_EQ(thrown<VersionError>([&] { f.s.createVirtualCopy(f.ids[1], "x", copy); }),
            VersionError::versionImageMismatch(copy, f.ids[1]));
  // Both arguments are wrong for each other here; the missing photo is the one reported.
  EXPECT_EQ(thrown<VersionError>([&] { f.s.createVirtualCopy(ImageID{999}, "x", copy); }),
            VersionError::imageNotFound(ImageID{999}));
  EXPECT_EQ(thrown<VersionError>([&] { f.s.ensureDefaultVersion(ImageID{999}); }),
            VersionError::imageNotFound(ImageID{999}));
  EXPECT_EQ(VersionError::versionNotFound(VersionID{3}), VersionError::versionNotFound(VersionID{3}));
  // The same id under another case must not compare equal, or the error checks in these tests
  // would prove little.
  EXPECT_FALSE(VersionError::versionNotFound(VersionID{3}) == VersionError::cannotDeleteDefaultVersion(VersionID{3}));
  EXPECT_EQ(VersionID{7}.description(), "version7");
  EXPECT_EQ(SnapshotID{7}.description(), "snapshot7");

  f.s.makeDefaultVersion(copy);
  // Repeating the call on the current default must still leave exactly one default.
  f.s.makeDefaultVersion(copy);
  EXPECT_EQ(scalar(f.s, "SELECT COUNT(*) FROM version WHERE imageID = ? AND isDefault = 1", {p.rawValue}), 1);
  // Only the flag has moved, yet the photo's recipe is now the copy's.
  EXPECT_EQ(f.s.storedRecipeJSON(p), edited(0.5f).storageForm().encodedJSON());
}

// Follows the row count through each way a photo can lose its versions: by deleting a copy, by
// deleting a lone default, and by saving an identity recipe into one.
TEST(Versions, DeletingFollowsTheLastVersionRule) {
  Fixture f;
  const ImageID p = f.ids[0];
  const VersionID copy = f.s.createVirtualCopy(p, "c", std::nullopt);
  const VersionID master = f.s.ensureDefaultVersion(p);
  // Refused because the copy still exists.
  EXPECT_EQ(thrown<VersionError>([&] { f.s.deleteVersion(master); }), VersionError::cannotDeleteDefaultVersion(master));
  f.s.deleteVersion(copy);  // leaves an identity default without snapshots: it goes too
  EXPECT_EQ(f.rows(p), 0);

  const VersionID master2 = f.s.ensureDefaultVersion(p);
  // The snapshot holds an edited recipe, but master2 itself stays an identity. The snapshot is
  // thus the one thing that keeps the row when copy2 is deleted below.
  f.s.addSnapshot(master2, "keep", edited(1));
  const VersionID copy2 = f.s.createVirtualCopy(p, "c", std::nullopt);
  f.s.deleteVersion(copy2);
  EXPECT_EQ(f.rows(p), 1);  // the snapshot keeps its default
  // As the only version left, the default may be deleted, and its snapshot goes with it.
  f.s.deleteVersion(master2);
  EXPECT_EQ(f.rows(p), 0);
  EXPECT_EQ(scalar(f.s, "SELECT COUNT(*) FROM snapshot"), 0);
  EXPECT_TRUE(f.s.snapshots(master2).empty());
  EXPECT_THROW(f.s.deleteVersion(master2), VersionError);

  const VersionID alone = f.s.ensureDefaultVersion(p);
  f.s.saveVersionRecipe(EditRecipe::defaultRecipe(), alone);  // identity into a lone default: deleted
  EXPECT_EQ(f.rows(p), 0);
}

TEST(Snapshots, KeepTheNewestHundredAndRoundTrip) {
  Fixture f;
  const VersionID v = f.s.ensureDefaultVersion(f.ids[0]);
  const VersionID other = f.s.ensureDefaultVersion(f.ids[1]);
  // This snapshot has a lower id than those of v, so pruning that ignored the version would remove
  // it first.
  const SnapshotID otherSnap = f.s.addSnapshot(other, "o", edited(2));
  const SnapshotID first = f.s.addSnapshot(v, " \n", EditRecipe::defaultRecipe());
  EXPECT_EQ(f.s.snapshots(v)[0].name, "Snapshot");
  EXPECT_EQ(f.s.snapshotRecipe(first), EditRecipe::defaultRecipe());
  // Reads the stored text itself: the default recipe is kept as the plain recipe's JSON and still
  // loads as the default recipe above.
  EXPECT_EQ(f.c.store->writer().read([&](Database& db) {
    return db.fetchText("SELECT CAST(recipeJSON AS TEXT) FROM snapshot WHERE id = ?", {first.rawValue});
  }),
            EditRecipe::plainRecipe().encodedJSON());
  // These 99 join the first snapshot to make exactly 100, so nothing is pruned yet.
  for (int i = 1; i < 100; ++i) f.s.addSnapshot(v, "s" + std::to_string(i), edited(static_cast<float>(i) / 10));
  EXPECT_EQ(f.s.snapshots(v).size(), 100u);
  // The 101st snapshot pushes out the first, the one with the lowest id.
  const SnapshotID newest = f.s.addSnapshot(v, "newest", edited(9));
  const auto list = f.s.snapshots(v);
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list.front().id, newest);
  EXPECT_EQ(thrown<VersionError>([&] { f.s.snapshotRecipe(first); }), VersionError::snapshotNotFound(first));
  EXPECT_EQ(f.s.snapshotRecipe(otherSnap), edited(2));
  EXPECT_EQ(f.s.snapshotRecipe(newest), edited(9));

  f.s.renameSnapshot(newest, "\t");
  EXPECT_EQ(f.s.snapshots(v).front().name, "Snapshot");
  f.s.deleteSnapshot(newest);
  EXPECT_EQ(thrown<VersionError>([&] { f.s.deleteSnapshot(newest); }), VersionError::snapshotNotFound(newest));
  EXPECT_EQ(thrown<VersionError>([&] { f.s.addSnapshot(VersionID{999}, "x", edited(1)); }),
            VersionError::versionNotFound(VersionID{999}));
  // v has 99 left after the delete, and the other version still has its one.
  EXPECT_EQ(scalar(f.s, "SELECT COUNT(*) FROM snapshot"), 100);
}

// ---- stacks -------------------------------------------------------------------

struct StackFixture : Fixture {
  explicit StackFixture(int n) : Fixture(n) {}
  // Reads the stored size column and does not count members, so a size that was not updated shows
  // up. The parameter hides the store s, hence this->s.
  std::int64_t size(StackID s) { return scalar(this->s, "SELECT size FROM stack WHERE id = ?", {s.rawValue}); }
  std::int64_t stacks() { return scalar(this->s, "SELECT COUNT(*) FROM stack"); }
};

// Photos move between stacks step by step. After each step the stacks that lost members must have
// the right size and cover, or be gone when fewer than two photos remain.
TEST(Stacks, MembershipKeepsSizesAndCovers) {
  StackFixture f(6);
  const auto& p = f.ids;
  // Capture times rise with the id, so members are expected in index order, apart from the photo
  // whose time is cleared next.
  exec(f.s, "UPDATE image SET captureDate = id * 10");
  exec(f.s, "UPDATE image SET captureDate = NULL WHERE id = ?", {p[5].rawValue});
  // A photo listed twice counts once, and without a given cover the first member becomes the
  // cover.
  const StackID s1 = f.s.createStack({p[0], p[0], p[1]}, std::nullopt);
  EXPECT_EQ(f.s.stack(s1), (StackInfo{s1, p[0], {p[0], p[1]}}));
  EXPECT_THROW(f.s.createStack({p[2], ImageID{999}}, std::nullopt), CatalogKitError);
  // The cover exists as a photo but is not among those listed.
  EXPECT_EQ(thrown<CatalogKitError>([&] { f.s.createStack({p[2], p[3]}, p[4]); }), CatalogKitError::coverNotInStack(p[4]));
  EXPECT_EQ(thrown<CatalogKitError>([&] { f.s.createStack({p[2], p[3], ImageID{999}}, ImageID{999}); }),
            CatalogKitError::coverNotInStack(ImageID{999}));
  // Only one real photo remains here, and that is reported before the bad cover. With two real
  // photos, as in the call above, the cover is the error.
  EXPECT_EQ(thrown<CatalogKitError>([&] { f.s.createStack({p[2], ImageID{999}}, ImageID{999}); }),
            CatalogKitError::stackNeedsTwoImages());
  // The failed calls have left no stack behind.
  EXPECT_EQ(f.stacks(), 1);

  // Taking two of a three-photo stack leaves one: that stack goes.
  const StackID s2 = f.s.createStack({p[0], p[1], p[2]}, p[1]);
  // The first stack lost both its photos to this one, so the total is still 1.
  EXPECT_EQ(f.stacks(), 1);
  const StackID s3 = f.s.createStack({p[0], p[1], p[5]}, p[5]);
  EXPECT_EQ(f.s.stack(s2), std::nullopt);
  // The photo left alone must lose its link to the stack that was removed.
  EXPECT_EQ(scalar(f.s, "SELECT stackID IS NULL FROM image WHERE id = ?", {p[2].rawValue}), 1);
  EXPECT_EQ(f.s.stack(s3), (StackInfo{s3, p[5], {p[5], p[0], p[1]}}));  // no capture time first

  // Taking two (with the cover) of a four-photo stack leaves two with a new cover.
  f.s.unstack({p[5]});
  // The cover was taken out, so the earliest remaining photo takes its place.
  EXPECT_EQ(f.s.stack(s3), (StackInfo{s3, p[0], {p[0], p[1]}}));
  // Takes p[1] out of s3, which leaves p[0] alone and ends that stack.
  const StackID s4 = f.s.createStack({p[1], p[2], p[3], p[4]}, p[2]);
  EXPECT_EQ(f.s.stack(s3), std::nullopt);
  // Takes p[2], the cover of s4, and p[4]; p[1] and p[3] remain, with p[1] as the new cover.
  const StackID s5 = f.s.createStack({p[2], p[4]}, std::nullopt);
  EXPECT_EQ(f.s.stack(s4), (StackInfo{s4, p[1], {p[1], p[3]}}));
  EXPECT_EQ(f.size(s4), 2);
  EXPECT_EQ(f.size(s5), 2);

  f.s.setStackCover(p[4]);
  EXPECT_EQ(f.s.stack(s5)->cover, p[4]);
  f.s.unstack({});
  // Leaves p[3] alone in s4, so that stack goes and only the two photos of s5 are still stacked.
  f.s.unstack({p[1]});
  EXPECT_EQ(f.s.stack(s4), std::nullopt);
  EXPECT_EQ(scalar(f.s, "SELECT COUNT(*) FROM image WHERE stackID IS NOT NULL"), 2);
  EXPECT_EQ(thrown<CatalogKitError>([&] { f.s.setStackCover(p[1]); }), CatalogKitError::imageNotStacked(p[1]));
  EXPECT_EQ(thrown<CatalogKitError>([&] { f.s.setStackCover(ImageID{999}); }),
            CatalogKitError::imageNotStacked(ImageID{999}));
  f.s.dissolveStack(s5);
  // An unknown stack is ignored and does not throw.
  f.s.dissolveStack(StackID{999});
  EXPECT_EQ(f.s.stack(s5), std::nullopt);
  EXPECT_EQ(f.stacks(), 0);
}

// Each case gives shots, a window in seconds and a largest stack size, and lists the expected
// stacks as shot indexes. The window limits the gap between neighbours, not the length of the
// whole stack: in the first case 0, 2 and 4 join with a window of 3, while 8 is 4 seconds later
// and stays out.
TEST(Stacks, AutoStackingByCaptureTime) {
  struct Shot {
    double t;
    const char* model;  // nullptr: no make and no model
  };
  struct Case {
    const char* name;
    std::vector<Shot> shots;
    double window;
    std::int64_t largest;
    std::vector<std::vector<int>> stacks;
  };
  std::vector<Shot> burst51, burst52;
  // Shots 0 to 50 go to burst51 and shot 51 alone to burst52; the insert below then puts the first
  // 51 in front of it.
  for (int i = 0; i < 52; ++i) (i < 51 ? burst51 : burst52).push_back({i * 0.1, "A"});
  burst52.insert(burst52.begin(), burst51.begin(), burst51.end());
  std::vector<std::vector<int>> first50(1);
  for (int i = 0; i < 50; ++i) first50[0].push_back(i);
  auto fiftyAndTwo = first50;
  // With a limit of 50, 52 shots leave two over, which form a second stack; 51 leave only one,
  // which stays unstacked.
  fiftyAndTwo.push_back({50, 51});
  const std::vector<Case> cases{
      {"neighbour gaps", {{0, "A"}, {2, "A"}, {4, "A"}, {8, "A"}}, 3, 50, {{0, 1, 2}}},
      {"gap equal to window joins", {{0, "A"}, {3, "A"}}, 3, 50, {{0, 1}}},
      {"two models", {{0, "A"}, {0, "B"}}, 3, 50, {}},
      {"no make and model is one camera", {{0, nullptr}, {1, nullptr}}, 3, 50, {{0, 1}}},
      {"51 in a burst", burst51, 3, 50, first50},
      {"52 in a burst", burst52, 3, 50, fiftyAndTwo},
      {"window 0: equal times only", {{5, "A"}, {5, "A"}, {5.5, "A"}}, 0, 50, {{0, 1}}},
      {"negative window acts as 0", {{5, "A"}, {5.5, "A"}}, -1, 50, {}},
      {"largest below 2 pairs", {{0, "A"}, {1, "A"}, {2, "A"}, {3, "A"}, {4, "A"}}, 3, 1, {{0, 1}, {2, 3}}},
  };
  for (const Case& k : cases) {
    FileCatalog c;
    std::vector<NewImage> batch;
    for (std::size_t i = 0; i < k.shots.size(); ++i) {
      NewImage n = photo("/p/" + std::to_string(i));
      n.captureDate = timeFromSeconds(1000 + k.shots[i].t);
      if (k.shots[i].model) n.make = "Make", n.model = k.shots[i].model;
      batch.push_back(n);
    }
    std::vector<ImageID> ids;
    for (const auto& r : c.store->insertImages(batch)) ids.push_back(r.id);
    const AutoStackResult r = c.store->autoStack(k.window, k.largest);
    std::int64_t stacked = 0;
    for (const auto& g : k.stacks) stacked += static_cast<std::int64_t>(g.size());
    // The result holds the number of stacks and of stacked photos: for the pairs {0, 1} and {2, 3}
    // these are 2 and 4.
    EXPECT_EQ(r, (AutoStackResult{static_cast<std::int64_t>(k.stacks.size()), stacked})) << k.name;
    std::vector<std::vector<int>> found;
    // The catalog is new for each case, so stack ids are expected to run from 1 in the order of
    // creation.
    for (std::int64_t sid = 1; sid <= r.stacksCreated; ++sid) {
      auto info = c.store->stack(StackID{sid});
      ASSERT_TRUE(info) << k.name;
      std::vector<int> members;
      // Turns ids back into shot indexes. An id that is not found becomes ids.size(), which
      // matches no expected index.
      for (ImageID m : info->members) members.push_back(static_cast<int>(std::find(ids.begin(), ids.end(), m) - ids.begin()));
      EXPECT_EQ(info->cover, info->members.front()) << k.name;
      found.push_back(members);
    }
    EXPECT_EQ(found, k.stacks) << k.name;
    // Photos already stacked are left alone, and a single one left over still has no partner, so a
    // second run creates nothing.
    EXPECT_EQ(c.store->autoStack(k.window, k.largest), AutoStackResult{}) << k.name << " (second run)";
  }
}

}  // namespace
}  // namespace zelto
