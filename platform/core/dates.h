// platform/core/dates.h: dates in the fixed text forms Zelto stores and shows.
//
// Dates are `std::chrono::system_clock::time_point`. Stored dates are ISO
// 8601 in UTC ("2026-03-01T09:30:00Z", or with milliseconds
// "2026-03-01T09:30:00.250Z"); file and folder names use fixed patterns in
// the local time zone ("yyyyMMdd-HHmmss", "yyyy-MM-dd"). All of it is
// locale-free: digits are ASCII whatever the user's locale.
//
// Pattern letters (as the stored templates use them): yyyy year, yy two-digit
// year, MM month, dd day, HH hour 00-23, mm minute, ss second, SSS
// milliseconds; text in single quotes is literal ('T'), '' is one quote,
// every other character is copied. Formatting also knows the English
// names MMM ("Oct"), MMMM ("October"), EEE ("Sat"), EEEE ("Saturday"), and
// h (hour 1-12) with a ("AM"/"PM"); reading knows only the numeric letters.
//
// Example:
//   formatDate(tp, "yyyyMMdd-HHmmss")           // "20260301-093000" (local)
//   parseISO8601("2026-03-01T09:30:00+01:00")   // 08:30:00 UTC
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelto {

using TimePoint = std::chrono::system_clock::time_point;

enum class TimeZone { local, utc };

/// `tp` as "yyyy-MM-ddTHH:mm:ssZ" in UTC, with ".SSS" milliseconds before
/// the Z when `fractionalSeconds` is true.
std::string formatISO8601(TimePoint tp, bool fractionalSeconds = false);

/// Reads ISO 8601 date-times: "yyyy-MM-ddTHH:mm:ss" with optional fraction
/// (any number of digits) and a zone of "Z", "+hh:mm", "+hhmm" or "+hh"; a
/// missing zone means UTC. Returns nullopt for anything else, including
/// out-of-range fields (month 13, hour 24, February 30) and years the
/// clock cannot hold (before 1678 or after 2261).
std::optional<TimePoint> parseISO8601(std::string_view text);

/// The instant `seconds` after 1970-01-01 00:00 UTC, or nullopt for an
/// instant outside the years the clock holds (1678 to 2261, those
/// parseISO8601 reads) or not a number: a date beyond them is no date,
/// never another one.
std::optional<TimePoint> timeFromUnixSeconds(std::int64_t seconds);
std::optional<TimePoint> timeFromUnixSeconds(double seconds);

/// The instant at which the local clock showed the UTC calendar reading of
/// `reading` (a clock reading carried as a UTC time, as capture times
/// travel), fractions of a second kept; nullopt when the local zone has no
/// such instant.
std::optional<TimePoint> localInstantOfReading(TimePoint reading);

/// `tp` in `pattern` (letters above), in local time unless `zone` says UTC.
std::string formatDate(TimePoint tp, std::string_view pattern, TimeZone zone = TimeZone::local);

/// Reads `text` written in `pattern` (the numeric letters only). Returns
/// nullopt when the text does not match or a field is out of range.
std::optional<TimePoint> parseDate(std::string_view text, std::string_view pattern,
                                   TimeZone zone = TimeZone::local);

}  // namespace zelto
