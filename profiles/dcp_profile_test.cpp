/*
 * Builds small TIFF files in memory with TiffBuilder and checks what TIFFReader and
 * DCPProfile::parse make of them. The reader tests look at the header, the number conversions and
 * the bounds of entry data; the profile tests run the whole parse and check the resulting fields
 * or the error. Refusals go through parseError, which turns the exception into a value that a
 * table of cases can state next to its tags.
 */
#include "profiles/dcp_profile.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "profiles/testing/tiff_builder.h"

namespace zelto {
namespace {

using testing::TiffBuilder;

const std::vector<float> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Returns the error that parse throws. If parse succeeds, the failure is recorded without stopping
// the test and a placeholder comes back, so the remaining cases of a table still run.
DCPError parseError(const std::string& bytes) {
  try {
    (void)DCPProfile::parse(bytes);
  } catch (const DCPError& e) {
    return e;
  }
  ADD_FAILURE() << "parsed without error";
  return DCPError(DCPError::Case::noProfileData, -1);
}

TEST(TIFFReader, HeaderChecks) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<DCPError::Case> error;
  };
  // Two zero bytes are an entry count of 0, an empty IFD at offset 8. Offset 9 leaves one byte for
  // the two-byte count, hence truncated. The literals below pass their length because they contain
  // NULs.
  const std::string ifd(2, '\0');
  const Case cases[] = {
      {"little dcp", std::string("IIRC\x08\0\0\0", 8) + ifd, std::nullopt},
      {"big dcp", std::string("MMCR\0\0\0\x08", 8) + ifd, std::nullopt},
      {"little tiff", std::string("II*\0\x08\0\0\0", 8) + ifd, std::nullopt},
      {"ifd offset 4", std::string("IIRC\x04\0\0\0", 8) + ifd, DCPError::Case::truncated},
      {"ifd past end", std::string("IIRC\x09\0\0\0", 8) + ifd, DCPError::Case::truncated},
      {"magic 43", std::string("II+\0\x08\0\0\0", 8) + ifd, DCPError::Case::badHeader},
      {"mixed mark", std::string("IMRC\x08\0\0\0", 8) + ifd, DCPError::Case::badHeader},
      {"seven bytes", std::string("IIRC\x08\0\0", 7), DCPError::Case::truncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      TIFFReader r(c.bytes);
      EXPECT_FALSE(c.error);
      EXPECT_EQ(r.ifdOffset(), 8);
    } catch (const DCPError& e) {
      // ASSERT leaves the test on an unexpected throw, since the next line dereferences the
      // optional.
      ASSERT_TRUE(c.error);
      EXPECT_EQ(e.kase, *c.error);
    }
  }
}

TEST(TIFFReader, ValueConversionsInBothByteOrders) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "II" : "MM");
    TiffBuilder t(little, TiffBuilder::tiffMagic);
    // A zero denominator is read as 0, not as infinity: {1, 0} gives 0 while {3, 4} gives 0.75.
    t.addRationals(0, 1, 5, {{1, 0}, {3, 4}});
    t.addRationals(0, 2, 10, {{-3, 2}});
    t.addNumbers(0, 3, 12, {0.1});
    t.addNumbers(0, 4, 8, {-2, 300});
    // Compared below as doubles through numbers(), because a float has only 24 significant bits
    // and would round this value to 4294967296.
    t.addNumbers(0, 5, 4, {4294967295.0});
    t.addNumbers(0, 6, 6, {-1});
    const std::string bytes = t.build();
    TIFFReader r(bytes);
    const auto entries = r.readIFD(r.ifdOffset());
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(r.floats(entries[0]), (std::vector<float>{0, 0.75f}));
    EXPECT_EQ(r.floats(entries[1]), (std::vector<float>{-1.5f}));
    EXPECT_EQ(r.floats(entries[2]), (std::vector<float>{0.1f}));
    EXPECT_EQ(r.floats(entries[3]), (std::vector<float>{-2, 300}));
    EXPECT_EQ(r.numbers(entries[4]), (std::vector<double>{4294967295.0}));
    EXPECT_EQ(r.floats(entries[5]), (std::vector<float>{-1}));
  }
}

