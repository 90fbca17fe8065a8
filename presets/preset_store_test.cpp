/*
 * Drives a PresetStore against real files in a temporary folder and checks what it returns, throws
 * and leaves on disk. Files get there in two ways: through save, which validates and names the
 * file by id, or through put and writeTestFile, which store any content under any name. The second
 * way lets a listing meet duplicates, built-in ids and broken files that save would not produce.
 * Results are read back through the store or as raw bytes. The last two tests check problem texts
 * and the default folder without a store.
 */
#include "presets/preset_store.h"

#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fs/fs_error.h"
#include "presets/preset_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using testing::userPreset;
using testing_support::thrown;

// Built-ins are left out unless userOnly is false, and the given order is kept, so a test can
// compare the sorted user part of a listing directly.
std::vector<std::string> names(const std::vector<DevelopPreset>& presets, bool userOnly = true) {
  std::vector<std::string> out;
  for (const DevelopPreset& p : presets) {
    if (!userOnly || !p.isBuiltIn()) out.push_back(p.name);
  }
  return out;
}

// googletest builds a new fixture for each test, so no preset carries over. Members initialise in
// declaration order: folder needs dir, and store needs folder. The fixture creates neither "a" nor
// "DevelopPresets", so a first save has to make both levels.
struct StoreTest : ::testing::Test {
  TempDir dir;
  fs::path folder = dir.path() / "a" / "DevelopPresets";
  PresetStore store{folder};
  // Bypasses save: the file name need not match the preset's id, and the preset need not be valid.
  void put(const std::string& name, const DevelopPreset& p) { writeTestFile(folder / name, PresetFile::encode(p)); }
};

TEST_F(StoreTest, MissingFolderListsTheBuiltInsAndTheFirstSaveCreatesIt) {
  PresetListing l = store.listing();
  EXPECT_EQ(l.presets, DevelopPreset::builtIns());
  EXPECT_TRUE(l.problems.empty());
  // The blanks and the newline around the name check that save trims both ends before it writes.
  DevelopPreset p = userPreset("  Portrait\n");
  store.save(p);
  ASSERT_TRUE(fs::exists(folder / (p.id + ".json")));
  std::optional<DevelopPreset> back = store.preset(p.id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "Portrait");
  EXPECT_EQ(store.userPresets().size(), 1u);
  // 13 built-ins plus the one just saved. Built-in ids count from 1 while the vector counts from
  // 0, so id 4 is element 3 below.
  EXPECT_EQ(store.allPresets().size(), 14u);
  EXPECT_EQ(*store.preset(DevelopPreset::builtInID(4)), DevelopPreset::builtIns()[3]);
}

