/*
 * Parses file-name templates such as "{name}-{seq:3}" into segments and renders them for one
 * image. parse splits the source at its braces and parseToken checks each token, so a bad template
 * throws before anything is rendered. fileName calls baseName, which calls render and falls back
 * when nothing usable is left; fileName then adds the extension and limits the length. Dates go
 * through ICU formatters that live for one render call. In JSON a template is its source text,
 * parsed again on reading.
 */
#include "export/naming/filename_template.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>

#include <map>
#include <memory>

#include "export/naming/graphemes.h"
#include "export/naming/path_sanitizer.h"
#include "platform/core/unicode.h"

namespace zelto {
namespace {

using naming_internal::graphemes;
using naming_internal::scalars;
using Kind = FilenameTemplate::Segment::Kind;

// Joins the half-open range [from, to), so from == to gives an empty string.
std::string joined(const std::vector<std::string_view>& chars, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += chars[i];
  return out;
}

bool hasLetter(std::string_view text) {
  for (std::string_view ch : graphemes(text)) {
    // Only the first scalar of each piece is tested, so marks that follow a base character do not
    // count.
    const int first = scalars(ch).front();
    if (first >= 0 && u_hasBinaryProperty(first, UCHAR_ALPHABETIC)) return true;
  }
  return false;
}

// A seq width: ASCII digits with at most one leading "+", value 1...12.
std::optional<int> seqWidth(std::string_view argument) {
  // Exactly one plus is dropped: "+03" gives 3, while "++3" fails in the loop at the second plus.
  if (!argument.empty() && argument.front() == '+') argument.remove_prefix(1);
  if (argument.empty()) return std::nullopt;
  int value = 0;
  for (char c : argument) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked after each digit, so value is at most 12 before the next multiplication and cannot
    // overflow however long the text is. "012" gives 12; "13" is refused.
    if (value > 12) return std::nullopt;
  }
  if (value < 1) return std::nullopt;
  return value;
}

FilenameTemplate::Segment parseToken(const std::string& tokenText) {
  // Only the first colon separates, so "date:HH:mm" has the argument "HH:mm". The name is matched
  // in lower case, but the argument keeps its case, as "MM" and "mm" differ in a date pattern.
  const auto colon = tokenText.find(':');
  const std::string rawName = tokenText.substr(0, colon);
  const std::optional<std::string> argument =
      colon == std::string::npos ? std::nullopt : std::optional(tokenText.substr(colon + 1));
  const std::string name = lowerCased(rawName);

  static const std::map<std::string, Kind, std::less<>> plain = {
      {"name", Kind::name},   {"camera", Kind::camera}, {"lens", Kind::lens}, {"rating", Kind::rating},
      {"label", Kind::label}, {"id", Kind::id},         {"ext", Kind::ext}};
  if (auto it = plain.find(name); it != plain.end()) {
    // A colon with nothing after it still counts as an argument, so "{name:}" is refused too.
    if (argument) throw TemplateError::invalidArgument(name, *argument);
    return FilenameTemplate::Segment::of(it->second);
  }
  if (name == "seq") {
    if (!argument) return FilenameTemplate::Segment::seq(1);
    if (auto width = seqWidth(*argument)) return FilenameTemplate::Segment::seq(*width);
    throw TemplateError::invalidArgument(name, *argument);
  }
  if (name == "date") {
    if (!argument) return FilenameTemplate::Segment::date(std::string(FilenameTemplate::defaultDateFormat));
    // ICU date fields are written as letters, so a pattern without one would render the same text
    // for every date.
    if (!hasLetter(*argument)) throw TemplateError::invalidArgument(name, *argument);
    return FilenameTemplate::Segment::date(*argument);
  }
  throw TemplateError::unknownToken(tokenText);
}

std::unique_ptr<icu::TimeZone> icuZone(const TemplateTimeZone& zone) {
  if (const auto* offset = std::get_if<std::chrono::seconds>(&zone.zone)) {
    // ICU counts offsets in milliseconds: 5400 seconds becomes 5400000. Such a zone has no
    // daylight saving time.
    const auto ms = static_cast<int32_t>(offset->count() * 1000);
    return std::make_unique<icu::SimpleTimeZone>(ms, icu::UnicodeString("GMT"));
  }
  const auto& id = std::get<std::string>(zone.zone);
  // ICU does not return null for an ID it does not know, but a zone that behaves as GMT.
  return std::unique_ptr<icu::TimeZone>(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
}

}  // namespace

std::chrono::seconds TemplateTimeZone::offsetAt(std::chrono::system_clock::time_point instant) const {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // `false` says that the time is UTC, not local. The raw offset and the daylight saving part come
  // back separately in milliseconds: 3600000 + 3600000 gives 7200 seconds. A failure yields 0, the
  // same as UTC.
  icuZone(*this)->getOffset(static_cast<UDate>(ms), false, raw, dst, status);
  return U_FAILURE(status) ? std::chrono::seconds(0) : std::chrono::seconds((raw + dst) / 1000);
}

namespace {

// Date formatters of one rendering, built at most once per pattern.
class DateFormatters {
 public:
  explicit DateFormatters(const TemplateTimeZone& zone) : zone_(zone) {}

