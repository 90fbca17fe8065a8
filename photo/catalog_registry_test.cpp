/*
 * Runs the registry functions on real files in a temporary folder and checks what they return,
 * what they throw and what they leave in catalogs.json. The functions take the data folder as an
 * argument and the tests pass no registry object between calls, so that file is the state which
 * carries one step to the next. Some tests write it by hand to feed in damaged or newer content,
 * then load it again to see what a change made of it. An empty catalog.sqlite is created where a
 * folder has to pass for a complete catalog.
 */
#include "photo/catalog_registry.h"

#include <thread>

#include <gtest/gtest.h>

#include "photo/catalog_locator.h"
#include "platform/core/unicode.h"
#include "platform/fs/fs_error.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

// Has to stay equal to the id spelled out in the raw JSON texts below: markOpened(kTripID) must
// find that entry, because an unknown id writes nothing and no file would be kept aside.
constexpr const char* kTripID = "11111111-2222-4333-8444-555555555555";

// The three paths are initialised in declaration order, each from the one before, so they cannot
// be reordered. The data folder itself is not created here; the fresh-install test depends on its
// absence.
class CatalogRegistryTest : public testing::Test {
 protected:
  TempDir dir;
  fs::path data = dir.path() / "Zelto";
  fs::path file = data / "catalogs.json";

  void writeRegistry(std::string_view text) { writeTestFile(file, text); }
  // Collects files whose names start with "catalogs.json." and so, thanks to the final dot, not
  // the live file. The data folder must exist, since the iterator throws on a missing one.
  // Iteration order is unspecified, so an element is safe to index only after the size was
  // asserted to be 1.
  std::vector<fs::path> asideFiles() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(data)) {
      // Searching backwards from position 0 can match at the start alone, which makes this a
      // prefix test.
      if (e.path().filename().string().rfind("catalogs.json.", 0) == 0) out.push_back(e.path());
    }
    return out;
  }
};

TEST_F(CatalogRegistryTest, FreshInstallListsOnlyTheMainCatalog) {
  CatalogRegistry r = CatalogLocator::loadRegistry(data);
  ASSERT_EQ(r.catalogs.size(), 1u);
  EXPECT_EQ(r.version, 1);
  EXPECT_EQ(r.catalogs[0], (CatalogEntry{"00000000-0000-0000-0000-00000000DA2C", "Main Catalog",
                                         data.string(), std::nullopt}));
  EXPECT_FALSE(r.activeID);
  // With no active id stored, the active entry falls back to the main catalog.
  EXPECT_EQ(r.activeEntry(), r.catalogs[0]);
  EXPECT_EQ(CatalogLocator::resolveActiveCatalog(data), data);
  EXPECT_FALSE(fs::exists(data));  // neither the folder nor the file was made
}

