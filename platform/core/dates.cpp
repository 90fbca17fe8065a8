/*
 * Converts between instants and text by way of one plain struct of calendar fields. Formatting
 * splits an instant in the chosen zone and walks the pattern run by run; reading fills the fields
 * digit by digit, checks them, then joins them as UTC or local time. The joining helpers check no
 * ranges themselves, so the parsers must call validFields first. Local conversions go through the
 * C library and therefore follow the process's time zone, while UTC joining is pure calendar
 * arithmetic.
 */
#include "platform/core/dates.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace zelto {
namespace {

using namespace std::chrono;

// The defaults matter when reading: a field the pattern leaves out keeps its value here, so
// "yyyy-MM-dd" yields midnight of that day.
struct Fields {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millis = 0;
};

// The clock counts nanoseconds in 64 bits (1677-09-21 to 2262-04-11):
// dates are read only in the whole years inside that span.
constexpr int kFirstYear = 1678;
// Stopping at whole years leaves months of spare range at both ends, so a zone offset of less than
// a day cannot push an accepted date past the clock.
constexpr int kLastYear = 2261;

// The first and last second of those years, since 1970.
constexpr std::int64_t kFirstSecond =
    sys_seconds(sys_days(year{kFirstYear} / January / 1)).time_since_epoch().count();
// One second before the following New Year, which makes 23:59:59 on December 31 the last accepted
// second.
constexpr std::int64_t kLastSecond =
    sys_seconds(sys_days(year{kLastYear + 1} / January / 1)).time_since_epoch().count() - 1;

bool validFields(const Fields& f) {
  if (f.year < kFirstYear || f.year > kLastYear) return false;
  // Second 60 is let through for leap seconds; the addition in fromUTCFields then carries 23:59:60
  // into 00:00:00 of the next day.
  if (f.month < 1 || f.month > 12 || f.hour > 23 || f.minute > 59 || f.second > 60) return false;
  year_month_day ymd{year{f.year}, month{static_cast<unsigned>(f.month)},
                     day{static_cast<unsigned>(f.day)}};
  // The calendar settles the length of the month: 2024-02-29 passes, 2026-02-29 does not.
  return ymd.ok();
}

TimePoint fromUTCFields(const Fields& f) {
  sys_days d = year_month_day{year{f.year}, month{static_cast<unsigned>(f.month)},
                              day{static_cast<unsigned>(f.day)}};
  return TimePoint(d) + hours{f.hour} + minutes{f.minute} + seconds{f.second} +
         milliseconds{f.millis};
}

std::optional<TimePoint> fromLocalFields(const Fields& f) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so March 2026 becomes 126 and 2.
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  tm.tm_isdst = -1;  // let the zone rules decide summer time
  std::time_t t = std::mktime(&tm);
  // mktime returns -1 both on failure and for the real instant one second before 1970 UTC. That
  // instant falls in 1969 or 1970 depending on the zone (08:59:59 on 1970-01-01 in Tokyo), so -1
  // counts as failure only in other years.
  if (t == static_cast<std::time_t>(-1) && !(f.year == 1969 || f.year == 1970)) return std::nullopt;
  return system_clock::from_time_t(t) + milliseconds{f.millis};
}

// English (POSIX locale) names: stored and file-name dates never follow
// the user's language.
constexpr std::string_view kMonthNames[] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};
// Sunday comes first because weekday() returns the C encoding, in which Sunday is 0.
constexpr std::string_view kWeekdayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};

int weekday(const Fields& f) {
  sys_days d = year_month_day{year{f.year}, month{static_cast<unsigned>(f.month)},
                              day{static_cast<unsigned>(f.day)}};
  return static_cast<int>(year_month_weekday{d}.weekday().c_encoding());
}

// The full name for four or more letters, its first three letters otherwise.
std::string_view nameForm(std::string_view name, size_t letters) {
  return letters >= 4 ? name : name.substr(0, 3);
}

Fields toFields(TimePoint tp, TimeZone zone) {
  // Rounds down rather than toward zero, so instants before 1970 keep a non-negative remainder:
  // -0.25 s becomes second -1 with 750 ms. Digits finer than a millisecond are cut off, not
  // rounded.
  auto secs = floor<seconds>(tp);
  int millis = static_cast<int>(duration_cast<milliseconds>(tp - secs).count());
  std::time_t t = system_clock::to_time_t(secs);
  std::tm tm{};
  if (zone == TimeZone::utc) {
    gmtime_r(&t, &tm);
  } else {
    localtime_r(&t, &tm);
  }
  return Fields{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min,         tm.tm_sec,     millis};
}