  std::string format(const std::string& pattern, TemplateContext::Instant instant) {
    // A reference into the map, so the formatter made below is stored for the next use of the
    // pattern.
    auto& slot = cache_[pattern];
    if (!slot) slot = make(pattern);
    if (!slot) return {};  // a pattern the engine refuses renders as nothing
    // ICU takes an instant as a double of milliseconds since the Unix epoch.
    const double ms = static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count());
    icu::UnicodeString text;
    icu::FieldPosition pos;
    UErrorCode status = U_ZERO_ERROR;
    slot->format(ms, text, pos, status);
    if (U_FAILURE(status)) return {};
    std::string out;
    text.toUTF8String(out);
    return out;
  }

 private:
  std::unique_ptr<icu::SimpleDateFormat> make(const std::string& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    // A fixed locale keeps month names and digits the same whatever the user's language settings
    // are.
    const icu::Locale posix("en_US_POSIX");
    auto f = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), posix,
                                                     status);
    if (U_FAILURE(status)) return nullptr;
    auto calendar = std::make_unique<icu::GregorianCalendar>(posix, status);
    if (U_FAILURE(status)) return nullptr;
    // The adopt calls take ownership, hence release(). Until then the unique_ptrs free the objects
    // on the early returns.
    calendar->adoptTimeZone(icuZone(zone_).release());
    f->adoptCalendar(calendar.release());
    return f;
  }

  // Held by reference: the zone must outlive this object, as ctx.timeZone does during render.
  const TemplateTimeZone& zone_;
  std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> cache_;
};

// The width is a minimum: 7 at width 3 gives "007", and 1234 stays "1234". render passes no
// negative value, since the zeros would land in front of the minus sign.
std::string padded(long long value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

}  // namespace

FilenameTemplate FilenameTemplate::parse(std::string_view source) {
  if (source.empty()) throw TemplateError::emptyTemplate();
  const auto chars = graphemes(source);
  std::vector<Segment> segments;
  std::string buffer;
  // Turns the text gathered so far into one literal segment; an empty buffer adds none. clear() is
  // needed because a moved-from string has no specified content.
  auto flush = [&] {
    if (!buffer.empty()) segments.push_back(Segment::literal(std::move(buffer)));
    buffer.clear();
  };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const std::string_view ch = chars[i];
    // Doubling is tested before a token is opened, so "{{name}}" gives the literal text "{name}",
    // while "{{{name}" gives a "{" followed by the name token.
    const bool doubled = i + 1 < chars.size() && chars[i + 1] == ch;
    if (ch == "{" && doubled) {
      buffer += '{';
      ++i;
    } else if (ch == "{") {
      // The token ends at the first closing brace, so an argument cannot contain one.
      std::size_t close = i + 1;
      while (close < chars.size() && chars[close] != "}") ++close;
      if (close == chars.size()) throw TemplateError::unterminatedToken();
      // Flushed before the token is added, to keep the segments in source order.
      flush();
      segments.push_back(parseToken(joined(chars, i + 1, close)));
      // Stops on the closing brace; the loop's ++i then steps past it.
      i = close;
    } else if (ch == "}" && doubled) {
      buffer += '}';
      ++i;
    } else if (ch == "}") {
      throw TemplateError::unexpectedClosingBrace();
    } else {
      buffer += ch;
    }
  }
  flush();
  return FilenameTemplate(std::string(source), std::move(segments));
}

const FilenameTemplate& FilenameTemplate::originalName() {
  // Parsed on the first call and kept, so the returned reference stays valid.
  static const FilenameTemplate t = parse("{name}");
  return t;
}