TEST_F(CatalogRegistryTest, ReadingDropsStoredMainEntriesAndRejectsPartialFiles) {
  // The stored main entry uses lower-case hex and another name and path. It must still be
  // recognised and dropped, so of the two stored entries one is left, and the built-in main entry
  // in front brings the size back to 2. The unknown member "extra" is no reason to reject the
  // file.
  writeRegistry(R"({"version":1,"activeID":"11111111-2222-4333-8444-555555555555","catalogs":[
    {"id":"00000000-0000-0000-0000-00000000da2c","name":"Old","path":"/old","lastOpened":"2026-01-01T00:00:00Z"},
    {"id":"11111111-2222-4333-8444-555555555555","name":"Trip","path":"/p/Trip.zeltocatalog",
     "lastOpened":"2026-10-10T07:15:00Z","extra":true}]})");
  CatalogRegistry r = CatalogLocator::loadRegistry(data);
  ASSERT_EQ(r.catalogs.size(), 2u);
  EXPECT_TRUE(r.catalogs[0].isMain());
  EXPECT_EQ(r.catalogs[0].name, "Main Catalog");
  EXPECT_EQ(r.catalogs[1].lastOpened, parseISO8601("2026-10-10T07:15:00Z"));
  EXPECT_EQ(r.activeEntry()->name, "Trip");

  // Each text breaks one thing: no version, no list, an entry without a path, an id that is no
  // UUID, an unparsable date, a version given as a string, and an object left unclosed. One bad
  // entry spoils the whole file, so the result is the main catalog alone.
  const char* partial[] = {
      R"({"catalogs":[]})",
      R"({"version":1})",
      R"({"version":1,"catalogs":[{"id":"11111111-2222-4333-8444-555555555555","name":"T"}]})",
      R"({"version":1,"catalogs":[{"id":"not-a-uuid","name":"T","path":"/t"}]})",
      R"({"version":1,"catalogs":[{"id":"11111111-2222-4333-8444-555555555555","name":"T","path":"/t","lastOpened":"yesterday"}]})",
      R"({"version":"1","catalogs":[]})",
      R"({"version":1,"catalogs":[]")",
  };
  for (const char* text : partial) {
    SCOPED_TRACE(text);
    writeRegistry(text);
    // Declared inside the loop so that a message from an earlier text cannot satisfy the check for
    // this one.
    RegistryProblem problem;
    CatalogRegistry bad = CatalogRegistry::load(data, &problem);
    EXPECT_EQ(bad.catalogs.size(), 1u);
    EXPECT_FALSE(bad.activeID);
    EXPECT_FALSE(problem.message.empty());
  }

  // A well-formed file may name an active id that is in no entry; the main catalog is then the
  // active one.
  writeRegistry(R"({"version":1,"activeID":"99999999-2222-4333-8444-555555555555","catalogs":[]})");
  EXPECT_TRUE(CatalogLocator::loadRegistry(data).activeEntry()->isMain());
}

TEST_F(CatalogRegistryTest, WrittenFileFormat) {
  fs::path parent = dir.path() / "Shoots";
  CatalogEntry trip = CatalogRegistry::createCatalog("Trip", parent, data);
  // Opening the main catalog is expressed by leaving activeID out, and the main entry itself is
  // not stored, so neither string may show up in the text.
  CatalogLocator::markOpened(CatalogRegistry::mainCatalogID, data);
  std::string text = readTestFile(file);
  EXPECT_EQ(text.find("activeID"), std::string::npos);
  EXPECT_EQ(text.find("Main Catalog"), std::string::npos);
  EXPECT_NE(text.find("\\/Shoots\\/Trip.zeltocatalog"), std::string::npos);  // "/" escaped

  CatalogLocator::markOpened(trip.id, data);
  text = readTestFile(file);
  // The quotes tie the search to a whole member name; a bare "id" or "name" could also match
  // inside a path or a value.
  auto at = [&](const char* key) { return text.find(std::string("\"") + key + "\""); };
  // Members come out in alphabetical order, at the top level and inside an entry.
  EXPECT_LT(at("activeID"), at("catalogs"));
  EXPECT_LT(at("catalogs"), at("version"));
  EXPECT_LT(at("id"), at("lastOpened"));
  EXPECT_LT(at("lastOpened"), at("name"));
  EXPECT_LT(at("name"), at("path"));
  EXPECT_NE(text.find('\n'), std::string::npos);  // pretty-printed
  Json j = parseJSON(text);
  EXPECT_EQ(j["activeID"], trip.id);
  EXPECT_TRUE(parseISO8601(j["catalogs"][0]["lastOpened"].get<std::string>()));
  // "2026-10-10T07:15:00Z" has 20 characters: 10 for the date, 8 for the time, plus T and Z.
  // Fractional seconds would make it longer.
  EXPECT_EQ(j["catalogs"][0]["lastOpened"].get<std::string>().size(), 20u);  // whole seconds
}

TEST_F(CatalogRegistryTest, MatchesLocation) {
  CatalogEntry e{kTripID, "Cat", "/a/b/./Cat.zeltocatalog", std::nullopt};
  // Paths are compared after normalising, so "." and ".." steps and a trailing slash make no
  // difference, while letter case does.
  EXPECT_TRUE(e.matchesLocation("/a/b/Cat.zeltocatalog"));
  EXPECT_TRUE(e.matchesLocation("/a/x/../b/Cat.zeltocatalog/"));
  EXPECT_FALSE(e.matchesLocation("/a/b/cat.zeltocatalog"));
  // The database path is appended to the stored text as it stands; the "." step survives, and
  // fs::path equality would notice if it did not.
  EXPECT_EQ(e.databaseURL(), fs::path("/a/b/./Cat.zeltocatalog/catalog.sqlite"));
}

