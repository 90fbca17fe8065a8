/*
 * Checks how lensfun XML becomes a LensLibrary::Database and how the library gathers such files
 * from folders. The parser tests pass strings straight to readLensfunXML and compare lenses,
 * cameras and mounts with exact expected samples, covering missing, non-finite and out-of-bounds
 * numbers and files that break off midway. The folder tests write small files into temporary
 * directories and check reading order, skipped files and the single load. The last test needs an
 * installed lensfun database and is skipped without one.
 */
#include "profiles/lens_library.h"

#include <cmath>

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using Sample = LensLibrary::Sample;

// A small database in the lensfun format with the values the tests check.
constexpr const char* fixture = R"(<lensdatabase version="1">
  <mount><name>Mount A</name><compat>Mount B</compat><compat>Mount C</compat></mount>
  <camera>
    <maker>Canon</maker>
    <model>Canon EOS 5D Mark IV</model>
    <model lang="en">EOS 5D Mark IV</model>
    <mount>Mount A</mount>
    <cropfactor>1.0</cropfactor>
  </camera>
  <lens>
    <maker>Canon</maker>
    <maker lang="de">Kanon</maker>
    <model>Canon EF 50mm f/1.8 STM</model>
    <model lang="en">EF 50 STM</model>
    <mount>Mount A</mount>
    <cropfactor>1,6</cropfactor>
    <calibration>
      <distortion model="poly3" focal="50" k1="-0.01"/>
      <distortion model="poly3" focal="60"/>
      <distortion model="poly3"/>
      <distortion model="poly3" focal="abc" k1="1"/>
      <distortion model="unknown" focal="50"/>
      <tca model="linear" focal="24" kr="1.0002"/>
      <vignetting model="pa" focal="35" aperture="2.8" k1="-0.5"/>
      <vignetting model="pa" focal="35" k1="-0.5"/>
    </calibration>
  </lens>
  <lens>
    <maker>Sigma</maker>
    <model lang="fr">Seulement traduit</model>
    <mount>Mount C</mount>
  </lens>
</lensdatabase>
)";

TEST(LensLibrary, ReadsTheFixture) {
  LensLibrary::Database db;
  ASSERT_TRUE(readLensfunXML(fixture, db));
  ASSERT_EQ(db.lenses.size(), 2u);
  ASSERT_EQ(db.cameras.size(), 1u);
  const LensLibrary::Lens& lens = db.lenses[0];
  EXPECT_EQ(lens.maker, "Kanon");  // the last maker element wins
  EXPECT_EQ(lens.model, "Canon EF 50mm f/1.8 STM");
  EXPECT_EQ(lens.models, (std::vector<std::string>{"Canon EF 50mm f/1.8 STM", "EF 50 STM"}));
  EXPECT_EQ(lens.cropFactor, 1);  // a decimal comma does not parse
  // Two of the five distortion entries survive. A missing or unreadable focal length drops the
  // entry, and so does a model the reader does not know. A missing k1 only reads as 0, so the 60
  // mm entry stays.
  EXPECT_EQ(lens.distortion, (std::vector<Sample>{{50, 0, 0, "poly3", {-0.01f}},
                                                  {60, 0, 0, "poly3", {0}}}));
  // The linear model still fills six coefficients, three for red and then three for blue. Only kr
  // is given, so the blue scale k[3] takes its default of 1, which means no change.
  EXPECT_EQ(lens.tca, (std::vector<Sample>{{24, 0, 0, "linear", {1.0002f, 0, 0, 1, 0, 0}}}));
  // The second vignetting entry has no aperture and is dropped. A missing distance does not drop
  // an entry; it becomes 1000.
  EXPECT_EQ(lens.vignetting, (std::vector<Sample>{{35, 2.8f, 1000, "pa", {-0.5f, 0, 0}}}));
  EXPECT_EQ(db.lenses[1].model, "Seulement traduit");  // only a translated model
  EXPECT_EQ(db.cameras[0].models.size(), 2u);
  EXPECT_EQ(db.cameras[0].mount, "Mount A");
  // Compatibility is stored in both directions: the file names B and C under Mount A only, yet
  // looking up Mount B yields Mount A.
  EXPECT_EQ(db.compat["Mount A"], (std::set<std::string>{"Mount B", "Mount C"}));
  EXPECT_EQ(db.compat["Mount B"], (std::set<std::string>{"Mount A"}));
}