TEST(TIFFReader, EntryDataBounds) {
  TiffBuilder t;
  t.addRaw(0, 1, 4, 3, std::string(12, '\0'));   // data placed after the IFD
  t.addRaw(0, 2, 99, 1, std::string(4, '\0'));   // unknown type
  // 8,388,609 doubles take 67,108,872 bytes, eight over the limit. Only 8 bytes are supplied, so
  // tooLarge shows that the size is tested before the data is looked for.
  t.addRaw(0, 3, 12, 0x0800001, std::string(8, '\0'));  // just over 64 MiB of doubles
  std::string bytes = t.build();
  TIFFReader whole(bytes);
  const auto entries = whole.readIFD(whole.ifdOffset());
  EXPECT_EQ(whole.bytes(entries[0]).size(), 12u);
  EXPECT_THROW((void)whole.bytes(entries[1]), DCPError);
  try {
    (void)whole.bytes(entries[2]);
    ADD_FAILURE();
  } catch (const DCPError& e) {
    EXPECT_EQ(e.kase, DCPError::Case::tooLarge);
  }
  // The same file cut inside entry 1's data: that read is truncated.
  const std::string cut = bytes.substr(0, bytes.size() - 14);
  TIFFReader shortReader(cut);
  try {
    (void)shortReader.bytes(shortReader.readIFD(8)[0]);
    ADD_FAILURE();
  } catch (const DCPError& e) {
    EXPECT_EQ(e.kase, DCPError::Case::truncated);
  }
  // A negative offset must throw rather than wrap, and so must a two-byte read at the last byte.
  EXPECT_THROW((void)shortReader.uint32(-1), DCPError);
  EXPECT_THROW((void)shortReader.uint16(static_cast<std::int64_t>(cut.size()) - 1), DCPError);
}

TEST(DCPProfile, ParsesEveryFieldBigAndLittleEndian) {
  std::vector<float> map(3 * 2 * 2 * 1);
  for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<float>(i) / 10;
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "II" : "MM");
    TiffBuilder t(little);
    t.addText(0, 50936, std::string("My Profile\0\0\0", 13));
    t.addText(0, 50708, std::string("Cam X\0", 6));
    t.addText(0, 50942, "(c) me");
    t.addNumbers(0, 50778, 3, {21});  // SHORT, read from the entry itself
    t.addNumbers(0, 50779, 3, {17});
    t.addFloats(0, 50721, identity);
    t.addFloats(0, 50722, {2, 0, 0, 0, 2, 0, 0, 0, 2});
    t.addFloats(0, 50964, identity);
    t.addNumbers(0, 50937, 4, {2, 2, 1});
    t.addFloats(0, 50938, map);
    t.addFloats(0, 50939, map);
    t.addNumbers(0, 51107, 4, {1});
    t.addNumbers(0, 50981, 4, {2, 2, 1});
    t.addFloats(0, 50982, map);
    t.addFloats(0, 50940, {0, 0, 0.5f, 0.6f, 1, 1});
    t.addNumbers(0, 51109, 10, {0});
    t.addRationals(0, 51109, 10, {{-1, 2}});
    t.addNumbers(0, 60000, 99, {0});  // unknown tag of unknown type: never read
    const DCPProfile p = DCPProfile::parse(t.build());
    EXPECT_EQ(p.name, "My Profile");
    EXPECT_EQ(p.uniqueCameraModel, "Cam X");
    EXPECT_EQ(p.copyright, "(c) me");
    EXPECT_EQ(p.calibrationIlluminant1, 21);
    EXPECT_EQ(p.calibrationIlluminant2, 17);
    EXPECT_EQ(p.colorMatrix2->at(4), 2);
    EXPECT_TRUE(p.forwardMatrix1);
    EXPECT_FALSE(p.forwardMatrix2);
    ASSERT_TRUE(p.hueSatMap1 && p.hueSatMap2 && p.lookTable);
    EXPECT_EQ(p.hueSatMap1->encoding, 1);
    EXPECT_EQ(p.lookTable->encoding, 0);
    EXPECT_EQ(p.hueSatMap1->data, map);
    EXPECT_EQ(p.toneCurve->size(), 3u);
    EXPECT_EQ(p.baselineExposureOffset, -0.5f);  // the later entry wins
  }
}

