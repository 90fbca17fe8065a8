// Lens detection, search and a chosen lens, on the installed lens database
// and on a small database of our own.
#include <fstream>

#include <gtest/gtest.h>

#include "app/develop/develop_test_support.h"
#include "app/develop/logic/lens_detection.h"

namespace zelto {
namespace {

using namespace develop_test;

// Nine lenses of one maker; the first two have a calibration.
std::string lensXML() {
  // The two calibrations are of different kinds, distortion and vignetting, and the tests expect
  // either one to rank a lens as calibrated.
  std::string xml = R"(<lensdatabase version="1">
  <lens><maker>Zeltar</maker><model>Zeltar 50mm f/1.8</model><mount>Z</mount>
    <calibration><distortion model="poly3" focal="50" k1="-0.02"/></calibration></lens>
  <lens><maker>Zeltar</maker><model>Zeltar 35mm f/2</model><mount>Z</mount>
    <calibration><vignetting model="pa" focal="35" aperture="2" k1="-0.3"/></calibration></lens>
)";
  // Seven plain lenses make nine in all, one more than the eight results a search shows, so the
  // limit is really reached.
  for (int i = 0; i < 7; ++i) {
    xml += "  <lens><maker>Zeltar</maker><model>Zeltar Plain " + std::to_string(i) +
           "</model><mount>Z</mount></lens>\n";
  }
  return xml + "</lensdatabase>\n";
}

// The order of the members matters: m refers into f and folder is built from f's home directory,
// so f has to be declared first.
struct Lens : ::testing::Test {
  DevelopFixture f{false};
  DevelopModel& m = *f.model;
  std::filesystem::path folder = f.home.path() / "lenses";
  std::unique_ptr<LensLibrary> library;