TEST_F(CatalogRegistryTest, LongNamesInAnyScriptMakeAFolder) {
  std::string cjk;
  // Each round adds one character of three bytes, 300 bytes in all. A file name may commonly hold
  // 255 bytes, and ".zeltocatalog" takes 13 of them, so the limit has to be applied to bytes and
  // not to characters.
  for (int i = 0; i < 100; ++i) cjk += "\xe6\x97\x85";
  CatalogEntry e = CatalogRegistry::createCatalog(cjk, dir.path() / "cats", data);
  EXPECT_TRUE(fs::is_directory(e.directoryURL()));
  EXPECT_LE(e.directoryURL().filename().string().size(), 255u);
}

TEST_F(CatalogRegistryTest, CreateAndAddCatalogs) {
  fs::path parent = CatalogLocator::catalogsDirectory(data);
  CatalogEntry a = CatalogRegistry::createCatalog("Trip: Day 1/2", parent, data);
  // Both ":" and "/" turn into "-", in the display name as well as in the folder name.
  EXPECT_EQ(a.name, "Trip- Day 1-2");
  EXPECT_EQ(fs::path(a.path), parent / "Trip- Day 1-2.zeltocatalog");
  EXPECT_TRUE(fs::is_directory(a.path));
  // Creating a catalog makes the folder and the entry but not the database.
  EXPECT_FALSE(fs::exists(a.databaseURL()));
  // Asking for the same name in the same parent returns the existing entry, id included, so the
  // list stays at the main catalog plus one.
  CatalogEntry again = CatalogRegistry::createCatalog("Trip: Day 1/2", parent, data);
  EXPECT_EQ(again, a);
  CatalogRegistry r = CatalogLocator::loadRegistry(data);
  EXPECT_EQ(r.catalogs.size(), 2u);
  EXPECT_FALSE(r.activeID);  // creating does not activate

  // A name from user text cannot climb out of the parent.
  CatalogEntry sneaky = CatalogRegistry::createCatalog("../../etc", parent, data);
  EXPECT_EQ(fs::path(sneaky.path).parent_path(), parent);

  writeTestFile(dir.path() / "blocker", "x");  // a file where the parent should be
  EXPECT_THROW(CatalogRegistry::createCatalog("X", dir.path() / "blocker", data), FsError);

  fs::path existing = dir.path() / "Trip.zeltocatalog";
  fs::create_directories(existing);
  // Taken before the refused call, to show that a refusal leaves the registry file unchanged byte
  // for byte.
  std::string before = readTestFile(file);
  try {
    CatalogRegistry::addExistingCatalog(existing, data);
    ADD_FAILURE() << "a folder without a database was accepted";
  } catch (const FsError& e) {
    EXPECT_EQ(e.kase, FsError::Case::notFound);
    EXPECT_STREQ(e.what(), "\"Trip.zeltocatalog\" is not a Zelto catalog folder.");
  }
  EXPECT_EQ(readTestFile(file), before);

  // An empty file is enough, as the database has to be present but is not opened here.
  writeTestFile(existing / "catalog.sqlite", "");
  CatalogEntry added = CatalogRegistry::addExistingCatalog(existing, data);
  EXPECT_EQ(added.name, "Trip");
  // The same folder spelled with an extra "." step must lead to the existing entry and not to a
  // second one.
  EXPECT_EQ(CatalogRegistry::addExistingCatalog(dir.path() / "." / "Trip.zeltocatalog", data).id,
            added.id);
  // The four are the main catalog, "Trip- Day 1-2", the one made from "../../etc" and the added
  // "Trip". The blocked parent, the refused folder and the repeated calls add none.
  EXPECT_EQ(CatalogLocator::loadRegistry(data).catalogs.size(), 4u);
}

