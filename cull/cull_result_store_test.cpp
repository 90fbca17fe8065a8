/*
 * Runs the store against a real folder inside a temporary directory. Tests save through the store,
 * then read or overwrite the entry file directly to check the envelope or to plant outdated and
 * damaged text. Whether the file still exists after a load is checked along with the result, since
 * outdated entries must stay and damaged ones must go.
 */
#include "cull/cull_result_store.h"

#include <limits>

#include <gtest/gtest.h>

#include "cull/cull_test_support.h"
#include "platform/fs/atomic_file.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using testing_support::analysis;

class CullResultStoreTest : public testing::Test {
 protected:
  TempDir temp;
  // Uses temp, so it has to be declared after it: members are initialised in declaration order.
  // The folder itself does not exist until a save or the write helper creates it.
  CullResultStore store{temp.path() / "cache" / "CullAnalysis"};
  SourceStamp stamp{1'700'000'000'123'456'789, 25'000'000};
  CullAnalysis sample = analysis(42, 0.62f, FeaturePrint{1, {0.5f, 0.25f}}, {false});

  // Replaces an entry with arbitrary text, bypassing save. It creates the folder first because the
  // store may not have written anything yet.
  void write(ImageID id, const std::string& text) {
    std::filesystem::create_directories(store.directory());
    writeFileAtomically(store.entryPath(id), text);
  }
  Json envelope(const CullAnalysis& a) {
    return Json::parse(readFile(store.entryPath(a.imageID)));
  }
};

TEST_F(CullResultStoreTest, SaveThenLoadAndTheEnvelope) {
  // A load must not create the folder as a side effect, which the next check confirms.
  EXPECT_EQ(store.load(sample.imageID, stamp), std::nullopt) << "no folder yet";
  EXPECT_FALSE(std::filesystem::exists(store.directory()));
  store.save(sample, stamp);
  EXPECT_EQ(store.load(sample.imageID, stamp), sample);
  const Json e = envelope(sample);
  EXPECT_EQ(e["format"], 1);
  EXPECT_EQ(e["algorithm"], 1);
  EXPECT_EQ(e["mtimeNanos"], stamp.mtimeNanos);
  EXPECT_EQ(e["size"], stamp.size);
  EXPECT_EQ(e["analysis"], Json(sample));

  // Covers a negative id, which becomes part of the file name, and an analysis without a print,
  // whose key is left out of the JSON instead of being written as null.
  CullAnalysis noPrint = analysis(-5, 0.1f);
  store.save(noPrint, stamp);
  EXPECT_TRUE(std::filesystem::exists(store.directory() / "-5.json"));
  EXPECT_FALSE(envelope(noPrint)["analysis"].contains("featurePrint"));
  EXPECT_EQ(store.load(ImageID{-5}, stamp), noPrint);
}

TEST_F(CullResultStoreTest, OtherStampsFormatsAndAlgorithmsAreIgnoredAndKept) {
  store.save(sample, stamp);
  // Each stamp differs from the saved one in a single field, so a match on time alone or on size
  // alone is shown to be too little.
  for (SourceStamp other : {SourceStamp{stamp.mtimeNanos + 1, stamp.size}, SourceStamp{stamp.mtimeNanos, stamp.size - 1}}) {
    EXPECT_EQ(store.load(sample.imageID, other), std::nullopt);
  }
  for (const char* key : {"format", "algorithm"}) {
    SCOPED_TRACE(key);
    Json e = envelope(sample);
    e[key] = 2;
    write(sample.imageID, e.dump());
    EXPECT_EQ(store.load(sample.imageID, stamp), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(store.entryPath(sample.imageID)));
  }
  EXPECT_EQ(CullResultStore(store.directory(), 2).load(sample.imageID, stamp), std::nullopt);
}

TEST_F(CullResultStoreTest, DamagedOrForeignEntriesAreDeleted) {
  store.save(sample, stamp);
  Json e = envelope(sample);
  // Well-formed in every way, but the entry stored for photo 42 now claims to hold photo 43.
  Json other = e;
  other["analysis"]["imageID"] = 43;
  Json noSize = e;
  noSize.erase("size");
  Json wrongType = e;
  wrongType["mtimeNanos"] = "soon";
  const std::string full = e.dump();
  // The texts are, in order: empty, cut in half, another photo's, without a size, with a text as
  // time, and an array in place of the object. Each round writes the file anew because the load
  // before it deleted it.
  for (const std::string& text : {std::string(), full.substr(0, full.size() / 2), other.dump(), noSize.dump(),
                                  wrongType.dump(), std::string("[1,2]")}) {
    SCOPED_TRACE(text.substr(0, 40));
    write(sample.imageID, text);
    EXPECT_EQ(store.load(sample.imageID, stamp), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(store.entryPath(sample.imageID)));
  }
}

TEST_F(CullResultStoreTest, NonFiniteAnalysesAreNotWrittenAndOldEntriesStay) {
  store.save(sample, stamp);
  CullAnalysis perfect = sample;
  perfect.sharpness.score = 1;
  // JSON has no infinity, so this save must give up before writing, and the load below still finds
  // the first analysis.
  perfect.sharpness.crispness = std::numeric_limits<float>::infinity();
  store.save(perfect, stamp);
  EXPECT_EQ(store.load(sample.imageID, stamp), sample);
}

TEST_F(CullResultStoreTest, RemoveClearAndTheDefaultFolder) {
  store.save(sample, stamp);
  store.remove(sample.imageID);
  EXPECT_EQ(store.load(sample.imageID, stamp), std::nullopt);
  store.remove(sample.imageID);  // nothing there: nothing happens
  store.save(sample, stamp);
  store.clear();
  EXPECT_FALSE(std::filesystem::exists(store.directory()));
  EXPECT_EQ(store.load(sample.imageID, stamp), std::nullopt);
  // The folder is gone after clear, so this save has to create it again.
  store.save(sample, stamp);
  EXPECT_EQ(store.load(sample.imageID, stamp), sample);

  // Points the cache folder into the temporary directory, so the default store below does not
  // write to the user's own cache.
  ScopedEnv cache("XDG_CACHE_HOME", (temp.path() / "xdg").c_str());
  EXPECT_EQ(CullResultStore::defaultDirectory(), temp.path() / "xdg" / "Zelto" / "CullAnalysis");
  CullResultStore(CullResultStore::defaultDirectory()).save(sample, stamp);
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "xdg" / "Zelto" / "CullAnalysis" / "42.json"));
}

}  // namespace
}  // namespace zelto
