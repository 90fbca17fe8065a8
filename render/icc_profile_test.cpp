/*
 * Builds small ICC profiles in memory, parses them and checks the curves and colorants read, or
 * that the profile is refused. Static helpers encode single tag bodies, a factory puts them into a
 * complete RGB profile with the same curve on every channel, and tests then alter a part of it.
 * Header signatures and tags may be changed until the bytes are built, because offsets are worked
 * out only then. One further profile comes from the colour-space code, to check the parser against
 * bytes this writer did not produce.
 */
#include "render/icc_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/color/color_space.h"

namespace zelto {
namespace {

// A minimal ICC writer: header signatures, a tag table and tag data.
class IccBuilder {
 public:
  // The header is 128 bytes. The parser looks only at the signatures at 16 and 20 in it, so the
  // rest can stay zero.
  IccBuilder() { data_.assign(128, 0); }
  IccBuilder& space(const char* s) {
    put(16, s);
    return *this;
  }
  // The signature must have exactly four characters: it is copied whole into a 12-byte table
  // entry, and another length would shift the entries after it. Tags are appended, not replaced.
  void tag(const std::string& sig, std::vector<std::uint8_t> body) { tags_.push_back({sig, std::move(body)}); }
  static std::vector<std::uint8_t> xyz(double x, double y, double z) {
    std::vector<std::uint8_t> b = {'X', 'Y', 'Z', ' ', 0, 0, 0, 0};
    // Converting through a signed integer keeps the two's complement bits of negative values. The
    // fraction is cut off, not rounded: 0.2225 * 65536 = 14581.76 is stored as 14581, which reads
    // back as about 0.22249.
    for (double v : {x, y, z}) be32(b, static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536)));
    return b;
  }
  static std::vector<std::uint8_t> curv(std::vector<std::uint16_t> entries) {
    std::vector<std::uint8_t> b = {'c', 'u', 'r', 'v', 0, 0, 0, 0};
    // The entry count sits at byte 8 and the 16-bit entries start at byte 12, where the parser
    // looks for a single gamma in 1/256 steps: 0x0233 is 563, or about 2.2.
    be32(b, static_cast<std::uint32_t>(entries.size()));
    for (auto e : entries) b.insert(b.end(), {static_cast<std::uint8_t>(e >> 8), static_cast<std::uint8_t>(e)});
    return b;
  }
  static std::vector<std::uint8_t> para(std::uint16_t type, std::vector<double> p) {
    // The function type takes bytes 8 and 9, two zero bytes follow, and parameters start at byte
    // 12. Neither the type nor the number of parameters is checked, so a test can write a type the
    // parser does not know.
    std::vector<std::uint8_t> b = {'p', 'a', 'r', 'a', 0, 0, 0, 0, static_cast<std::uint8_t>(type >> 8),
                                   static_cast<std::uint8_t>(type), 0, 0};
    for (double v : p) be32(b, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536))));
    return b;
  }
  /// A valid matrix/TRC profile with the given curve on all three channels.
  static IccBuilder matrixTRC(const std::vector<std::uint8_t>& curve) {
    IccBuilder b;
    b.space("RGB ");
    b.put(20, "XYZ ");
    b.tag("rXYZ", xyz(0.4360, 0.2225, 0.0139));
    b.tag("gXYZ", xyz(0.3851, 0.7169, 0.0971));
    b.tag("bXYZ", xyz(0.1431, 0.0606, 0.7142));
    for (const char* t : {"rTRC", "gTRC", "bTRC"}) b.tag(t, curve);
    return b;
  }
  // A given count replaces only the number written at byte 128; the table keeps its real entries.
  // That lets a test claim 40 or 1000 tags while six are present.
  std::vector<std::uint8_t> build(std::optional<std::uint32_t> count = std::nullopt) const {
    std::vector<std::uint8_t> out = data_;
    be32(out, count.value_or(static_cast<std::uint32_t>(tags_.size())));
    // Tag data begins after the header, the 4-byte count and the table: with six tags at 132 + 72
    // = 204. Offsets are counted from the start of the profile.
    std::size_t offset = 132 + 12 * tags_.size();
    // Bodies are gathered apart because the whole table has to come before the first of them; the
    // size so far gives the next body's offset.
    std::vector<std::uint8_t> bodies;
    for (const auto& [sig, body] : tags_) {
      out.insert(out.end(), sig.begin(), sig.end());
      be32(out, static_cast<std::uint32_t>(offset + bodies.size()));
      be32(out, static_cast<std::uint32_t>(body.size()));
      bodies.insert(bodies.end(), body.begin(), body.end());
    }
    out.insert(out.end(), bodies.begin(), bodies.end());
    return out;
  }
  // Copies exactly four characters, so shorter names need their trailing space, as in "RGB ".
  void put(std::size_t off, const char* s) {
    for (int i = 0; i < 4; ++i) data_[off + i] = static_cast<std::uint8_t>(s[i]);
  }

 private:
  static void be32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.insert(b.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                       static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
  }
  std::vector<std::uint8_t> data_;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> tags_;
};

