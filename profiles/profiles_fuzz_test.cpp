// Mutated camera profiles, DNG files and opcode lists: every parser must
// either succeed or refuse cleanly, never read outside its buffer (run
// under the asan preset to check that).
#include <random>

#include <gtest/gtest.h>

#include "profiles/dcp_profile.h"
#include "profiles/lens_dng.h"
#include "profiles/testing/tiff_builder.h"

namespace zelto {
namespace {

using testing::OpcodeListBuilder;
using testing::TiffBuilder;

std::string seedProfile(bool little) {
  TiffBuilder t(little);
  t.addText(0, 50936, std::string("Seed\0", 5));
  t.addNumbers(0, 50778, 3, {17});
  t.addNumbers(0, 50779, 3, {21});
  t.addFloats(0, 50721, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  t.addNumbers(0, 50937, 4, {2, 2, 2});
  t.addFloats(0, 50938, std::vector<float>(24, 1));
  t.addFloats(0, 50939, std::vector<float>(24, 1));
  t.addFloats(0, 50940, {0, 0, 0.5f, 0.4f, 1, 1});
  return t.build();
}

std::string seedDNG(bool little) {
  OpcodeListBuilder b;
  b.warpRectilinear({{1.001, 0, 0, 0}, {1, 0.01, 0, 0}, {0.999, 0, 0, 0}});
  b.fixVignetteRadial({0.1, -0.2, 0.3, 0, 0});
  const std::string list = b.build();
  TiffBuilder t(little, TiffBuilder::tiffMagic);
  const int sub = t.addIFD();
  t.addRaw(sub, 51022, 7, static_cast<std::uint32_t>(list.size()), list);
  t.addSubIFDs({sub});
  return t.build();
}

std::string mutate(std::string s, std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 4);
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits && !s.empty(); ++e) {
    const std::size_t at = rng() % s.size();
    switch (kind(rng)) {
      case 0: s[at] = static_cast<char>(rng()); break;                    // random byte
      case 1: s[at] = static_cast<char>(0xFF); break;                     // huge counts
      case 2: s.resize(at); break;                                        // truncation
      case 3: s[at] ^= static_cast<char>(1 << (rng() % 8)); break;        // bit flip
      default: s.insert(at, std::string(1 + rng() % 8, static_cast<char>(rng()))); break;
    }
  }
  return s;
}

TEST(ProfilesFuzz, MutatedInputsFailCleanly) {
  std::mt19937 rng(20240611);
  const std::string seeds[] = {seedProfile(true), seedProfile(false), seedDNG(true), seedDNG(false)};
  ASSERT_NO_THROW((void)DCPProfile::parse(seeds[0]));
  ASSERT_TRUE(LensDNG::profile(seeds[2]));
  int parsed = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::string input = mutate(seeds[i % 4], rng);
    try {
      const DCPProfile p = DCPProfile::parse(input);
      (void)p.look(4500);
      (void)p.look(4500).toneCurveTable(64);
      ++parsed;
    } catch (const DCPError&) {
      // refused cleanly
    }
    (void)LensDNG::profile(input);
    (void)LensDNG::profileFromOpcodeList(
        std::string_view(input).substr(std::min<std::size_t>(input.size(), static_cast<std::size_t>(i % 16))));
  }
  EXPECT_GT(parsed, 0);
}

}  // namespace
}  // namespace zelto