// The width is a minimum: 7 at width 3 gives "007", while 12 at width 1 still gives "12".
void appendNumber(std::string& out, int value, int width) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value < 0 ? -value : value);
  if (value < 0) out += '-';
  for (int pad = width - static_cast<int>(r.ptr - buf); pad > 0; --pad) out += '0';
  out.append(buf, r.ptr);
}

// Reads exactly `width` ASCII digits at `pos`.
bool readDigits(std::string_view s, size_t& pos, int width, int& out) {
  // Position and output change only on success, so a failed read leaves both as they were.
  if (pos + width > s.size()) return false;
  int v = 0;
  for (int i = 0; i < width; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += width;
  out = v;
  return true;
}

size_t runLength(std::string_view p, size_t i) {
  size_t n = 1;
  while (i + n < p.size() && p[i + n] == p[i]) ++n;
  return n;
}

}  // namespace

std::string formatISO8601(TimePoint tp, bool fractionalSeconds) {
  return formatDate(tp, fractionalSeconds ? "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'" : "yyyy-MM-dd'T'HH:mm:ss'Z'",
                    TimeZone::utc);
}

std::optional<TimePoint> timeFromUnixSeconds(std::int64_t s) {
  // The check comes before the conversion because multiplying up to nanoseconds would overflow for
  // distant seconds.
  if (s < kFirstSecond || s > kLastSecond) return std::nullopt;
  return TimePoint(seconds(s));
}

std::optional<TimePoint> timeFromUnixSeconds(double s) {
  // Written so that NaN fails too.
  if (!(s >= static_cast<double>(kFirstSecond) && s < static_cast<double>(kLastSecond + 1))) return std::nullopt;
  return TimePoint(duration_cast<TimePoint::duration>(duration<double>(s)));
}

std::optional<TimePoint> parseISO8601(std::string_view s) {
  Fields f;
  size_t pos = 0;
  // Steps past the character even when it differs, which is harmless since each caller gives up on
  // a mismatch.
  auto expect = [&](char c) { return pos < s.size() && s[pos++] == c; };
  // The order of the chain is the grammar: each read moves the position for the next one, and the
  // length test must precede the look at the separator. A date without a time ends here.
  if (!readDigits(s, pos, 4, f.year) || !expect('-') || !readDigits(s, pos, 2, f.month) ||
      !expect('-') || !readDigits(s, pos, 2, f.day) || pos >= s.size() ||
      (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')) {
    return std::nullopt;
  }
  ++pos;
  if (!readDigits(s, pos, 2, f.hour) || !expect(':') || !readDigits(s, pos, 2, f.minute) ||
      !expect(':') || !readDigits(s, pos, 2, f.second)) {
    return std::nullopt;
  }
  nanoseconds fraction{0};
  if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
    ++pos;
    size_t start = pos;
    long long scale = 100000000, nanos = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Each digit is worth a tenth of the one before: ".25" adds 200000000 and 50000000 ns. After
      // nine digits the scale is 0, so further digits are consumed but add nothing.
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
    fraction = nanoseconds{nanos};
  }
  minutes offset{0};
  if (pos < s.size()) {
    char c = s[pos++];
    if (c == 'Z' || c == 'z') {
      // UTC
    } else if (c == '+' || c == '-') {
      int oh = 0, om = 0;
      if (!readDigits(s, pos, 2, oh)) return std::nullopt;
      if (pos < s.size() && s[pos] == ':') ++pos;
      if (pos < s.size() && !readDigits(s, pos, 2, om)) return std::nullopt;
      if (oh > 23 || om > 59) return std::nullopt;
      offset = minutes{(oh * 60 + om) * (c == '-' ? -1 : 1)};
    } else {
      return std::nullopt;
    }
  }
  if (pos != s.size() || !validFields(f)) return std::nullopt;
  // The offset is how far the written clock runs ahead of UTC, hence the subtraction: 09:30 at
  // +01:00 is 08:30 UTC.
  return fromUTCFields(f) + duration_cast<system_clock::duration>(fraction) - offset;
}