TEST_F(CatalogRegistryTest, FolderNamesThatAreNotUTF8AreKeptByteForByte) {
  // The byte E9 followed by a dot is not valid UTF-8. The escape ends at the dot because a dot is
  // no hex digit; a letter from a to f there would be read as part of it.
  const fs::path existing = dir.path() / "Caf\xe9.zeltocatalog";  // Latin-1, as old cards name it
  writeTestFile(existing / "catalog.sqlite", "");
  const CatalogEntry added = CatalogRegistry::addExistingCatalog(existing, data);
  const std::string text = readTestFile(file);
  EXPECT_TRUE(isValidUTF8(text));
  // The three bytes are the UTF-8 form of the replacement character, which stands in for the bad
  // byte in the readable text. The exact bytes must still come back on loading.
  EXPECT_NE(text.find("Caf\xef\xbf\xbd"), std::string::npos);  // what other readers see
  const CatalogRegistry again = CatalogLocator::loadRegistry(data);
  ASSERT_EQ(again.catalogs.size(), 2u);
  EXPECT_EQ(again.catalogs[1].path, existing.string());
  EXPECT_TRUE(again.catalogs[1].matchesLocation(existing));
  EXPECT_EQ(CatalogRegistry::addExistingCatalog(existing, data).id, added.id);

  // Byte lists that are no path are refused like any bad member.
  for (const char* bytes : {"[]", "[0]", "[256]", "[-1]", "\"x\"", "[1.5]"}) {
    // Id, name and path are valid here, so a refusal can come from pathBytes alone. The lists
    // tried are an empty one, a zero byte, values above and below the byte range, a string and a
    // fraction.
    const std::string bad = std::string(R"({"version":1,"catalogs":[{"id":")") + kTripID +
                            R"(","name":"T","path":"\/t","pathBytes":)" + bytes + "}]}";
    // Decoding is called directly because load reports a problem and falls back instead of
    // throwing.
    EXPECT_THROW(detail::decodeRegistry(parseJSON(bad)), JsonError) << bytes;
  }
}

TEST_F(CatalogRegistryTest, ActivateResolveAndRemove) {
  CatalogEntry trip = CatalogRegistry::createCatalog("Trip", dir.path(), data);
  CatalogRegistry::setActiveCatalog(trip, data);
  // Active but without its database (moved, deleted, drive unplugged): the main one opens.
  EXPECT_EQ(CatalogLocator::resolveActiveCatalog(data), data);
  // Falling back does not clear the choice: once the database is there again, the same call
  // resolves to the trip folder.
  EXPECT_EQ(CatalogLocator::loadRegistry(data).activeID, trip.id);
  writeTestFile(trip.databaseURL(), "");
  EXPECT_EQ(CatalogLocator::resolveActiveCatalog(data), trip.directoryURL());
  EXPECT_TRUE(CatalogLocator::loadRegistry(data).catalogs[1].lastOpened);

  std::string before = readTestFile(file);
  // An id that is in no entry must not cause a change to the file.
  CatalogLocator::markOpened("99999999-2222-4333-8444-555555555555", data);
  EXPECT_EQ(readTestFile(file), before);

  // With the file gone, any write would bring it back, even one with identical content. The saved
  // text restores it afterwards for the real removal.
  fs::remove(file);
  CatalogLocator::removeCatalog(CatalogRegistry::mainCatalogID, data);
  EXPECT_FALSE(fs::exists(file));  // not even rewritten
  writeTestFile(file, before);
  CatalogLocator::removeCatalog(trip.id, data);
  CatalogRegistry r = CatalogLocator::loadRegistry(data);
  EXPECT_EQ(r.catalogs.size(), 1u);
  EXPECT_FALSE(r.activeID);
  EXPECT_TRUE(fs::exists(trip.directoryURL()));  // the folder stays on disk
}

