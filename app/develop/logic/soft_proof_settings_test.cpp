/*
 * Checks profile identity, listing, menu titles and the transform cache with plain values and with
 * ICC files that the tests build themselves. narrowProfile makes the bytes of a profile and write
 * puts them into a temporary folder, from which the listing and the cache read them back. The two
 * cache tests are sequences: one cache and one settings object live through the whole test and
 * each step changes an input, so a step relies on those before it.
 */
#include "app/develop/logic/soft_proof_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

constexpr double kWhite[2] = {0.3127, 0.3290};
constexpr double kGamma[1] = {2.2};

/// A display profile of narrow primaries (far inside sRGB), described as `name`.
std::vector<std::uint8_t> narrowProfile(const std::string& name) {
  // Three x, y pairs, for red, green and blue in turn.
  constexpr double primaries[6] = {0.45, 0.35, 0.33, 0.45, 0.25, 0.22};
  auto icc = makeMatrixTRCProfile(primaries, kWhite, 0, kGamma, name);
  // Bytes 12 to 15 of an ICC header hold the profile class, and "mntr" marks a display profile.
  // Only the four letters are copied, as a terminating zero would spill into the next header
  // field.
  std::copy_n("mntr", 4, icc.begin() + 12);
  return icc;
}

void write(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete when write returns.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(ProofProfile, BuiltinsAndIds) {
  const auto& b = ProofProfile::builtins();
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].name, "sRGB IEC61966-2.1");
  EXPECT_EQ(b[0].id(), "builtin:sRGB");
  EXPECT_EQ(b[1].id(), "builtin:displayP3");
  EXPECT_EQ(b[2].id(), "builtin:adobeRGB");
  ProofProfile file{ProofProfile::Kind::installed, "/home/u/My Profiles/paper 1.icc", "Paper"};
  EXPECT_EQ(file.id(), "file:/home/u/My Profiles/paper 1.icc");
  ProofProfile renamed = b[0];
  renamed.name = "other";
  // Equality compares the name too, so a changed name is enough to make two profiles of one kind
  // unequal.
  EXPECT_NE(renamed, b[0]);
}

TEST(ProofProfile, InstalledListDropsBuiltinNamesAndSortsIgnoringCase) {
  TempDir dir;
  for (const char* n : {"gamma", "Alpha", "beta", "Adobe RGB (1998)", "ADOBE RGB (1998)"}) {
    write(dir.path() / (std::string(n) + ".icc"), narrowProfile(n));
  }
  std::vector<std::string> names;
  for (const auto& p : ProofProfile::listInstalled(std::vector{dir.path()})) {
    EXPECT_EQ(p.kind, ProofProfile::Kind::installed);
    names.push_back(p.name);
  }
  // Four of the five files remain. Only the exact built-in name "Adobe RGB (1998)" is dropped; the
  // spelling in capitals counts as another profile.
  EXPECT_EQ(names, (std::vector<std::string>{"ADOBE RGB (1998)", "Alpha", "beta", "gamma"}));
}

TEST(SoftProofSettings, DefaultsAndDescriptions) {
  const SoftProofSettings s;
  EXPECT_FALSE(s.enabled);
  EXPECT_EQ(s.profile, ProofProfile::builtins()[0]);
  EXPECT_EQ(s.intent, RenderingIntent::relativeColorimetric);
  EXPECT_TRUE(s.blackPointCompensation);
  EXPECT_FALSE(s.simulatePaperAndInk);
  EXPECT_FALSE(s.gamutWarning);
  // Every field changes the description.
  std::vector<SoftProofSettings> variants(7, s);
  variants[1].enabled = true;
  variants[2].profile = ProofProfile::builtins()[1];
  variants[3].intent = RenderingIntent::perceptual;
  variants[4].blackPointCompensation = false;
  variants[5].simulatePaperAndInk = true;
  variants[6].gamutWarning = true;
  // Variant 0 keeps the defaults and variants 1 to 6 differ from it in one field each, so the
  // loops compare 21 pairs. The cache's key holds this text, and two settings that read alike
  // would share a transform.
  for (std::size_t i = 0; i < variants.size(); ++i) {
    for (std::size_t j = i + 1; j < variants.size(); ++j) {
      EXPECT_NE(variants[i].description(), variants[j].description()) << i << " " << j;
    }
  }
}

