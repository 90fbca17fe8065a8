/*
 * Checks bitmap sampling, the PNG folder, the registry cache and half-float decoding through their
 * public calls. The store test writes into a temporary folder, and the registry test builds its
 * own registry instead of using the shared one, so no cached state passes between tests. A loader
 * that counts its calls shows which lookups the cache answered.
 */
#include "recipe/mask_bitmap.h"

#include <gtest/gtest.h>

#include <cmath>

#include "recipe/half_float.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

TEST(MaskBitmap, SampleCoverageAndMalformedBitmaps) {
  MaskBitmap pair{2, 1, {0, 255}};
  struct Case { float u; float expected; };
  // Pixel centres sit at 0.25 and 0.75 for a width of 2: u 0.5 falls midway and blends to 0.5,
  // while u 1 lies past the last centre and holds its value.
  for (Case c : {Case{0.25f, 0}, Case{0.5f, 0.5f}, Case{0.75f, 1}, Case{1, 1}}) {
    SCOPED_TRACE(c.u);
    EXPECT_FLOAT_EQ(pair.sample(c.u, 0.5f), c.expected);
  }
  EXPECT_FLOAT_EQ((MaskBitmap{2, 2, {0, 127, 128, 255}}.coverage()), 0.5f);
  // Wrong byte count, empty, negative size: never read out of bounds.
  for (const MaskBitmap& bad : {MaskBitmap{3, 2, {1, 2, 3}}, MaskBitmap{}, MaskBitmap{-1, -1, {9}}}) {
    // The -1 x -1 case has a product of 1, matching its single byte, so only a check of the sign
    // can reject it.
    EXPECT_FALSE(bad.isValid());
    EXPECT_EQ(bad.sample(0.5f, 0.5f), 0);
    EXPECT_EQ(bad.coverage(), 0);
    EXPECT_FALSE(bad.pngData());
  }
  EXPECT_EQ(pair.sample(NAN, INFINITY), 0);
}

TEST(MaskBitmapStore, FileNamesSaveAndLoad) {
  TempDir dir;
  MaskBitmapStore store{dir.path() / "AIMasks"};
  EXPECT_EQ(store.fileURL("img42-subject_v1").filename(), "img42-subject_v1.png");
  EXPECT_EQ(store.fileURL("a/b:c d").filename(), "a_b_c_d.png");
  // Distinct keys can share one file, since "." and a space both become "_".
  EXPECT_EQ(store.fileURL("a.b"), store.fileURL("a b"));
  EXPECT_EQ(store.fileURL("café-ж9").filename(), "café-ж9.png");

  MaskBitmap bitmap{3, 2, {0, 10, 20, 128, 200, 255}};
  EXPECT_TRUE(store.save(bitmap, "k1"));
  EXPECT_TRUE(store.exists("k1"));
  EXPECT_EQ(store.load("k1"), bitmap);
  EXPECT_FALSE(store.save(MaskBitmap{3, 2, {1}}, "bad"));
  EXPECT_FALSE(store.exists("bad"));
  EXPECT_FALSE(store.load("missing"));
  writeTestFile(store.fileURL("junk"), "not a png");
  EXPECT_FALSE(store.load("junk"));
}

TEST(MaskBitmapRegistry, CachesOnlyValidLoadsAndKeepsItsLoader) {
  MaskBitmapRegistry registry;
  EXPECT_FALSE(registry.bitmap("k"));
  registry.store(MaskBitmap{5, 5, {}}, "stored");
  EXPECT_EQ(registry.bitmap("stored")->width, 5);  // stored as given, even invalid

  int calls = 0;
  registry.setLoader([&](const std::string& key) -> std::optional<MaskBitmap> {
    ++calls;
    if (key == "empty") return MaskBitmap{0, 0, {}};
    return MaskBitmap{1, 1, {255}};
  });
  EXPECT_FALSE(registry.bitmap("empty"));
  EXPECT_FALSE(registry.bitmap("empty"));
  EXPECT_EQ(calls, 2);  // an invalid load is asked for again
  EXPECT_TRUE(registry.bitmap("good"));
  EXPECT_TRUE(registry.bitmap("good"));
  // Two calls came from "empty"; the first "good" lookup adds one and the second is served from
  // the cache.
  EXPECT_EQ(calls, 3);
  registry.removeAll();
  EXPECT_TRUE(registry.bitmap("good"));
  EXPECT_EQ(calls, 4);
}

TEST(HalfFloat, KnownBitPatterns) {
  struct Case { std::uint16_t bits; float value; };
  const Case cases[] = {{0x3C00, 1.0f},     {0xC000, -2.0f},         {0x7BFF, 65504.0f},
                        {0x0001, 0x1p-24f}, {0x83FF, -1023 * 0x1p-24f}, {0x0400, 0x1p-14f},
                        {0x7C00, INFINITY}, {0xFC00, -INFINITY},     {0x0000, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(floatFromHalfBits(c.bits), c.value);
  }
  // Negative zero compares equal to 0.0f, so only the sign bit tells them apart.
  EXPECT_TRUE(std::signbit(floatFromHalfBits(0x8000)));
  EXPECT_TRUE(std::isnan(floatFromHalfBits(0x7E00)));
  static_assert(floatFromHalfBits(0x3800) == 0.5f);
}

}  // namespace
}  // namespace zelto