// A file counts as kept once it holds at least one finished lens. Everything complete before the
// break is then retained, and the lens that was still open is left out.
TEST(LensLibrary, BrokenFilesKeepOnlyCompleteLenses) {
  const std::string lens = "<lens><maker>M</maker><model>L</model></lens>";
  const std::string camera = "<camera><maker>C</maker><model>X</model></camera>";
  struct Case {
    const char* name;
    std::string xml;
    bool kept;
    std::size_t lenses;
    std::size_t cameras;
  };
  // The fourth case contains a finished camera but expects no cameras: without a complete lens the
  // whole file contributes nothing. In the fifth, the end tag sits inside a comment, so it must
  // not close the second lens.
  const Case cases[] = {
      {"cut after two lenses", "<lensdatabase>" + camera + lens + lens + "<lens><maker>Half", true, 2, 1},
      {"cut right after a lens end tag", "<lensdatabase>" + lens + lens, true, 2, 0},
      {"cut inside a model of the third", "<lensdatabase>" + lens + lens + "<lens><model>Q</mo", true, 2, 0},
      {"cut before the first lens", "<lensdatabase>" + camera + "<lens><model>x", false, 0, 0},
      {"comment that looks like markup", "<lensdatabase>" + lens + "<lens><!-- </lens> --><model>y", true, 1, 0},
      {"mismatched end tag", "<lensdatabase>" + lens + "<lens><model>y</lenz>", true, 1, 0},
      {"doctype with an entity", "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><lensdatabase>"
                                 "<lens><maker>&e;</maker><model>L</model></lens></lensdatabase>", true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LensLibrary::Database db;
    EXPECT_EQ(readLensfunXML(c.xml, db), c.kept);
    EXPECT_EQ(db.lenses.size(), c.lenses);
    EXPECT_EQ(db.cameras.size(), c.cameras);
    // The entity in the last case points at a local file whose lines normally include "root:".
    // Finding that text in a maker would mean the entity had been expanded.
    for (const auto& l : db.lenses) EXPECT_EQ(l.maker.find("root:"), std::string::npos);
  }
}

TEST(LensLibrary, NonFiniteNumbersAreNotNumbers) {
  // These spellings of NaN and infinity are ones the C number functions accept, and 1e39 is above
  // the largest float, about 3.4e38. Each has to be treated as if the attribute were missing.
  const std::string xml = R"(<lensdatabase><lens><maker>M</maker><model>L</model>
    <cropfactor>nan</cropfactor><calibration>
    <distortion model="poly3" focal="50" k1="nan"/>
    <distortion model="poly3" focal="inf" k1="0.1"/>
    <tca model="linear" focal="24" kr="-inf" kb="infinity"/>
    <vignetting model="pa" focal="35" aperture="2.8" k1="1e39" distance="NAN"/>
    </calibration></lens></lensdatabase>)";
  LensLibrary::Database db;
  ASSERT_TRUE(readLensfunXML(xml, db));
  ASSERT_EQ(db.lenses.size(), 1u);
  const auto& lens = db.lenses[0];
  EXPECT_EQ(lens.cropFactor, 1);
  // An infinite focal length removes its entry, because an entry cannot be placed without one,
  // while a NaN coefficient only falls back to 0.
  EXPECT_EQ(lens.distortion, (std::vector<Sample>{{50, 0, 0, "poly3", {0}}}));
  EXPECT_EQ(lens.tca, (std::vector<Sample>{{24, 0, 0, "linear", {1, 0, 0, 1, 0, 0}}}));
  EXPECT_EQ(lens.vignetting, (std::vector<Sample>{{35, 2.8f, 1000, "pa", {0, 0, 0}}}));
}

// A number outside its bounds is replaced by the default, not clamped to the nearest bound. The
// limits themselves are accepted: a="1000" stays 1000, while b="-1000.1" becomes 0.
TEST(LensLibrary, NumbersBeyondTheirBoundsTakeTheirDefault) {
  const std::string xml = R"(<lensdatabase><lens><maker>M</maker><model>L</model>
    <cropfactor>0.001</cropfactor><calibration>
    <distortion model="ptlens" focal="50" a="1000" b="-1000.1" c="2e38"/>
    <distortion model="poly3" focal="100001" k1="0.1"/>
    <tca model="poly3" focal="24" vr="1e30" cr="-1000" br="1001" vb="0.5" cb="0" bb="0"/>
    <vignetting model="pa" focal="35" aperture="100001" k1="-2e38" k2="-0.5" k3="1e4" distance="-100001"/>
    </calibration></lens>
    <camera><maker>C</maker><model>X</model><cropfactor>101</cropfactor></camera></lensdatabase>)";
  LensLibrary::Database db;
  ASSERT_TRUE(readLensfunXML(xml, db));
  ASSERT_EQ(db.lenses.size(), 1u);
  const auto& lens = db.lenses[0];
  EXPECT_EQ(lens.cropFactor, 1);
  EXPECT_EQ(db.cameras.at(0).cropFactor, 1);
  EXPECT_EQ(lens.distortion, (std::vector<Sample>{{50, 0, 0, "ptlens", {1000, 0, 0}}}));
  // The order is vr, cr, br, vb, cb, bb. The v terms default to 1 and the others to 0, so the
  // oversized vr gives 1 and br="1001" gives 0.
  EXPECT_EQ(lens.tca, (std::vector<Sample>{{24, 0, 0, "poly3", {1, -1000, 0, 0.5f, 0, 0}}}));
  // An aperture beyond its bound becomes 0 and the entry stays, unlike a missing aperture, which
  // drops it. The distance returns to 1000.
  EXPECT_EQ(lens.vignetting, (std::vector<Sample>{{35, 0, 1000, "pa", {0, -0.5f, 0}}}));
}