std::optional<TimePoint> localInstantOfReading(TimePoint reading) {
  // The fraction is set aside and added back at the end, since Fields holds only milliseconds and
  // would lose anything finer.
  const auto whole = floor<seconds>(reading);
  // Splitting as UTC recovers the digits the clock showed; fromLocalFields then takes the same
  // digits as local time. With Tokyo as the zone, a reading of 09:30:05 becomes the instant
  // 00:30:05 UTC.
  Fields f = toFields(whole, TimeZone::utc);
  f.millis = 0;
  const auto instant = fromLocalFields(f);
  if (!instant) return std::nullopt;
  return *instant + (reading - whole);
}

std::string formatDate(TimePoint tp, std::string_view p, TimeZone zone) {
  Fields f = toFields(tp, zone);
  std::string out;
  for (size_t i = 0; i < p.size();) {
    char c = p[i];
    if (c == '\'') {
      size_t end = p.find('\'', i + 1);
      if (end == i + 1) {
        out += '\'';
        i += 2;
        continue;
      }
      // A quote that is never closed makes the rest of the pattern literal.
      if (end == std::string_view::npos) end = p.size();
      out.append(p.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    size_t n = runLength(p, i);
    switch (c) {
      case 'y': appendNumber(out, n == 2 ? f.year % 100 : f.year, n == 2 ? 2 : 4); break;
      case 'M':
        if (n >= 3) {
          out.append(nameForm(kMonthNames[f.month - 1], n));
        } else {
          appendNumber(out, f.month, static_cast<int>(n));
        }
        break;
      case 'E': out.append(nameForm(kWeekdayNames[weekday(f)], n)); break;
      // Hours 0 and 12 both show as 12, and 13 shows as 1.
      case 'h': appendNumber(out, f.hour % 12 == 0 ? 12 : f.hour % 12, static_cast<int>(n)); break;
      case 'a': out.append(f.hour < 12 ? "AM" : "PM"); break;
      case 'd': appendNumber(out, f.day, static_cast<int>(n)); break;
      case 'H': appendNumber(out, f.hour, static_cast<int>(n)); break;
      case 'm': appendNumber(out, f.minute, static_cast<int>(n)); break;
      case 's': appendNumber(out, f.second, static_cast<int>(n)); break;
      case 'S': appendNumber(out, f.millis, 3); break;
      default: out.append(p.substr(i, n)); break;
    }
    i += n;
  }
  return out;
}

std::optional<TimePoint> parseDate(std::string_view s, std::string_view p, TimeZone zone) {
  Fields f;
  size_t pos = 0;
  for (size_t i = 0; i < p.size();) {
    char c = p[i];
    if (c == '\'') {
      size_t end = p.find('\'', i + 1);
      std::string_view lit = end == i + 1 ? std::string_view("'") : p.substr(i + 1, end - i - 1);
      // The position never exceeds the text's length here, because each earlier step matched the
      // characters it consumed; substr would throw otherwise.
      if (s.substr(pos, lit.size()) != lit) return std::nullopt;
      pos += lit.size();
      i = (end == std::string_view::npos ? p.size() : end + 1);
      continue;
    }
    int n = static_cast<int>(runLength(p, i));
    bool ok = true;
    switch (c) {
      case 'y':
        ok = readDigits(s, pos, n == 2 ? 2 : 4, f.year);
        // Two-digit years always land in 2000 to 2099: "26" is 2026.
        if (n == 2) f.year += 2000;
        break;
      // The run length is the exact digit count, so a single M reads one digit and cannot take
      // "12" whole.
      case 'M': ok = readDigits(s, pos, n, f.month); break;
      case 'd': ok = readDigits(s, pos, n, f.day); break;
      case 'H': ok = readDigits(s, pos, n, f.hour); break;
      case 'm': ok = readDigits(s, pos, n, f.minute); break;
      case 's': ok = readDigits(s, pos, n, f.second); break;
      case 'S': ok = readDigits(s, pos, 3, f.millis); break;
      default:
        // Letters such as E, h and a have no reader and must appear in the text as they stand in
        // the pattern.
        ok = s.substr(pos, n) == p.substr(i, n);
        pos += n;
        break;
    }
    if (!ok) return std::nullopt;
    i += n;
  }
  // Text left over after the pattern is a mismatch, not ignored.
  if (pos != s.size() || !validFields(f)) return std::nullopt;
  return zone == TimeZone::utc ? std::optional<TimePoint>(fromUTCFields(f)) : fromLocalFields(f);
}

}  // namespace zelto
