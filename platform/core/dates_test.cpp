/*
 * Checks the date functions against instants built directly from calendar values, so a mistake
 * shared by formatting and parsing cannot hide in a round trip. The cases cover the ISO 8601
 * forms, the first and last seconds the clock range admits, and fixed patterns in both zones.
 * Tests of local time set TZ for their own scope and call tzset before converting anything.
 */
#include "platform/core/dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <ctime>

#include "tests/support/scoped_env.h"

namespace zelto {
namespace {

using namespace std::chrono;

// Does no range checks, so callers must pass a real calendar date that the clock can hold.
TimePoint utc(int y, unsigned m, unsigned d, int hh, int mm, int ss, int ms = 0) {
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss} +
         milliseconds{ms};
}

TEST(ISO8601, FormatsUTC) {
  TimePoint t = utc(2026, 3, 1, 9, 30, 5, 250);
  EXPECT_EQ(formatISO8601(t), "2026-03-01T09:30:05Z");
  EXPECT_EQ(formatISO8601(t, true), "2026-03-01T09:30:05.250Z");
}

TEST(ISO8601, ParsesForms) {
  struct Case {
    const char* text;
    std::optional<TimePoint> expected;
  };
  // The offset rows fix the sign: "-0230" is behind UTC, so 09:30 moves forward to 12:00. The
  // February 29 pair differs only in the year being a leap year, and the rows after it each break
  // one rule of the grammar or a field's range.
  const Case cases[] = {
      {"2026-03-01T09:30:05Z", utc(2026, 3, 1, 9, 30, 5)},
      {"2026-03-01T09:30:05.250Z", utc(2026, 3, 1, 9, 30, 5, 250)},
      {"2026-03-01T09:30:05.2Z", utc(2026, 3, 1, 9, 30, 5, 200)},
      {"2026-03-01T09:30:05+01:00", utc(2026, 3, 1, 8, 30, 5)},
      {"2026-03-01T09:30:05-0230", utc(2026, 3, 1, 12, 0, 5)},
      {"2026-03-01T09:30:05", utc(2026, 3, 1, 9, 30, 5)},
      {"2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0, 0)},
      {"2026-02-29T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-03-01T24:00:00Z", std::nullopt},
      {"2026-03-01", std::nullopt},
      {"2026-03-01T09:30:05.Z", std::nullopt},
      {"2026-03-01T09:30:05Zjunk", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the text in a failure message, since all rows share one expectation.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseISO8601(c.text), c.expected);
  }
}

TEST(ISO8601, DatesBeyondTheClockAreBadInput) {
  // The clock counts nanoseconds in 64 bits: 1677-09-21 to 2262-04-11.
  for (const char* text : {"2263-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "2262-06-01T00:00:00Z",
                           "1600-01-01T00:00:00Z", "0000-01-01T00:00:00Z"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseISO8601(text));
  }
  // The pattern reader has to apply the same year limits as the ISO reader, in UTC and, on the
  // next line, in local time.
  EXPECT_FALSE(parseDate("99991231-235959", "yyyyMMdd-HHmmss", TimeZone::utc));
  EXPECT_FALSE(parseDate("9999-12-31", "yyyy-MM-dd"));
  // Asserted rather than expected, because the next line dereferences the result.
  ASSERT_TRUE(parseISO8601("2261-12-31T23:59:59Z"));
  EXPECT_EQ(formatISO8601(*parseISO8601("2261-12-31T23:59:59Z")), "2261-12-31T23:59:59Z");
  EXPECT_EQ(formatISO8601(*parseISO8601("1678-01-01T00:00:00Z")), "1678-01-01T00:00:00Z");
}

// Seconds since 1970 as files and stored rows give them: a date outside the
// years the clock holds is no date, never one wrapped into them.
TEST(ISO8601, SecondsBeyondTheClockAreNoDate) {
  // Dereferences the parse unchecked, so it may be given only texts inside the accepted years. The
  // name hides the chrono type of the same name, which is why the body spells that out in full.
  const auto seconds = [](const char* text) {
    return std::chrono::duration_cast<std::chrono::seconds>(parseISO8601(text)->time_since_epoch()).count();
  };
  for (const char* text : {"2261-12-31T23:59:59Z", "1678-01-01T00:00:00Z", "2026-03-01T09:30:00Z"}) {
    SCOPED_TRACE(text);
    // The braces select the integer overload; the cast two lines below selects the one for
    // doubles.
    ASSERT_TRUE(timeFromUnixSeconds(std::int64_t{seconds(text)}));
    EXPECT_EQ(formatISO8601(*timeFromUnixSeconds(std::int64_t{seconds(text)})), text);
    EXPECT_EQ(formatISO8601(*timeFromUnixSeconds(static_cast<double>(seconds(text)))), text);
  }
  const std::int64_t year2263 = 9'246'182'400, year9999 = 253'402'300'799, year1600 = -11'676'096'000;
  // Besides far-off years, the list steps one second past each end and takes the integer extremes,
  // which would overflow if they were scaled to nanoseconds before the check.
  for (const std::int64_t s : {year2263, year9999, year1600, seconds("2261-12-31T23:59:59Z") + 1,
                               seconds("1678-01-01T00:00:00Z") - 1, std::numeric_limits<std::int64_t>::max(),
                               std::numeric_limits<std::int64_t>::min()}) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(timeFromUnixSeconds(s));
    EXPECT_FALSE(timeFromUnixSeconds(static_cast<double>(s)));
  }
  // Comparisons with NaN are false, so a range test written as two rejections would let it
  // through.
  EXPECT_FALSE(timeFromUnixSeconds(std::nan("")));
  EXPECT_FALSE(timeFromUnixSeconds(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(timeFromUnixSeconds(1e300));
}

TEST(FixedPatterns, FormatAndParseInUTCAndLocal) {
  TimePoint t = utc(2026, 12, 31, 23, 59, 58, 7);
  EXPECT_EQ(formatDate(t, "yyyyMMdd-HHmmss", TimeZone::utc), "20261231-235958");
  EXPECT_EQ(formatDate(t, "yyyy-MM-dd", TimeZone::utc), "2026-12-31");
  // A single M or d still prints both digits of 12 and 31, and 7 ms is padded to "007".
  EXPECT_EQ(formatDate(t, "yy.M.d 'at' HH:mm:ss.SSS", TimeZone::utc), "26.12.31 at 23:59:58.007");
  EXPECT_EQ(formatDate(t, "EEE d MMM yyyy, h a", TimeZone::utc), "Thu 31 Dec 2026, 11 PM");
  EXPECT_EQ(formatDate(t, "EEEE, MMMM", TimeZone::utc), "Thursday, December");
  EXPECT_EQ(parseDate("20261231-235958", "yyyyMMdd-HHmmss", TimeZone::utc), utc(2026, 12, 31, 23, 59, 58));
  // The second dash of the pattern meets the "3" of "1231", so the literal fails to match.
  EXPECT_EQ(parseDate("2026-1231", "yyyy-MM-dd", TimeZone::utc), std::nullopt);

  // Local time follows TZ: Tokyo has no summer time, so the offset is fixed.
  ScopedEnv tz("TZ", "Asia/Tokyo");
  // localtime_r need not look at TZ again by itself, so the change is applied explicitly.
  tzset();
  // Nine hours ahead, 23:59 on December 31 is already 08:59 in the next year.
  EXPECT_EQ(formatDate(t, "yyyy-MM-dd HH:mm"), "2027-01-01 08:59");
  // The pattern has no seconds, so the 58 of the original instant comes back as 0.
  EXPECT_EQ(parseDate("2027-01-01 08:59", "yyyy-MM-dd HH:mm"), utc(2026, 12, 31, 23, 59, 0));
}

TEST(FixedPatterns, AClockReadingBecomesTheInstantTheLocalClockShowedIt) {
  ScopedEnv tz("TZ", "Asia/Tokyo");
  tzset();
  // A quarter of a millisecond is finer than the calendar fields can hold, so it survives only if
  // the fraction bypasses them.
  const TimePoint reading = utc(2024, 6, 14, 9, 30, 5) + microseconds{250};
  EXPECT_EQ(localInstantOfReading(reading), utc(2024, 6, 14, 0, 30, 5) + microseconds{250})
      << "nine hours east, fractions kept";
  // Formatting the instant in local time must give back the digits of the reading.
  EXPECT_EQ(formatDate(*localInstantOfReading(reading), "yyyy-MM-dd HH:mm:ss"), "2024-06-14 09:30:05");
}

}  // namespace
}  // namespace zelto