TEST(LensLibrary, ManyUnclosedElementsReplayInLinearTime) {
  // A cut file with 150,000 elements still open: each end event used to
  // search the open list, minutes of work for half a megabyte.
  std::string xml = "<lensdatabase><lens><maker>M</maker><model>L</model></lens><lens>";
  // All of these elements lie inside the second lens, which never closes, so only the first lens
  // is expected.
  for (int i = 0; i < 150000; ++i) xml += "<x>";
  LensLibrary::Database db;
  EXPECT_TRUE(readLensfunXML(xml, db));
  EXPECT_EQ(db.lenses.size(), 1u);
}

TEST(LensLibrary, FolderOrderAndSkippedFiles) {
  TempDir env, fixed, missing;
  const auto lensXML = [](const std::string& model) {
    return "<lensdatabase><lens><maker>M</maker><model>" + model + "</model></lens></lensdatabase>";
  };
  writeTestFile(env.path() / "z.xml", lensXML("from env"));
  writeTestFile(fixed.path() / "b.xml", lensXML("b"));
  writeTestFile(fixed.path() / "a.xml", lensXML("a"));
  writeTestFile(fixed.path() / "c.XML", lensXML("capitals"));
  writeTestFile(fixed.path() / "d.xml", "<lensdatabase><camera><maker>x");
  // Folders are read in the order given, and files within a folder by name: z.xml from the first
  // folder precedes a.xml, and a.xml precedes b.xml although b.xml was written first. The absent
  // folder in the middle must not stop the third from being read.
  LensLibrary library({env.path(), missing.path() / "absent", fixed.path()});
  const LensLibrary::Database& db = library.database();
  ASSERT_EQ(db.lenses.size(), 3u);
  EXPECT_EQ(db.lenses[0].model, "from env");
  EXPECT_EQ(db.lenses[1].model, "a");
  EXPECT_EQ(db.lenses[2].model, "b");
  // Only d.xml is reported, since it has no finished lens. The file ending in .XML is passed over
  // without being listed, and so is the absent folder.
  EXPECT_EQ(db.skippedFiles, (std::vector<std::filesystem::path>{fixed.path() / "d.xml"}));
  EXPECT_TRUE(library.hasDatabase());
  // Loaded once: a file added later is not seen.
  writeTestFile(fixed.path() / "e.xml", lensXML("late"));
  EXPECT_EQ(library.database().lenses.size(), 3u);

  LensLibrary empty({missing.path() / "absent"});
  EXPECT_FALSE(empty.hasDatabase());
  EXPECT_FALSE(empty.profile("Canon", "EOS", "EF 50mm", 50, 2));
}

TEST(LensLibrary, DefaultDirectoriesFollowTheEnvironment) {
  TempHome home;
  ScopedEnv env("LENSFUN_DB_PATH", "/somewhere/db");
  // Both overrides must still be in force here, because the variable supplies the first entry and
  // the temporary home the fourth.
  const auto dirs = LensLibrary::defaultDirectories();
  ASSERT_EQ(dirs.size(), 5u);
  EXPECT_EQ(dirs[0], "/somewhere/db");
  EXPECT_EQ(dirs[1], "/usr/share/lensfun/version_1");
  EXPECT_EQ(dirs[3], home.path() / ".local/share/lensfun/version_1");
  EXPECT_EQ(dirs[4].filename(), "version_1");
  EXPECT_EQ(dirs[4].parent_path().filename(), "lensfun");
}

TEST(LensLibrary, InstalledDatabase) {
  const std::filesystem::path installed = "/usr/share/lensfun/version_1";
  // GTEST_SKIP returns from the test body, so nothing below runs without the folder.
  if (!std::filesystem::exists(installed)) GTEST_SKIP() << "the lensfun database is not installed";
  LensLibrary library({installed});
  const LensLibrary::Database& db = library.database();
  EXPECT_GT(db.lenses.size(), 500u);
  EXPECT_TRUE(db.skippedFiles.empty());
  struct Case {
    const char* make;
    const char* camera;
    const char* lens;
    float focal;
  };
  // The names are spelled as a photo might carry them, not necessarily as the database does:
  // "EF50mm" has no space before the number and must still find its lens.
  const Case cases[] = {
      {"Canon", "Canon EOS 5D Mark IV", "EF50mm f/1.8 STM", 50},
      {"NIKON CORPORATION", "NIKON D750", "Nikon AF-S Zoom-Nikkor 24-70mm f/2.8G ED", 35},
      {"SONY", "ILCE-7M3", "FE 28-70mm F3.5-5.6 OSS", 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lens);
    const std::optional<LensProfile> p = library.profile(c.make, c.camera, c.lens, c.focal, 4);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->source, LensProfile::Source::lensfun);
    // A lens may have been measured for only some of the three corrections, so one is enough.
    EXPECT_TRUE(p->distortion || p->vignetting || p->tca);
  }
  EXPECT_LE(library.search("ef 50", 8).size(), 8u);
  EXPECT_FALSE(library.search("ef 50", 8).empty());
}

}  // namespace
}  // namespace zelto