// Values from the context that are text, and dates, are cleaned one by one, whereas literals go in
// as written and are cleaned with the whole name in baseName. A negative rating or sequence counts
// as 0.
std::string FilenameTemplate::render(const TemplateContext& ctx) const {
  DateFormatters dates(ctx.timeZone);
  std::string out;
  for (const Segment& s : segments_) {
    switch (s.kind) {
      case Kind::literal: out += s.text; break;
      case Kind::name: out += PathSanitizer::cleanValue(ctx.originalName); break;
      case Kind::camera: out += PathSanitizer::cleanValue(ctx.camera); break;
      case Kind::lens: out += PathSanitizer::cleanValue(ctx.lens); break;
      case Kind::label: out += PathSanitizer::cleanValue(ctx.label); break;
      case Kind::ext: out += PathSanitizer::cleanValue(ctx.fileExtension); break;
      case Kind::rating: out += std::to_string(std::max(ctx.rating, 0)); break;
      case Kind::id: out += std::to_string(ctx.imageID); break;
      case Kind::seq: out += padded(std::max(ctx.sequence, 0), s.width); break;
      case Kind::date:
        out += PathSanitizer::cleanValue(
            dates.format(s.text, ctx.captureDate.value_or(ctx.fallbackDate)));
        break;
    }
  }
  return out;
}

std::string FilenameTemplate::baseName(const TemplateContext& ctx) const {
  // Each fallback is tried only when the one before is empty after cleaning: the rendered text,
  // then the original name, then "image". The result is therefore not empty.
  if (auto rendered = PathSanitizer::cleanComponent(render(ctx)); !rendered.empty()) return rendered;
  if (auto original = PathSanitizer::cleanComponent(ctx.originalName); !original.empty()) {
    return original;
  }
  return "image";
}

std::string FilenameTemplate::fileName(const TemplateContext& ctx) const {
  std::string base = baseName(ctx);
  const std::string extension = PathSanitizer::cleanValue(ctx.fileExtension);
  const std::string suffix = "." + extension;
  if (!extension.empty()) {
    const auto baseChars = graphemes(base);
    const std::size_t n = graphemes(suffix).size();
    // Removes an extension the template has already written, ignoring case: "{name}.{ext}" gives
    // "a.JPG", which is cut to "a" and ends as "a.JPG" instead of "a.JPG.JPG". The strict > leaves
    // a base that is nothing but the suffix, so the stem does not become empty.
    if (baseChars.size() > n &&
        lowerCased(joined(baseChars, baseChars.size() - n, baseChars.size())) == lowerCased(suffix)) {
      std::size_t cut = 0;
      // Adds up bytes, because resize counts bytes while n counts pieces. The pieces may view into
      // base, so the sum is finished before base is cut.
      for (std::size_t i = baseChars.size() - n; i < baseChars.size(); ++i) cut += baseChars[i].size();
      base.resize(base.size() - cut);
    }
  }
  // Eight bytes stay free for a numbered variant ("-1234567") within 255.
  base = PathSanitizer::truncateUTF8(
      base, PathSanitizer::maxComponentBytes - 8 - static_cast<long long>(suffix.size()));
  return extension.empty() ? base : base + suffix;
}

std::size_t FilenameTemplate::hash() const {
  std::size_t h = std::hash<std::string>{}(source_);
  // Each step depends on the hash so far, so the order of the segments counts as well as their
  // content.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  for (const Segment& s : segments_) {
    mix(static_cast<std::size_t>(s.kind));
    mix(std::hash<std::string>{}(s.text));
    mix(static_cast<std::size_t>(s.width));
  }
  return h;
}

void to_json(Json& j, const FilenameTemplate& t) { j = t.source(); }

}  // namespace zelto

// Returns the template instead of filling one in, the form nlohmann::json offers for types without
// a default constructor. A value that is not a string throws JsonError; a string that is no valid
// template throws parse's TemplateError.
zelto::FilenameTemplate nlohmann::adl_serializer<zelto::FilenameTemplate>::from_json(
    const zelto::Json& j) {
  if (!j.is_string()) {
    throw zelto::JsonError(zelto::JsonError::Case::wrongType, "",
                           "a file-name template must be a string");
  }
  return zelto::FilenameTemplate::parse(j.get<std::string>());
}