TEST_F(StoreTest, ProblemsAreReportedFileByFileInNameOrder) {
  DevelopPreset a = userPreset("A");
  DevelopPreset builtIn = DevelopPreset::builtIns()[0];
  DevelopPreset invalid = userPreset("Bad");
  // Six values are out of range here, the exposure and five tone values, but the reason expected
  // below stops after the first three.
  invalid.recipe.exposure = 9;
  invalid.recipe.tone = {101, 101, 101, 101, 101};
  DevelopPreset newer = userPreset("New");
  put("1-first.json", a);
  put("2-duplicate.json", a);
  put("3-builtin.json", builtIn);
  put("4-invalid.json", invalid);
  // The preset is 0 instead of an object, yet the expected problem is the version: a newer format
  // must be recognised before its body is judged.
  writeTestFile(folder / "5-newer.json", R"({"format":"zelto.develop-preset","formatVersion":7,"preset":0})");
  writeTestFile(folder / ".hidden.json", "not json");
  writeTestFile(folder / "6-big.json", std::string(6'000'000, ' '));
  fs::create_directories(folder / "7-folder.json");
  // A FIFO without a writer would block a plain open for reading, and /dev/zero has no end, so a
  // careless reader would hang on either of these two entries.
  ASSERT_EQ(::mkfifo((folder / "8-fifo.json").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", folder / "9-zero.json");
  // Neither this file nor notes.txt appears among the presets or the problems, because the
  // extension must be exactly "json", case included.
  put("UPPER.JSON", userPreset("Upper"));
  writeTestFile(folder / "notes.txt", "x");

  PresetListing l = store.listing();
  EXPECT_EQ(names(l.presets), (std::vector<std::string>{"A"}));
  ASSERT_EQ(l.problems.size(), 9u);
  // Plain byte order puts '.' before the digits, so the hidden file comes first although it was
  // written later.
  EXPECT_EQ(l.problems[0], (PresetFileProblem{".hidden.json", "not a develop preset file"}));
  EXPECT_EQ(l.problems[1], (PresetFileProblem{"2-duplicate.json", "duplicate preset id"}));
  EXPECT_EQ(l.problems[2], (PresetFileProblem{"3-builtin.json", "uses a built-in preset id"}));
  EXPECT_EQ(l.problems[3].reason,
            "invalid values: exposure=9.0 outside -5.0...5.0; tone.contrast=101.0 outside -100.0...100.0; "
            "tone.highlights=101.0 outside -100.0...100.0");
  EXPECT_EQ(l.problems[4], (PresetFileProblem{"5-newer.json", "written by a newer version (format 7)"}));
  EXPECT_EQ(l.problems[5], (PresetFileProblem{"6-big.json", "file too large"}));
  EXPECT_EQ(l.problems[6].fileName, "7-folder.json");
  EXPECT_NE(l.problems[6].reason.find("Is a directory"), std::string::npos) << l.problems[6].reason;
  EXPECT_EQ(l.problems[7].fileName, "8-fifo.json");
  EXPECT_NE(l.problems[7].reason.find("not a regular file"), std::string::npos);
  EXPECT_EQ(l.problems[8].fileName, "9-zero.json");
}

// "animals" sorts before "People" only if case is ignored, the accented name falls between D and
// P, and 2 comes before 10 because digits compare by value.
TEST_F(StoreTest, UserPresetsSortByGroupThenNameAsTheLocaleSorts) {
  // The tests run under LANG=en_US.UTF-8 (see CMakeLists.txt).
  std::vector<DevelopPreset> list = {userPreset("Portrait 10", "People"), userPreset("portrait 2", "People"),
                                     userPreset("Zebra", "animals"), userPreset("\u00c9t\u00e9", "People"),
                                     userPreset("Dup", "People"), userPreset("Dup", "People")};
  for (const DevelopPreset& p : list) store.save(p);
  std::vector<DevelopPreset> user = store.userPresets();
  EXPECT_EQ(names(user), (std::vector<std::string>{"Zebra", "Dup", "Dup", "\u00c9t\u00e9", "portrait 2", "Portrait 10"}));
  // Equal group and name keep file-name order.
  EXPECT_LT(user[1].id, user[2].id);
}

TEST_F(StoreTest, SaveRefusesBuiltInIdsAndInvalidPresetsWithoutTouchingTheFile) {
  DevelopPreset p = userPreset("Keep");
  store.save(p);
  // The blank and NaN presets below share this id, so a write that slipped through would change
  // this very file; comparing its bytes shows that a refusal leaves it alone.
  std::string before = readTestFile(folder / (p.id + ".json"));

  auto builtIn = thrown<PresetStoreError>([&] { store.save(DevelopPreset::builtIns()[2]); });
  EXPECT_EQ(builtIn, PresetStoreError(PresetStoreError::Case::builtIn, DevelopPreset::builtInID(3)));
  EXPECT_STREQ(builtIn.what(), "builtIn(00000000-0000-0000-0000-00000000D003)");

  DevelopPreset blank = p;
  blank.name = "   ";
  auto invalid = thrown<PresetStoreError>([&] { store.save(blank); });
  EXPECT_EQ(invalid.issues, (std::vector<std::string>{"empty name"}));
  EXPECT_STREQ(invalid.what(), R"(invalid(["empty name"]))");

  DevelopPreset nan = p;
  nan.recipe.exposure = std::numeric_limits<float>::quiet_NaN();
  EXPECT_THROW(store.save(nan), PresetStoreError);
  EXPECT_EQ(readTestFile(folder / (p.id + ".json")), before);
  EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), p.id + ".json");  // no temporary left
}

TEST_F(StoreTest, RenameAndDeleteGoByTheIdFileName) {
  DevelopPreset p = userPreset("Old");
  store.save(p);
  store.rename(p.id, "  New ");
  EXPECT_EQ(store.preset(p.id)->name, "New");
  EXPECT_EQ(thrown<PresetStoreError>([&] { store.rename(p.id, " \t"); }).issues,
            (std::vector<std::string>{"empty name"}));
  EXPECT_EQ(thrown<PresetStoreError>([&] { store.rename(DevelopPreset::builtInID(1), "x"); }).kase,
            PresetStoreError::Case::builtIn);
  EXPECT_THROW(store.remove(DevelopPreset::builtInID(13)), PresetStoreError);

  // A preset listed from a file not named by its id is out of reach by id.
  DevelopPreset elsewhere = userPreset("Elsewhere");
  put("mine.json", elsewhere);
  // The renamed preset plus the one in mine.json: a listing goes by file contents, while remove
  // and rename build "<ID>.json" from the id. Removing elsewhere.id therefore finds no file and
  // succeeds without effect, whereas rename must read the file first and reports notFound.
  EXPECT_EQ(store.userPresets().size(), 2u);
  store.remove(elsewhere.id);
  EXPECT_TRUE(fs::exists(folder / "mine.json"));
  EXPECT_EQ(thrown<PresetStoreError>([&] { store.rename(elsewhere.id, "x"); }),
            PresetStoreError(PresetStoreError::Case::notFound, elsewhere.id));

  store.remove(p.id);
  EXPECT_FALSE(store.preset(p.id));
  store.remove(p.id);  // already gone: no error
  store.remove("../../etc/passwd");  // not an id: addresses no file
}

