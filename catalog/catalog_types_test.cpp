// Tests of the stored enumerations, ids and value helpers.
#include "catalog/catalog_types.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zelto {
namespace {

// Checks the text and JSON forms of the enumerations and ids, the turning of seconds into clock
// times, and the clean-up that NewImage, ImageQuery and ImageLocation apply to their values. The
// tests call these helpers directly, without a catalog or database, so they share no state and can
// run in any order.
TEST(CatalogTypes, CaseNamesAreExact) {
  EXPECT_EQ(fromString<Flag>("pick"), Flag::pick);
  for (const char* bad : {"Pick", " pick", ""}) EXPECT_EQ(fromString<Flag>(bad), std::nullopt) << bad;
  EXPECT_EQ(fromString<ColorLabel>("purple"), ColorLabel::purple);
  EXPECT_EQ(fromString<ColorLabel>("orange"), std::nullopt);
  EXPECT_EQ(fromString<CollectionKind>("set"), CollectionKind::set);
  EXPECT_EQ(Json(ColorLabel::yellow), Json("yellow"));
  EXPECT_EQ(Json("reject").get<Flag>(), Flag::reject);
  EXPECT_THROW(Json("maybe").get<Flag>(), JsonError);
  EXPECT_THROW(Json(1).get<Flag>(), JsonError);
  EXPECT_EQ(allCases<ColorLabel>().size(), 6u);
  EXPECT_EQ(StackID{0}.description(), "stack0");
  EXPECT_EQ(CollectionID{42}.description(), "col42");
  EXPECT_EQ(Json(CollectionID{42}), Json(42));
}

TEST(CatalogTypes, SecondsBeyondTheClockSaturate) {
  EXPECT_NEAR(secondsSince1970(timeFromSeconds(1700000000.25)), 1700000000.25, 1e-6);
  EXPECT_EQ(timeFromSeconds(1e300), TimePoint::max());
  // A 64-bit count of nanoseconds ends about 9,223,372,036 seconds after 1970, in 2262, so this
  // value lies just past such a clock's last moment.
  EXPECT_EQ(timeFromSeconds(9'246'182'400.0), TimePoint::max()) << "2263 is after the clock's years";
  EXPECT_EQ(timeFromSeconds(-1e300), TimePoint::min());
  // NaN is neither above nor below a bound, so it needs a result of its own: the earliest time.
  EXPECT_EQ(timeFromSeconds(std::nan("")), TimePoint::min());
}

TEST(CatalogTypes, ValueRules) {
  auto rated = [](std::int64_t r) {
    return NewImage("/a", 0, {}, "h", {}, {}, {}, {}, {}, {}, {}, {}, 0, 0, 1, r, Flag::none,
                    ColorLabel::none, {}, {}, {}, {}, false)
        .rating;
  };
  EXPECT_EQ(rated(-3), 0);
  EXPECT_EQ(rated(9), 5);
  EXPECT_EQ(rated(3), 3);

  ImageQuery a, b;
  // The same two flags in opposite order must compare equal.
  a.flags = {Flag::reject, Flag::pick};
  b.flags = {Flag::pick, Flag::reject};
  EXPECT_EQ(a, b);
  b.importedSince = 1;
  EXPECT_NE(a, b);
  ImageSummary s1, s2;
  s2.stackCount = 1;
  EXPECT_NE(s1, s2);

  struct Case { ImageLocation in; ImageLocation out; };
  // The first two numbers stand or fall together, and the third is kept only with them: 91.0 is
  // out of range, so 10.0 and 5.0 go as well.
  const Case cases[] = {
      {{0.0, -0.0, 5.0, " "}, {}},
      {{90.0, 180.0, NAN, "x"}, {90.0, 180.0, std::nullopt, "x"}},
      {{91.0, 10.0, 5.0, std::nullopt}, {}},
      {{std::nullopt, 10.0, 5.0, " Oslo\n"}, {std::nullopt, std::nullopt, std::nullopt, "Oslo"}},
      // Unicode white space and line breaks go too, as the place a user types does.
      {{35.7, 139.7, std::nullopt, "\u3000\u6771\u4eac\u00a0"}, {35.7, 139.7, std::nullopt, "\u6771\u4eac"}},
      {{std::nullopt, std::nullopt, std::nullopt, "\u2028\u0085Lisboa\u2029"}, {std::nullopt, std::nullopt, std::nullopt, "Lisboa"}},
      {{std::nullopt, std::nullopt, std::nullopt, "\u3000\u00a0"}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.in.sanitized(), c.out);
}

}  // namespace
}  // namespace zelto