// An unusable map is reported under the tag of its data (50938 or 50982), but dimensions that are
// not finite under their own tag (50937). A known tag of unknown type ends in tooLarge, whereas an
// unknown tag is skipped whatever its type.
TEST(DCPProfile, RefusesUnusableTags) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<void(TiffBuilder&)> add;
    DCPError expected;
  };
  const auto invalid = [](std::int64_t tag) { return DCPError::invalidTag(tag); };
  // The ASCII matrix has nine characters, the right count, so only its type can be the reason for
  // refusal.
  const Case cases[] = {
      {"matrix of 8", [](TiffBuilder& t) { t.addFloats(0, 50721, {1, 0, 0, 0, 1, 0, 0, 0}); }, invalid(50721)},
      {"matrix with NaN", [&](TiffBuilder& t) { t.addFloats(0, 50721, {nan, 0, 0, 0, 1, 0, 0, 0, 1}); }, invalid(50721)},
      {"matrix as ASCII", [](TiffBuilder& t) { t.addText(0, 50721, "123456789"); }, invalid(50721)},
      {"curve of 3 floats", [](TiffBuilder& t) { t.addFloats(0, 50940, {0, 0, 1}); }, invalid(50940)},
      {"curve of 5 floats", [](TiffBuilder& t) { t.addFloats(0, 50940, {0, 0, 1, 1, 1}); }, invalid(50940)},
      {"curve x 1.01", [](TiffBuilder& t) { t.addFloats(0, 50940, {0, 0, 1.01f, 1}); }, invalid(50940)},
      {"curve equal x", [](TiffBuilder& t) { t.addFloats(0, 50940, {0, 0, 0.5f, 0.5f, 0.5f, 0.6f, 1, 1}); }, invalid(50940)},
      {"map without dims", [](TiffBuilder& t) { t.addFloats(0, 50938, std::vector<float>(12)); }, invalid(50938)},
      {"map 90x30x1 short of a float",
       [](TiffBuilder& t) {
         t.addNumbers(0, 50937, 4, {90, 30, 1});
         t.addFloats(0, 50938, std::vector<float>(8099));
       },
       invalid(50938)},
      {"map over 2^20 entries with matching data",
       [](TiffBuilder& t) {
         // 1025 × 1024 is 1,049,600 entries, over the 1,048,576 allowed, although each axis is
         // within 4096 and the float count matches.
         t.addNumbers(0, 50937, 4, {1025, 1024, 1});
         t.addFloats(0, 50938, std::vector<float>(3 * 1025 * 1024, 1));
       },
       invalid(50938)},
      {"look table dims out of range",
       [](TiffBuilder& t) {
         // Only the axis limit is broken here: 4097 × 2 = 8,194 entries are far below the limit on
         // entries.
         t.addNumbers(0, 50981, 4, {4097, 2, 1});
         t.addFloats(0, 50982, std::vector<float>(3 * 4097 * 2));
       },
       invalid(50982)},
      {"dims not finite",
       [&](TiffBuilder& t) { t.addFloats(0, 50937, {nan, 2, 1}); },
       invalid(50937)},
      {"known tag of type 99", [](TiffBuilder& t) { t.addRaw(0, 50778, 99, 1, std::string(4, '\0')); },
       DCPError(DCPError::Case::tooLarge)},
      {"only name and copyright",
       [](TiffBuilder& t) {
         t.addText(0, 50936, std::string("N\0", 2));
         t.addText(0, 50942, std::string("C\0", 2));
       },
       DCPError(DCPError::Case::noProfileData)},
      {"only the second map",
       [](TiffBuilder& t) {
         // The map is well formed, with six floats for two entries, yet a second map without the
         // first is not profile data.
         t.addNumbers(0, 50937, 4, {1, 2, 1});
         t.addFloats(0, 50939, std::vector<float>(6, 1));
       },
       DCPError(DCPError::Case::noProfileData)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder t;
    c.add(t);
    EXPECT_EQ(parseError(t.build()), c.expected);
  }
}

// Interleaved x, y pairs on y = x², x running evenly from 0 to 1. Needs at least two points, as
// one would divide 0 by 0. At 65,537 points x still rises strictly, so only the count can be
// refused.
std::vector<float> rampCurve(std::size_t points) {
  std::vector<float> v;
  for (std::size_t i = 0; i < points; ++i) {
    const float x = static_cast<float>(i) / static_cast<float>(points - 1);
    v.push_back(x);
    v.push_back(x * x);
  }
  return v;
}

TEST(DCPProfile, RealToneCurveSizesParse) {
  // Camera profiles in the wild carry 4,096-point curves (8,192 values).
  for (std::size_t points : {std::size_t{2049}, std::size_t{4096}, DCPProfile::maxToneCurvePoints}) {
    SCOPED_TRACE(points);
    TiffBuilder t;
    t.addFloats(0, 50940, rampCurve(points));
    EXPECT_EQ(DCPProfile::parse(t.build()).toneCurve->size(), points);
  }
  TiffBuilder t;
  t.addFloats(0, 50940, rampCurve(DCPProfile::maxToneCurvePoints + 1));
  EXPECT_EQ(parseError(t.build()), DCPError::invalidTag(50940));
}

TEST(DCPProfile, SmallestProfilesAndTextRules) {
  {
    TiffBuilder t;
    t.addFloats(0, 50940, {0, 0, 1, 1});
    // The literal is split because B is a hex digit and would join the escape before it. The lone
    // 0xFF becomes one U+FFFD, and the cut-off sequence 0xE2 0x82 also becomes one, not two.
    t.addText(0, 50936, std::string("A\xff" "B\xe2\x82", 5));  // invalid UTF-8
    t.addNumbers(0, 50937, 4, {2, 2, 1});  // dimensions without data: no map
    const DCPProfile p = DCPProfile::parse(t.build());
    EXPECT_EQ(p.toneCurve->size(), 2u);
    EXPECT_EQ(p.name, "A\xEF\xBF\xBD" "B\xEF\xBF\xBD");
    EXPECT_FALSE(p.hueSatMap1);
  }
  {
    TiffBuilder t;
    t.addFloats(0, 50721, identity);
    t.addFloats(0, 50721, {3, 0, 0, 0, 3, 0, 0, 0, 3});
    EXPECT_EQ(DCPProfile::parse(t.build()).colorMatrix1->at(0), 3);
  }
}

}  // namespace
}  // namespace zelto