TEST_F(StoreTest, ImportTwiceAndImportABuiltInGiveNewIds) {
  DevelopPreset p = userPreset("Shared");
  fs::path file = dir.path() / "Shared.json";
  writeTestFile(file, PresetFile::encode(p));
  // The first import finds the id free and keeps it. The second finds it stored and takes a new
  // one, so both copies remain instead of one replacing the other.
  DevelopPreset first = store.importPreset(file);
  DevelopPreset second = store.importPreset(file);
  EXPECT_EQ(first.id, p.id);
  EXPECT_NE(second.id, p.id);
  EXPECT_EQ(store.userPresets().size(), 2u);

  writeTestFile(file, PresetFile::encode(DevelopPreset::builtIns()[5]));
  DevelopPreset copy = store.importPreset(file);
  EXPECT_FALSE(copy.isBuiltIn());
  EXPECT_EQ(copy.recipe, DevelopPreset::builtIns()[5].recipe);

  // One byte over the limit is the smallest refused size, and also the most the reader takes in,
  // which is enough to tell that a file is too large.
  writeTestFile(file, std::string(PresetFile::maxBytes + 1, ' '));
  EXPECT_EQ(thrown<PresetFile::Failure>([&] { store.importPreset(file); }).kase, PresetFile::Failure::Case::tooLarge);
  fs::path fifo = dir.path() / "pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_THROW(store.importPreset(fifo), FsError);
}

TEST_F(StoreTest, ExportWritesBuiltInAndUserPresets) {
  fs::path out = dir.path() / "out.json";
  store.exportPreset(DevelopPreset::builtInID(7), out);
  EXPECT_EQ(PresetFile::decode(readTestFile(out)), DevelopPreset::builtIns()[6]);
  // A well-formed id that no preset has, so the failure comes from the lookup and not from parsing
  // the id.
  EXPECT_EQ(thrown<PresetStoreError>([&] { store.exportPreset("0A0B0C0D-0000-4000-8000-0000000000FF", out); }).kase,
            PresetStoreError::Case::notFound);
}

// The two stores have separate mutexes, so nothing but the atomic file replacement protects the
// reader. A half-written file would show up as a problem in one of the listings.
TEST_F(StoreTest, TwoStoresOverOneFolderSeeEachOthersFilesWhole) {
  PresetStore other(folder);
  std::thread writer([&] {
    for (int i = 0; i < 30; ++i) other.save(userPreset("P" + std::to_string(i)));
  });
  // EXPECT rather than ASSERT matters here: an ASSERT would return before the join, and destroying
  // a joinable std::thread ends the process.
  for (int i = 0; i < 30; ++i) EXPECT_TRUE(store.listing().problems.empty());
  // The count is exact only once the writer has finished all 30 saves.
  writer.join();
  EXPECT_EQ(store.userPresets().size(), 30u);
}

// The number in a Failure is the version that was found, and the list holds the issues, which are
// joined with "; ".
TEST(PresetStoreProblems, ReasonTexts) {
  using F = PresetFile::Failure;
  EXPECT_EQ(problemReason(F(F::Case::unsupportedRecipeSchema, 2)), "recipe schema 2 is newer than supported");
  EXPECT_EQ(problemReason(F(F::Case::unsupportedFormatVersion, 12)), "written by a newer version (format 12)");
  EXPECT_EQ(problemReason(F(F::Case::invalid, 0, {"a", "b"})), "invalid values: a; b");
  EXPECT_EQ(problemReason(F(F::Case::tooLarge)), "file too large");
  EXPECT_EQ(problemReason(F(F::Case::notAPresetFile)), "not a develop preset file");
}

TEST(PresetStoreDefaults, FolderIsInTheDataFolder) {
  TempHome home;
  // Paths compare as text, so the folder need not exist.
  EXPECT_EQ(PresetStore::defaultDirectory(), home.path() / ".local/share/Zelto/DevelopPresets");
}

}  // namespace
}  // namespace zelto
