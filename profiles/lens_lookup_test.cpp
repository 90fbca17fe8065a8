/*
 * Checks which lens LensLibrary picks for a photo and which coefficients it derives for the shot.
 * Each test writes a small database into a temporary folder and goes through the public calls:
 * profile for automatic matching, search for listing, and profileForLens for applying a listed
 * entry. The expected numbers follow from the samples in the XML above each test. The last test
 * sweeps extreme shot values over a database with extreme entries and requires finite profiles
 * that survive a round trip through JSON.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "platform/core/unicode.h"
#include "profiles/lens_library.h"
#include "recipe/json_reader.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

// Each lens stands for a rule. The first two share a name but not a mount, and the second's k1 of
// 0.5 would stand out if it were chosen. The Sigma fits mount A only through compatibility and
// changes model between 24 and 70 mm. The fourth has no calibration, and the last is the only
// poly5 lens.
constexpr const char* lookupFixture = R"(<lensdatabase>
  <mount><name>A</name><compat>B</compat></mount>
  <camera><maker>Canon</maker><model>EOS 5D Mark IV</model><mount>A</mount><cropfactor>1</cropfactor></camera>
  <lens><maker>Canon</maker><model>Canon EF 50mm f/1.8 STM</model><mount>A</mount><cropfactor>1.6</cropfactor>
    <calibration>
      <distortion model="poly3" focal="24" k1="-0.02"/><distortion model="poly3" focal="70" k1="0.01"/>
      <tca model="linear" focal="50" kr="1.0003" kb="0.9998"/>
      <vignetting model="pa" focal="35" aperture="2.8" k1="-0.3" k2="0.1" k3="-0.05"/>
      <vignetting model="pa" focal="50" aperture="4" k1="-0.2" k2="0" k3="0"/>
    </calibration></lens>
  <lens><maker>Canon</maker><model>Canon EF 50mm f/1.8 STM</model><mount>C</mount>
    <calibration><distortion model="poly3" focal="50" k1="0.5"/></calibration></lens>
  <lens><maker>Sigma</maker><model>Mixed Zoom</model><mount>B</mount>
    <calibration><distortion model="poly3" focal="24" k1="-0.02"/><distortion model="ptlens" focal="70" a="1" b="2" c="3"/></calibration></lens>
  <lens><maker>Canon</maker><model>EF 50mm f/1.8</model><mount>A</mount></lens>
  <lens><maker>Canon</maker><model>EF 50mm f/1.4 USM</model><mount>A</mount><mount>B</mount>
    <calibration><distortion model="poly5" focal="50" k1="0.1" k2="0.2"/></calibration></lens>
</lensdatabase>)";

// Members are initialised in declaration order, so dir must stay above library, which takes its
// path. The constructor body writes db.xml after library exists; this works because the folder is
// read at the first lookup, not at construction.
class LensLookup : public testing::Test {
 protected:
  LensLookup() {
    writeTestFile(dir.path() / "db.xml", lookupFixture);
  }
  TempDir dir;
  LensLibrary library{{dir.path()}};
};

TEST_F(LensLookup, FindsCameraMountAndBestLens) {
  const std::optional<LensProfile> p =
      library.profile("Canon", "Canon EOS 5D Mark IV", "EF50mm f/1.8 STM", 47, 2.8f);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->lensModel, "Canon EF 50mm f/1.8 STM");
  EXPECT_FLOAT_EQ(p->radiusScale, 1.6f);  // lens on 1.6 crop, camera full frame
  EXPECT_EQ(p->distance, 1000);
  ASSERT_TRUE(p->distortion);
  EXPECT_EQ(p->distortion->model, LensDistortion::Model::poly3);
  ASSERT_EQ(p->distortion->k.size(), 1u);
  // 47 mm is halfway between 24 and 70, so k1 is the mean of -0.02 and 0.01.
  EXPECT_NEAR(p->distortion->k[0], -0.005f, 1e-6f);  // the mount-C twin is never scored
  ASSERT_TRUE(p->tca);
  // The only tca sample is at 50 mm and therefore applies at 47 mm and any other focal length.
  EXPECT_EQ(p->tca->red, (std::vector<float>{1.0003f, 0, 0}));
  EXPECT_EQ(p->tca->blue, (std::vector<float>{0.9998f, 0, 0}));

  // No camera found: no mount filter, radius scale 1, and the mount-C twin
  // still loses the tie to the first lens.
  const std::optional<LensProfile> free = library.profile("", "", "Canon EF 50mm f/1.8 STM", 50, 2.8f);
  ASSERT_TRUE(free);
  EXPECT_EQ(free->radiusScale, 1);
  // 50 mm lies 26 of the 46 mm above the 24 mm sample, so that sample weighs 20 / 46 and the one
  // at 70 mm weighs 26 / 46, giving about -0.003.
  EXPECT_NEAR(free->distortion->k[0], -0.02f * (20.0f / 46) + 0.01f * (26.0f / 46), 1e-6f);

  // A fitting mount and a matching camera make are not enough: when no name reaches the acceptance
  // score, the result is empty instead of the least bad lens.
  EXPECT_FALSE(library.profile("Canon", "Canon EOS 5D Mark IV", "Totally different", 50, 2.8f));
  // The uncalibrated exact match is never picked; the poly5 lens is.
  const std::optional<LensProfile> exact = library.profile("Canon", "EOS 5D Mark IV", "EF 50mm f/1.4 USM", 50, 2);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->distortion->model, LensDistortion::Model::poly5);
}

TEST_F(LensLookup, FocalAndVignettingInterpolation) {
  struct Case {
    float focal;
    LensDistortion::Model model;
    std::vector<float> k;
  };
  // 18 and 200 mm lie outside the samples and take the nearest end. 60 mm is 36 / 46, about 0.78,
  // of the way up and so takes the 70 mm sample whole, including its model.
  const Case cases[] = {
      {40, LensDistortion::Model::poly3, {-0.02f}},   // different models: the nearer (24 mm)
      {18, LensDistortion::Model::poly3, {-0.02f}},
      {200, LensDistortion::Model::ptlens, {1, 2, 3}},
      {60, LensDistortion::Model::ptlens, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.focal);
    const std::optional<LensProfile> p = library.profile("Sigma", "", "Mixed Zoom", c.focal, 4);
    ASSERT_TRUE(p && p->distortion);
    EXPECT_EQ(p->distortion->model, c.model);
    EXPECT_EQ(p->distortion->k, c.k);
  }
  const std::optional<LensProfile> atSample =
      library.profile("Canon", "EOS 5D Mark IV", "Canon EF 50mm f/1.8 STM", 35, 2.8f);
  ASSERT_TRUE(atSample && atSample->vignetting);
  // Focal length, aperture and the default distance of 1000 all equal the sample's, so it is
  // returned without weighting and exact comparison is possible.
  EXPECT_EQ(atSample->vignetting->k, (std::vector<float>{-0.3f, 0.1f, -0.05f}));
  const std::optional<LensProfile> between =
      library.profile("Canon", "EOS 5D Mark IV", "Canon EF 50mm f/1.8 STM", 42, 3.3f);
  ASSERT_TRUE(between && between->vignetting);
  // The shot lies at a delta of about 0.71 from the 35 mm sample and 0.75 from the 50 mm one. The
  // weights are therefore nearly equal and k1 comes out near -0.25.
  EXPECT_GT(between->vignetting->k[0], -0.3f);
  EXPECT_LT(between->vignetting->k[0], -0.2f);
  // A focal length that is not a number must not fail the lookup.
  EXPECT_TRUE(library.profile("Sigma", "", "Mixed Zoom", std::nanf(""), std::nanf("")));
}

TEST_F(LensLookup, SearchAndManualChoice) {
  const std::vector<LensInfo> found = library.search("ef 50", 8);
  // All four Canon entries are listed, including both mount twins, since search does not merge
  // entries of the same name. The Sigma has no word starting with "ef".
  ASSERT_EQ(found.size(), 4u);
  // Calibrated lenses rank above the uncalibrated one of a similar score.
  EXPECT_EQ(found.back().model, "EF 50mm f/1.8");
  // The range is built from calibration samples, and this lens has none.
  EXPECT_FALSE(found.back().focalRange);
  EXPECT_EQ(library.search("ef 50", 2).size(), 2u);
  EXPECT_TRUE(library.search("nikon", 8).empty());

  // The mount twins tie in rank and name, so the stable sort leaves the one on mount A, first in
  // the file, in front.
  const LensInfo first = library.search("Canon EF 50mm f/1.8 STM", 1).front();
  EXPECT_EQ(first.id(), "Canon|Canon EF 50mm f/1.8 STM|A");
  ASSERT_TRUE(first.focalRange);
  // The limits come from the distortion samples; the tca and vignetting samples at 35 and 50 mm
  // lie between them.
  EXPECT_EQ(first.focalRange->lowerBound, 24);
  EXPECT_EQ(first.focalRange->upperBound, 70);
  // The outer parentheses stop the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ((LensInfo{"M", "X", {}, 1, std::nullopt}).id(), "M|X|");

  EXPECT_TRUE(library.profileForLens(first, "Canon", "EOS 5D Mark IV", 50, 4));
  EXPECT_FALSE(library.profileForLens(found.back(), "", "", 50, 4));  // no calibration
  // Neither a fully equal entry nor one with the same id exists, so nothing is chosen.
  EXPECT_FALSE(library.profileForLens(LensInfo{"No", "Such", {}, 1, std::nullopt}, "", "", 50, 4));
}

// Two calibrations of one lens for the same mounts (the database has such
// twins, measured on cameras of different crop): the one chosen is the one
// applied, not the first of the two.
TEST(LensLookupTwins, TheChosenCalibrationIsApplied) {
  TempDir dir;
  writeTestFile(dir.path() / "db.xml", R"(<lensdatabase>
  <lens><maker>Sigma</maker><model>Twin 18-50mm</model><mount>A</mount><cropfactor>1.53</cropfactor>
    <calibration><distortion model="poly3" focal="18" k1="0.01"/></calibration></lens>
  <lens><maker>Sigma</maker><model>Twin 18-50mm</model><mount>A</mount><cropfactor>1.611</cropfactor>
    <calibration><distortion model="poly3" focal="18" k1="0.02"/></calibration></lens>
</lensdatabase>)");
  LensLibrary library{{dir.path()}};
  const std::vector<LensInfo> found = library.search("twin", 8);
  ASSERT_EQ(found.size(), 2u);
  // The two entries share id and focal range and differ here only in crop factor. Matching by id
  // alone would give both the first entry's calibration, and the second pass would fail.
  for (const LensInfo& lens : found) {
    const std::optional<LensProfile> p = library.profileForLens(lens, "", "", 18, 4);
    ASSERT_TRUE(p && p->distortion);
    EXPECT_FLOAT_EQ(p->calibrationCropFactor, lens.cropFactor);
    // 1.6 separates the crop factors 1.53 and 1.611, so each expected k1 belongs to its own entry.
    EXPECT_FLOAT_EQ(p->distortion->k[0], lens.cropFactor < 1.6f ? 0.01f : 0.02f);
  }
}

// Numbers at and beyond the reader's bounds, and names that are not UTF-8.
constexpr const char* hostileLensFixture = R"(<lensdatabase>
  <camera><maker>Cam</maker><model>Tiny Sensor</model><mount>A</mount><cropfactor>99</cropfactor></camera>
  <lens><maker>Zei)" "\xDF" R"(</maker><model>Hostile )" "\xE9\xFF" R"( 50</model><mount>A</mount><cropfactor>0.011</cropfactor>
    <calibration>
      <distortion model="poly5" focal="10" k1="3e38" k2="-999"/><distortion model="poly5" focal="99999" k1="-3e38" k2="999"/>
      <tca model="poly3" focal="10" vr="3e38" cr="1000" br="-1000" vb="-3e38" cb="1e30" bb="1"/>
      <tca model="poly3" focal="-99999" vr="-3e38" cr="-1000" br="1000" vb="3e38" cb="-1e30" bb="1"/>
      <vignetting model="pa" focal="35" aperture="2.8" distance="99999" k1="3e38" k2="2e38" k3="1000"/>
      <vignetting model="pa" focal="35" aperture="99999" distance="0.001" k1="3e38" k2="-1000" k3="-2e38"/>
      <vignetting model="pa" focal="99999" aperture="0.0001" k1="1000" k2="-3e38" k3="3e38"/>
      <vignetting model="pa" focal="1e-30" aperture="-5" k1="-1000" k2="1000" k3="-1000"/>
    </calibration></lens>
</lensdatabase>)";

// Serves both as the text for the round trip and as the message that shows the profile when a
// check fails.
std::string lensProfileText(const LensProfile& p) {
  JsonWriter w;
  p.writeJSON(w);
  return w.take();
}

TEST(LensLookupBounds, EveryInterpolatedProfileIsFiniteAndRoundTrips) {
  TempDir dir;
  writeTestFile(dir.path() / "db.xml", hostileLensFixture);
  LensLibrary library{{dir.path()}};
  // Zero, tiny and negative values exercise the floors under the logarithms, and 3e38 is close to
  // the largest float. 99998 falls just inside the last distortion sample at 99999, so it is
  // interpolated.
  const float focals[] = {0, 1e-30f, 10, 35, 50, 99998, 99999, 3e38f, -3e38f};
  const float apertures[] = {0, 0.0001f, 1.4f, 2.8f, 5.6f, 99999, 3e38f};
  const float distances[] = {0, 0.001f, 1, 1000, 99999, 3e38f};
  int checked = 0;
  for (float focal : focals) {
    for (float aperture : apertures) {
      for (float distance : distances) {
        SCOPED_TRACE(testing::Message() << focal << " mm, f/" << aperture << ", " << distance << " m");
        // The query leaves out the undecodable characters of the stored model name, and the lens
        // must still be found.
        const std::optional<LensProfile> p = library.profile("Cam", "Tiny Sensor", "Hostile 50", focal, aperture, distance);
        ASSERT_TRUE(p);
        ASSERT_TRUE(p->distortion && p->tca && p->vignetting);
        std::vector<float> values = {p->radiusScale, p->calibrationCropFactor};
        for (const auto* k : {&p->distortion->k, &p->tca->red, &p->tca->blue, &p->vignetting->k})
          values.insert(values.end(), k->begin(), k->end());
        // Coefficients such as 3e38 are replaced by their defaults on reading, so only values up
        // to 1000 in size reach the interpolation. This checks that the arithmetic keeps them
        // finite at each shot setting.
        for (float v : values) ASSERT_TRUE(std::isfinite(v)) << lensProfileText(*p);
        // Stored in a recipe, it reads back as it was written.
        const std::string text = lensProfileText(*p);
        // The comparison is exact, so the written numbers need enough digits to restore each
        // float. A NaN would fail here as well, since it never equals itself.
        EXPECT_EQ(LensProfile::fromJSON(JsonDocument::parse(text).root()), *p) << text;
        ++checked;
      }
    }
  }
  // Confirms that all 378 combinations were reached.
  EXPECT_EQ(checked, 9 * 7 * 6);
  const std::optional<LensProfile> p = library.profile("Cam", "Tiny Sensor", "Hostile 50", 35, 2.8f);
  ASSERT_TRUE(p);
  EXPECT_TRUE(isValidUTF8(p->lensMake));
  // Each byte that is not valid UTF-8 becomes one replacement character: one in the maker, two in
  // the model.
  EXPECT_EQ(p->lensMake, "Zei\uFFFD");
  EXPECT_EQ(p->lensModel, "Hostile \uFFFD\uFFFD 50");
  // Crop factors of 0.011 and 99 are within the accepted range, so the scale is their quotient,
  // about 0.00011, and not the fallback of 1.
  EXPECT_FLOAT_EQ(p->radiusScale, 0.011f / 99);
}

}  // namespace
}  // namespace zelto