TEST(ICCMatrixTRCTest, ReadsCurvesInTheirNormalForm) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> curve;
    ParametricCurve want;
  };
  const double s[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  // Wanted values are in the order g, a, b, c, d, e, f. Types 1 and 2 store no break, so d is
  // derived as -b / a: 2.0 and 0.5 give -0.25. In type 2 the one offset, 0.25, fills both e and f.
  const Case cases[] = {
      {"curv 0", IccBuilder::curv({}), {1, 1, 0, 0, 0, 0, 0}},
      {"curv 1", IccBuilder::curv({0x0233}), {563.0 / 256, 1, 0, 0, 0, 0, 0}},
      {"para 0", IccBuilder::para(0, {2.2}), {2.2, 1, 0, 0, 0, 0, 0}},
      {"para 1", IccBuilder::para(1, {2.0, 2.0, 0.5}), {2.0, 2.0, 0.5, 0, -0.25, 0, 0}},
      {"para 2", IccBuilder::para(2, {2.0, 2.0, -0.5, 0.25}), {2.0, 2.0, -0.5, 0, 0.25, 0.25, 0.25}},
      {"para 3 sRGB", IccBuilder::para(3, {s[0], s[1], s[2], s[3], s[4]}), {s[0], s[1], s[2], s[3], s[4], 0, 0}},
      {"para 4", IccBuilder::para(4, {2.0, 1.0, -0.05, 0.5, 0.1, 0.2, 0.01}), {2.0, 1.0, -0.05, 0.5, 0.1, 0.2, 0.01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = ICCMatrixTRC::parse(IccBuilder::matrixTRC(c.curve).build());
    ASSERT_TRUE(m);
    // Green stands for all three channels, as the factory gives them the same curve.
    const ParametricCurve& got = m->curves[1];
    // s15Fixed16 holds parameters to 1/65536.
    for (auto [g, w] : {std::pair{got.g, c.want.g}, {got.a, c.want.a}, {got.b, c.want.b}, {got.c, c.want.c},
                        {got.d, c.want.d}, {got.e, c.want.e}, {got.f, c.want.f}})
      EXPECT_NEAR(g, w, 2e-5);
  }
  auto m = ICCMatrixTRC::parse(IccBuilder::matrixTRC(IccBuilder::curv({})).build());
  EXPECT_NEAR(m->colorants[1][0], 0.2225, 1e-4);  // column red, row Y
  EXPECT_NEAR(m->colorants[0][1], 0.3851, 1e-4);
}

TEST(ICCMatrixTRCTest, RejectsWhatItCannotUse) {
  std::vector<std::uint8_t> good = IccBuilder::matrixTRC(IccBuilder::curv({})).build();
  // Shows that the unaltered profile parses, so the refusals below come from what each line
  // changes.
  ASSERT_TRUE(ICCMatrixTRC::parse(good));
  // 131 bytes is one short of the header plus the tag count, the least the parser accepts.
  EXPECT_FALSE(ICCMatrixTRC::parse(std::vector<std::uint8_t>(good.begin(), good.begin() + 131)));
  // 1000 is the lowest count refused outright, before a table entry is read.
  EXPECT_FALSE(ICCMatrixTRC::parse(IccBuilder::matrixTRC(IccBuilder::curv({})).build(1000)));
  // A tag table that claims more entries than the data holds.
  EXPECT_FALSE(ICCMatrixTRC::parse(IccBuilder::matrixTRC(IccBuilder::curv({})).build(40)));
  // Truncated tag data.
  EXPECT_FALSE(ICCMatrixTRC::parse(std::vector<std::uint8_t>(good.begin(), good.end() - 2)));
  // The matrix and curves remain usable here; the mere presence of A2B0 causes the refusal, and
  // its body is not read.
  auto lutBased = IccBuilder::matrixTRC(IccBuilder::curv({}));
  lutBased.tag("A2B0", IccBuilder::curv({}));
  EXPECT_FALSE(ICCMatrixTRC::parse(lutBased.build()));
  // Three entries make a sampled curve; only zero entries (identity) or one (a gamma) are read.
  EXPECT_FALSE(ICCMatrixTRC::parse(IccBuilder::matrixTRC(IccBuilder::curv({1, 2, 3})).build()));
  EXPECT_FALSE(ICCMatrixTRC::parse(IccBuilder::matrixTRC(IccBuilder::para(5, {1})).build()));
  // A gamma of 0 or below turns every value into 0, 1 or NaN.
  EXPECT_FALSE(ICCMatrixTRC::parse(IccBuilder::matrixTRC(IccBuilder::curv({0})).build()));
  EXPECT_FALSE(ICCMatrixTRC::parse(IccBuilder::matrixTRC(IccBuilder::para(0, {0})).build()));
  // The slopes and break would pass, which leaves the negative gamma as the reason for refusal.
  EXPECT_FALSE(ICCMatrixTRC::parse(IccBuilder::matrixTRC(IccBuilder::para(3, {-2.2, 1, 0, 1, 0})).build()));
  auto cmyk = IccBuilder::matrixTRC(IccBuilder::curv({}));
  cmyk.space("CMYK");
  EXPECT_FALSE(ICCMatrixTRC::parse(cmyk.build()));
}

TEST(ICCMatrixTRCTest, RefusesCurvesThatDoNotRise) {
  struct Case {
    const char* name;
    std::uint16_t type;
    std::vector<double> p;
  };
  // Each gamma is positive, so it is the shape check that refuses. For the drop, the linear
  // segment reaches 0.5 * 0.1 + 0.3 = 0.35 at the break, while the power base, -0.4, is clamped to
  // 0 and gives 0.2. In the last case the value at 1 is 1, but at the break 100^20 = 1e40 fits a
  // double and not a float.
  for (const Case& c : std::vector<Case>{
           {"flat: a = 0", 1, {2.0, 0.0, 0.5}},
           {"falling power segment", 1, {2.0, -1.0, 1.0}},
           {"falling power segment, type 2", 2, {2.2, -0.5, 1.0, 0.1}},
           {"falling linear segment", 3, {2.4, 0.9479, 0.0521, -0.0774, 0.04045}},
           {"flat linear segment", 3, {2.4, 0.9479, 0.0521, 0.0, 0.04045}},
           {"drop where the segments meet", 4, {2.0, 1.0, -0.5, 0.5, 0.1, 0.2, 0.3}},
           {"infinite at 1", 1, {30000.0, 30000.0, 0.0}},
           // Only the linear segment is used, but the view pass inverts the
           // curve at its break, whose value is beyond any float.
           {"infinite where the segments meet, past 1", 3, {30000.0, 30000.0, -29999.5, 1.0, 30000.0}},
           {"beyond a float where the segments meet", 3, {20.0, 1.0, 0.0, 1.0, 100.0}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ICCMatrixTRC::parse(IccBuilder::matrixTRC(IccBuilder::para(c.type, c.p)).build()));
  }
}

TEST(ICCMatrixTRCTest, RefusesNonRGBAndSingularProfiles) {
  auto cmyk = IccBuilder::matrixTRC(IccBuilder::curv({}));
  cmyk.space("CMYK");
  EXPECT_FALSE(ICCMatrixTRC::parse(cmyk.build()));
  IccBuilder zero;
  zero.space("RGB ");
  zero.put(20, "XYZ ");
  // Signatures and curves are valid, so the parser gets as far as the determinant, which is 0 and
  // below its limit of 1e-6.
  for (const char* t : {"rXYZ", "gXYZ", "bXYZ"}) zero.tag(t, IccBuilder::xyz(0, 0, 0));
  for (const char* t : {"rTRC", "gTRC", "bTRC"}) zero.tag(t, IccBuilder::curv({}));
  EXPECT_FALSE(ICCMatrixTRC::parse(zero.build()));
}

TEST(ICCMatrixTRCTest, NegativeFixedPointAndProfilesWrittenByLittleCms) {
  auto m = ICCMatrixTRC::parse(IccBuilder::matrixTRC(IccBuilder::para(1, {2.0, 1.0, -0.25})).build());
  ASSERT_TRUE(m);
  // -0.25 is exactly -16384 / 65536, so no rounding tolerance is needed. Read as unsigned, the
  // same bits would give 65535.75.
  EXPECT_DOUBLE_EQ(m->curves[0].b, -0.25);
  EXPECT_DOUBLE_EQ(m->curves[0].d, 0.25);

  auto p3 = ICCMatrixTRC::parse(*ColorSpace::displayP3()->iccData());
  ASSERT_TRUE(p3);
  // Blue is the last curve read, so this also shows that parsing went through all three channels.
  EXPECT_NEAR(p3->curves[2].g, 2.4, 1e-4);
  EXPECT_NEAR(p3->curves[2].d, 0.04045, 1e-4);
  // The Y row of the colorants sums to the white's luminance.
  EXPECT_NEAR(p3->colorants[1][0] + p3->colorants[1][1] + p3->colorants[1][2], 1.0, 1e-3);
}

}  // namespace
}  // namespace zelto