  void SetUp() override {
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // library below is given the folder.
    std::ofstream(folder / "zeltar.xml") << lensXML();
    library = std::make_unique<LensLibrary>(std::vector{folder});
    m.setLensLibrary(library.get());
    ASSERT_TRUE(f.open(f.addPhoto(64, 48)));
  }
  // Starts an asynchronous lookup and waits for its callback. A timeout is recorded as a failure
  // but leaves only this helper, so the calling test carries on.
  template <class Start>
  void wait(Start start) {
    bool done = false;
    start([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
  }
};

TEST_F(Lens, SearchingAndApplyingAChosenLens) {
  // The stray spaces and the lower case are deliberate: neither may keep the query from matching.
  wait([&](auto done) { m.searchLenses("  zeltar ", done); });
  ASSERT_EQ(m.lensResults().size(), 8u) << "nine match, eight are shown";
  // The 35mm lens comes before the 50mm one although the file lists it second, so calibrated
  // lenses are not in file order.
  EXPECT_EQ(m.lensResults()[0].model, "Zeltar 35mm f/2") << "calibrated lenses first";
  const LensInfo plain = m.lensResults()[7];
  // Searching backwards from position 0 tests for a prefix. It makes sure the last row is one of
  // the uncalibrated lenses, which the next step depends on.
  ASSERT_EQ(plain.model.rfind("Zeltar Plain", 0), 0u);

  wait([&](auto done) { m.applyLens(plain, done); });
  EXPECT_EQ(m.lensStatus(), "That lens has no calibration data.");
  EXPECT_EQ(m.lensResults().size(), 8u) << "results stay on failure";
  EXPECT_TRUE(m.undoStack().empty());

  // A copy, since applying the lens empties the results and the same lens is applied again further
  // down.
  const LensInfo chosen = m.lensResults()[1];
  wait([&](auto done) { m.applyLens(chosen, done); });
  EXPECT_EQ(m.lensStatus(), "Using \u201cZeltar 50mm f/1.8\u201d.");
  EXPECT_TRUE(m.lensResults().empty());
  EXPECT_TRUE(m.recipe().lens.enabled);
  ASSERT_TRUE(m.recipe().lens.profile);
  EXPECT_EQ(m.undoStack().size(), 1u);
  const EditRecipe applied = m.recipe();
  wait([&](auto done) { m.applyLens(chosen, done); });
  EXPECT_EQ(m.undoStack().size(), 1u) << "the same profile again adds no step";
  EXPECT_EQ(m.recipe(), applied);

  // A query of spaces alone counts as empty and clears the list instead of matching every lens.
  wait([&](auto done) { m.searchLenses("   ", done); });
  EXPECT_TRUE(m.lensResults().empty());

  // Both words must match, which leaves one lens of the nine. The list is filled again so that
  // opening a photo has something to clear.
  wait([&](auto done) { m.searchLenses("zeltar 50", done); });
  EXPECT_EQ(m.lensResults().size(), 1u);
  ASSERT_TRUE(f.open(f.addPhoto(64, 48)));
  EXPECT_TRUE(m.lensResults().empty()) << "opening a photo empties the lookup state";
  EXPECT_TRUE(m.lensStatus().empty());
}

TEST_F(Lens, DetectionTexts) {
  wait([&](auto done) { m.detectLens(done); });
  EXPECT_EQ(m.lensStatus(), "Could not read the photo's metadata.")
      << "the test file is no real RAW file";
  LensLibrary empty({f.home.path() / "none"});
  m.setLensLibrary(&empty);
  // Called without a callback: the progress text must be there as soon as the call returns, and
  // the end is seen by the text changing.
  m.detectLens();
  EXPECT_EQ(m.lensStatus(), "Looking up the lens\u2026");
  ASSERT_TRUE(waitUntil([&] { return m.lensStatus() != "Looking up the lens\u2026"; }));
  EXPECT_EQ(m.lensStatus(),
            "The lens database is not installed (Debian package liblensfun-data-v1).");
  EXPECT_TRUE(m.undoStack().empty());
}

TEST_F(Lens, ALateResultNeverWritesIntoThePhotoNowOpen) {
  wait([&](auto done) { m.searchLenses("zeltar 50", done); });
  ASSERT_EQ(m.lensResults().size(), 1u);
  bool done = false;
  // Does not use wait, because the second photo has to be opened while this lookup is still
  // pending.
  m.applyLens(m.lensResults()[0], [&] { done = true; });
  ASSERT_TRUE(f.open(f.addPhoto(64, 48)));  // opened before the result arrives
  // The callback is expected even though the result is dropped, so a caller waiting on it is not
  // left hanging.
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_FALSE(m.recipe().lens.profile);
  EXPECT_FALSE(m.recipe().lens.enabled);
  EXPECT_TRUE(m.undoStack().empty());
  EXPECT_TRUE(m.lensStatus().empty());
}

TEST(LensDetection, ARealPhotoOnTheInstalledDatabase) {
  const std::filesystem::path cr2 = "/usr/share/doc/rawtran/IMG_5952.CR2";
  if (!std::filesystem::exists(cr2) || !LensLibrary::shared().hasDatabase())
    GTEST_SKIP() << "sample or database missing";
  const LensLookup found = LensDetection::detect(cr2, LensLibrary::shared());
  ASSERT_TRUE(found.profile) << found.text;
  EXPECT_EQ(found.text.rfind("Matched \u201c", 0), 0u) << found.text;
  EXPECT_FALSE(LensLibrary::shared().search("canon 18-55", 8).empty());
}

}  // namespace
}  // namespace zelto

namespace zelto {
namespace {

// A result row names the maker once, and lenses of one title are told apart
// by what differs among them, and only by that.
TEST(LensResultRows, TheMakerOnceAndTwinsByWhatDiffers) {
  using Row = LensDetection::ResultRow;
  const LensInfo::Range zoom{18, 50};
  // This lens and the next differ only in their mount; crop factor and zoom range are equal and so
  // must not appear in the rows.
  LensInfo sigmaCanon{"Sigma", "Sigma 18-50mm f/2.8 EX DC", {"Canon EF"}, 1.611f, zoom};
  LensInfo sigmaNikon{"Sigma", "Sigma 18-50mm f/2.8 EX DC", {"Nikon F AF"}, 1.611f, zoom};
  LensInfo canon{"Canon", "EF-S 18-55mm f/3.5-5.6", {"Canon EF-S"}};
  // Maker and model differ in case, yet the maker still counts as already named and is not put in
  // front again.
  LensInfo sigmaLower{"SIGMA", "sigma 10-20mm", {}};
  // The model begins with the maker's letters, but only as part of a longer word, so the maker
  // must still be added.
  LensInfo sigmaword{"Sigma", "Sigmatic 50mm", {}};
  EXPECT_EQ(LensDetection::resultRows({sigmaCanon, sigmaNikon, canon, sigmaLower, sigmaword}),
            (std::vector<Row>{{"Sigma 18-50mm f/2.8 EX DC", "Canon EF"},
                              {"Sigma 18-50mm f/2.8 EX DC", "Nikon F AF"},
                              {"Canon EF-S 18-55mm f/3.5-5.6", ""},
                              {"sigma 10-20mm", ""},
                              {"Sigma Sigmatic 50mm", ""}}));

  // The installed database's two calibrations for the same four mounts.
  const std::vector<std::string> four = {"Sigma SA", "Canon EF", "Nikon F AF", "Pentax KAF"};
  const LensInfo nonCanon{"Sigma", "Sigma 18-50mm f/2.8 EX DC", four, 1.53f, zoom};
  const LensInfo onCanon{"Sigma", "Sigma 18-50mm f/2.8 EX DC", four, 1.611f, zoom};
  // Shares mounts and crop factor with onCanon, which leaves the zoom range as the only thing to
  // tell them apart.
  const LensInfo shorter{"Sigma", "Sigma 18-50mm f/2.8 EX DC", four, 1.611f, LensInfo::Range{18, 35}};
  EXPECT_EQ(LensDetection::resultRows({nonCanon, onCanon}),
            (std::vector<Row>{{nonCanon.model, "crop 1.53"}, {onCanon.model, "crop 1.611"}}));
  EXPECT_EQ(LensDetection::resultRows({onCanon, shorter}),
            (std::vector<Row>{{onCanon.model, "18\u201350 mm"}, {onCanon.model, "18\u201335 mm"}}));

  // An entry equal to an earlier one is the same choice and is left out.
  EXPECT_EQ(LensDetection::withoutRepeats({nonCanon, onCanon, nonCanon, canon, onCanon}),
            (std::vector<LensInfo>{nonCanon, onCanon, canon}));
}

}  // namespace
}  // namespace zelto