TEST(SoftProofCache, TransformFollowsSettingsScreenAndHeadroom) {
  SoftProofCache cache;
  SoftProofSettings s;
  EXPECT_EQ(cache.transform(s, false, nullptr, 1), std::nullopt) << "sRGB screen without proof: no conversion";

  s.enabled = true;
  auto t = cache.transform(s, false, nullptr, 1);
  ASSERT_TRUE(t && t->softProof);
  EXPECT_EQ(t->colorSpace, ColorSpace::sRGB()) << "an unknown screen counts as sRGB";
  EXPECT_FALSE(t->softProof->gamutWarning);

  s.gamutWarning = true;
  t = cache.transform(s, false, nullptr, 1);
  ASSERT_TRUE(t && t->softProof && t->softProof->gamutWarning);
  EXPECT_EQ(*t->softProof->gamutWarning, (GamutWarning{{1, 0, 1}, 0.85f, 0.03f}));

  t = cache.transform(s, true, nullptr, 1);
  EXPECT_TRUE(t && t->softProof && !t->edr) << "HDR preview does nothing at headroom 1";
  // The same call with more headroom: the switch and a headroom above 1 are both needed for the
  // extended range.
  t = cache.transform(s, true, nullptr, 2);
  ASSERT_TRUE(t && t->edr);
  EXPECT_FALSE(t->softProof) << "HDR preview wins over the proof";
  EXPECT_EQ(t->edr->headroom, 2);
  EXPECT_EQ(t->edr->colorSpace, DisplayTransform::EDRColorSpace::extendedLinearDisplayP3);
}

TEST(ProofProfileMenuTitles, EntriesOfOneNameSayWhichFileTheyAre) {
  using K = ProofProfile::Kind;
  const std::string longName(120, 'x');
  const std::vector<ProofProfile> list = {
      {K::sRGB, {}, "sRGB IEC61966-2.1"},
      {K::installed, "/usr/share/color/icc/gs/ps_cmyk.icc", "Press"},
      {K::installed, "/usr/share/color/icc/gs/gray_to_k.icc", "Press"},
      {K::installed, "/usr/share/color/icc/colord/ps_cmyk.icc", "Press"},
      {K::installed, "/home/u/.local/share/icc/colord/ps_cmyk.icc", "Press"},
      {K::installed, "/a/Alone.icc", "Alone"},
      {K::installed, "/a/one.icc", longName},
      {K::installed, "/a/two.icc", longName},
  };
  const std::vector<std::string> titles = ProofProfile::menuTitles(list);
  ASSERT_EQ(titles.size(), list.size());
  EXPECT_EQ(titles[0], "sRGB IEC61966-2.1");
  // Entries 1, 3 and 4 all have the file name ps_cmyk.icc, but only entry 1 lies in a folder named
  // gs, so one folder name is enough.
  EXPECT_EQ(titles[1], "Press (gs/ps_cmyk.icc)") << "the file name alone is shared: its folder says more";
  EXPECT_EQ(titles[2], "Press (gray_to_k.icc)");
  // Even the folder is shared: the path's end, as much as fits.
  for (std::size_t i : {3, 4}) {
    EXPECT_TRUE(titles[i].starts_with("Press (\u2026") && titles[i].ends_with("/colord/ps_cmyk.icc)")) << titles[i];
  }
  // Both entries end in colord/ps_cmyk.icc, so enough of the path before that must stay for the
  // two to differ.
  EXPECT_NE(titles[3], titles[4]);
  EXPECT_EQ(titles[5], "Alone");
  // A long name gives way to the file name, which stays whole.
  EXPECT_LE(titles[6].size(), 80u);
  EXPECT_TRUE(titles[6].ends_with("\u2026 (one.icc)")) << titles[6];
  EXPECT_NE(titles[6], titles[7]);
}

TEST(SoftProofCache, BuildsOncePerChangeAndFollowsTheProfileFile) {
  TempDir dir;
  const auto file = dir.path() / "paper.icc";
  write(file, narrowProfile("Paper"));
  SoftProofCache cache;
  SoftProofSettings s;
  s.enabled = true;
  s.profile = {ProofProfile::Kind::installed, file, "Paper"};
  for (int frame = 0; frame < 5; ++frame) ASSERT_TRUE(cache.transform(s, false, nullptr, 1));
  EXPECT_EQ(cache.builds(), 1) << "frames reuse the transform";
  // The intent is part of the settings' description, so this alone makes the key differ and forces
  // the second build.
  s.intent = RenderingIntent::perceptual;
  EXPECT_TRUE(cache.transform(s, false, nullptr, 1));
  EXPECT_EQ(cache.builds(), 2);

  std::filesystem::remove(file);
  EXPECT_EQ(cache.transform(s, false, nullptr, 1), std::nullopt) << "a missing file shows the photo unproofed";
  // The settings are the same as in the step before, so the cache has to look at the file again
  // instead of keeping the failed result.
  write(file, narrowProfile("Paper"));
  auto back = cache.transform(s, false, nullptr, 1);
  ASSERT_TRUE(back && back->softProof) << "the proof returns with the file";
  EXPECT_EQ(back->softProof->intent, RenderingIntent::perceptual);
}

}  // namespace
}  // namespace zelto
