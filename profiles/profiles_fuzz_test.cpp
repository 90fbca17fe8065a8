// Mutated camera profiles, DNG opcode lists and lensfun files: every parser
// either succeeds with values that can be stored or refuses cleanly, never
// reading outside its buffer (scripts/fuzz runs them under the asan preset).
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "profiles/dcp_profile.h"
#include "profiles/lens_dng.h"
#include "profiles/lens_library.h"
#include "profiles/testing/tiff_builder.h"
#include "recipe/json_reader.h"
#include "tests/support/mutation_fuzz.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using testing::OpcodeListBuilder;
using testing::TiffBuilder;

// Built in both byte orders so that mutations start from each decoding path. The sizes agree with
// each other: tag 50937 holds 2, 2, 2, and each table has 2 × 2 × 2 × 3 = 24 floats. Shrinking one
// without the other would make the unmutated seed invalid.
std::string seedProfile(bool little) {
  TiffBuilder t(little);
  t.addText(0, 50936, std::string("Seed\0", 5));
  t.addNumbers(0, 50778, 3, {17});
  t.addNumbers(0, 50779, 3, {21});
  t.addFloats(0, 50721, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  t.addNumbers(0, 50937, 4, {2, 2, 2});
  t.addFloats(0, 50938, std::vector<float>(24, 1));
  t.addFloats(0, 50939, std::vector<float>(24, 1));
  // Three points as x, y pairs: (0, 0), (0.5, 0.4) and (1, 1).
  t.addFloats(0, 50940, {0, 0, 0.5f, 0.4f, 1, 1});
  return t.build();
}

// Puts an opcode list in a sub-IFD, so a parser must follow tag 330 to find it. `little` affects
// only the TIFF around the list, whose own bytes are the same in both seeds.
std::string seedDNG(bool little) {
  OpcodeListBuilder b;
  b.warpRectilinear({{1.001, 0, 0, 0}, {1, 0.01, 0, 0}, {0.999, 0, 0, 0}});
  b.fixVignetteRadial({0.1, -0.2, 0.3, 0, 0});
  const std::string list = b.build();
  TiffBuilder t(little, TiffBuilder::tiffMagic);
  const int sub = t.addIFD();
  // Type 7 has one-byte values, so the count equals the list's length: 4 for the opcode count, 16
  // + 164 for the warp and 16 + 56 for the vignette, 256 in all. That exceeds 4 bytes, so the
  // entry holds an offset.
  t.addRaw(sub, 51022, 7, static_cast<std::uint32_t>(list.size()), list);
  t.addSubIFDs({sub});
  return t.build();
}

// True for an empty vector.
bool finite(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

TEST(ProfilesFuzz, MutatedProfilesFailCleanly) {
  // DCPError is the one accepted way to refuse; an exception of another type leaves the callback.
  // Values are checked only when parsing succeeds and the optional result is present.
  fuzz::run("dcp", {seedProfile(true), seedProfile(false)}, 2000, [](const std::string& in) {
    try {
      const DCPProfile p = DCPProfile::parse(in);
      const ProfileLook look = p.look(4500);
      if (auto table = look.toneCurveTable(64)) {
        EXPECT_TRUE(finite(*table));
      }
      if (auto t = p.temperature(std::array{0.5f, 1.0f, 0.7f})) {
        EXPECT_TRUE(std::isfinite(*t));
      }
    } catch (const DCPError&) {
      // refused cleanly
    }
  });
}

// Every value a lens profile carries must be storable in a recipe.
void expectStorable(const std::optional<LensProfile>& p) {
  // No profile is a valid outcome, and so is a profile lacking some corrections: each test below
  // passes when its part is absent.
  if (!p) return;
  EXPECT_TRUE(!p->distortion || finite(p->distortion->k));
  EXPECT_TRUE(!p->vignetting || finite(p->vignetting->k));
  EXPECT_TRUE(!p->tca || (finite(p->tca->red) && finite(p->tca->blue)));
}

TEST(ProfilesFuzz, MutatedOpcodeListsGiveStorableProfiles) {
  std::vector<std::string> seeds = {seedDNG(true), seedDNG(false)};
  // A real camera's DNG, whose OpcodeList2 holds four GainMap opcodes.
  const auto gpr = std::filesystem::path(ZELTO_SAMPLES_DIR) / "GoPro_HERO6_GOPR0024.GPR";
  // The sample is optional, and the test still runs on the two built seeds without it.
  if (std::filesystem::exists(gpr)) seeds.push_back(readTestFile(gpr));
  fuzz::run("dng-opcodes", seeds, 2000, [](const std::string& in) {
    // The same bytes are tried as a whole file and as a bare opcode list. Neither call sits in a
    // try block, so bad input has to come back as an empty result and not as an exception.
    expectStorable(LensDNG::profile(in));
    expectStorable(LensDNG::profileFromOpcodeList(in));
  });
}

TEST(ProfilesFuzz, MutatedLensfunFilesReadCleanly) {
  // One lens with a single sample of each correction, all at focal length 50, and a camera that
  // shares its mount "A".
  const std::string seed = R"(<lensdatabase version="1"><mount><name>A</name><compat>B</compat></mount>
<camera><maker>C</maker><model>X</model><mount>A</mount><cropfactor>1.5</cropfactor></camera>
<lens><maker>M</maker><model>L 50mm</model><mount>A</mount><cropfactor>1.0</cropfactor><calibration>
<distortion model="ptlens" focal="50" a="0.01" b="-0.02" c="0.003"/>
<tca model="poly3" focal="50" vr="1.0001" vb="0.9999"/>
<vignetting model="pa" focal="50" aperture="2" distance="10" k1="-0.3" k2="0.1" k3="0"/>
</calibration></lens></lensdatabase>)";
  TempDir dir;
  std::size_t run = 0;
  fuzz::run("lensfun", {seed}, 3000, [&](const std::string& in) {
    // A new database for each input keeps entries from an earlier mutation out of the checks. The
    // result of the read is ignored: whatever it left in `db` is examined below.
    LensLibrary::Database db;
    (void)readLensfunXML(in, db);
    // Going through files is slower, so only inputs 24, 48, 72 and so on take this path. The same
    // db.xml is overwritten each time, and the library is created after the write so that it sees
    // the current input.
    if (++run % 24 == 0) {  // through the lookup: every interpolated profile is storable and reads back
      writeTestFile(dir.path() / "db.xml", in);
      LensLibrary library{{dir.path()}};
      for (const LensInfo& lens : library.search("", 4)) {
        // Against the seed's samples at 50, these are zero, a nearby value, an exact hit and one
        // far outside the range.
        for (float focal : {0.0f, 35.0f, 50.0f, 1e6f}) {
          const std::optional<LensProfile> p = library.profileForLens(lens, "C", "X", focal, 2.8f, 3.0f);
          expectStorable(p);
          if (!p) continue;
          JsonWriter w;
          p->writeJSON(w);
          // Compared with ==, so the written text must keep enough digits to restore the same
          // values.
          EXPECT_EQ(LensProfile::fromJSON(JsonDocument::parse(w.text()).root()), *p) << w.text();
        }
      }
    }
    // Runs for every input, including those that skip the lookup above.
    for (const auto& lens : db.lenses) {
      EXPECT_TRUE(std::isfinite(lens.cropFactor));
      for (const auto* samples : {&lens.distortion, &lens.tca, &lens.vignetting}) {
        for (const auto& s : *samples) {
          EXPECT_TRUE(std::isfinite(s.focal) && std::isfinite(s.aperture) && std::isfinite(s.distance) &&
                      finite(s.k));
        }
      }
    }
  });
}

}  // namespace
}  // namespace zelto