TEST_F(CatalogRegistryTest, UnreadableOrNewerFileIsKeptAsideBeforeAWrite) {
  writeRegistry(R"({"version":1,"catalogs":[{"id":"11111111-2222-4333-8444-555555555555",)");
  RegistryProblem problem;
  CatalogRegistry r = CatalogLocator::loadRegistry(data, &problem);
  EXPECT_EQ(r.catalogs.size(), 1u);
  EXPECT_FALSE(problem.message.empty());
  EXPECT_TRUE(asideFiles().empty());  // reading alone moves nothing

  RegistryProblem writeProblem;
  // The change does nothing, yet the update still moves the damaged file aside and writes a fresh
  // one.
  CatalogLocator::updateRegistry(
      data, [](CatalogRegistry&) {}, &writeProblem);
  auto aside = asideFiles();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(writeProblem.keptAs, aside[0]);
  EXPECT_NE(aside[0].filename().string().find(".corrupt-"), std::string::npos);
  EXPECT_NE(readTestFile(aside[0]).find("11111111"), std::string::npos);
  EXPECT_EQ(CatalogRegistry::load(data).catalogs.size(), 1u);

  // A newer file is used as read, kept aside at the first write, and the
  // file written afterwards is this version's.
  std::string newer = R"({"version":2,"catalogs":[{"id":"11111111-2222-4333-8444-555555555555",
    "name":"Trip","path":"/t","future":1}]})";
  writeRegistry(newer);
  // Cleared because it still holds the message from the damaged file, which would make the next
  // check pass by itself.
  problem = {};
  EXPECT_EQ(CatalogLocator::loadRegistry(data, &problem).catalogs.size(), 2u);
  EXPECT_FALSE(problem.message.empty());
  CatalogLocator::markOpened(kTripID, data);
  // The second call finds a file of the current version and must keep nothing more aside: one
  // damaged plus one newer file makes two.
  CatalogLocator::markOpened(kTripID, data);
  aside = asideFiles();
  ASSERT_EQ(aside.size(), 2u);
  EXPECT_EQ(parseJSON(readTestFile(file))["version"], 1);
  EXPECT_EQ(CatalogLocator::loadRegistry(data).activeEntry()->name, "Trip");
}

TEST_F(CatalogRegistryTest, VersionsOutOfRangeAreNewer) {
  // The first number is 2^64 - 1 and the second 2^63, one more than a signed 64-bit integer can
  // hold. Wrapped to signed they would be negative and could pass for an old version.
  for (const char* version : {"18446744073709551615", "9223372036854775808"}) {
    SCOPED_TRACE(version);
    const std::string text = std::string(R"({"version":)") + version +
                             R"(,"catalogs":[{"id":"11111111-2222-4333-8444-555555555555","name":"Trip","path":"/t"}]})";
    writeRegistry(text);
    // Clears what the previous round kept aside, so each round can expect exactly one file. It
    // runs after writeRegistry, when the folder is sure to exist.
    for (const auto& f : asideFiles()) fs::remove(f);
    RegistryProblem problem;
    EXPECT_EQ(CatalogLocator::loadRegistry(data, &problem).catalogs.size(), 2u);
    EXPECT_NE(problem.message.find("newer"), std::string::npos);
    CatalogLocator::markOpened(kTripID, data);
    auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_NE(aside[0].filename().string().find(".newer-"), std::string::npos);
    EXPECT_EQ(readTestFile(aside[0]), text);
  }
}

TEST_F(CatalogRegistryTest, ConcurrentChangesAreAllKept) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value since the loop changes it; the fixture captured by
    // reference outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        CatalogRegistry::createCatalog("C" + std::to_string(t) + "-" + std::to_string(i),
                                       dir.path() / "cats", data);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Four threads with five distinct names each give 20 entries, plus the main one. Two calls that
  // read the same state and wrote in turn would lose an entry and lower the count.
  EXPECT_EQ(CatalogLocator::loadRegistry(data).catalogs.size(), 21u);
}

TEST(CatalogLocator, Folders) {
  fs::path data = "/home/a/.local/share/Zelto", cache = "/home/a/.cache/Zelto/Previews";
  // The "." step shows that the main folder is recognised by its normalised path. It uses the
  // separate cache folder, while other catalogs hold their previews inside themselves.
  EXPECT_EQ(CatalogLocator::previewsDirectory(data / ".", cache, data), cache);
  EXPECT_EQ(CatalogLocator::previewsDirectory("/p/T.zeltocatalog", cache, data),
            fs::path("/p/T.zeltocatalog/Previews"));
  EXPECT_EQ(CatalogLocator::cullAnalysisDirectory("/p/T"), fs::path("/p/T/CullAnalysis"));
  EXPECT_EQ(CatalogLocator::aiMasksDirectory("/p/T"), fs::path("/p/T/AIMasks"));
  TempHome home;
  EXPECT_EQ(CatalogLocator::applicationSupportDirectory(), home.path() / ".local/share" / "Zelto");
}

}  // namespace
}  // namespace zelto
