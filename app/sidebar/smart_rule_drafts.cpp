/*
 * Converts smart-collection rules between their stored form and drafts that hold raw editor text.
 * Going in, the constructors copy a stored condition or group into new drafts and write numeric
 * bounds out as text; going out, condition() trims and parses that text, and ruleGroup() gathers
 * what converted, children included. The two directions depend on the number helpers being
 * inverses: what boundText writes must read back through parseRange as the same value. One title
 * table serves the kind list and the lookups in both directions.
 */
#include "app/sidebar/smart_rule_drafts.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <locale.h>

#include "platform/core/unicode.h"
#include "platform/core/uuid.h"

namespace zelto {

namespace {

using Kind = ConditionDraft::Kind;

// Rows must stand in the order of the Kind enumerators, because title() indexes by the
// enumerator's value without looking at the first member. With rows 9 and 10 swapped, captureAfter
// would be titled "Captured before". A new kind needs an enumerator, a row at the same position
// and a larger kindCount.
constexpr std::array<std::pair<Kind, std::string_view>, ConditionDraft::kindCount> kTitles = {{
    {Kind::rating, "Rating"},
    {Kind::flag, "Flag"},
    {Kind::label, "Colour label"},
    {Kind::cameraMake, "Camera make"},
    {Kind::cameraModel, "Camera model"},
    {Kind::lens, "Lens"},
    {Kind::iso, "ISO"},
    {Kind::aperture, "Aperture"},
    {Kind::focalLength, "Focal length"},
    {Kind::captureAfter, "Captured after"},
    {Kind::captureBefore, "Captured before"},
    {Kind::captureInLast, "Captured in the last"},
    {Kind::fileName, "File name contains"},
    {Kind::keyword, "Keyword"},
    {Kind::folder, "Folder"},
    {Kind::edited, "Edited"},
    {Kind::missing, "Missing file"},
}};

// Tab and the space separators (Unicode category Zs).
bool isHorizontalSpace(std::int32_t c) {
  // Line feed, carriage return, U+2028 and U+2029 fail this test, so trimming stops at them. So
  // does the zero-width space U+200B, which lies just past the 0x2000 to 0x200A run.
  return c == '\t' || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

std::optional<std::int64_t> parseWholeNumber(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // The digits are checked apart from the sign before anything is converted. That turns down
  // "+-5", which from_chars would read as -5 once the plus is dropped. It also makes text.front()
  // below valid, since text that holds a digit is not empty.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // from_chars takes "-" itself but not "+".
  std::string_view number = text.front() == '+' ? std::string_view(text).substr(1) : std::string_view(text);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The digits are already proven, so the failure left to catch is overflow:
  // "99999999999999999999" gives an error code and no bound, not a clipped number.
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

// strtod in the POSIX locale, whatever locale the process runs in.
std::optional<double> parsePosixDouble(const std::string& text) {
  // Created on the first call and reused from then on. Passing it to strtod_l keeps the dot as the
  // decimal separator even when the process locale uses a comma.
  static const locale_t posix = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // Both tests stop input that strtod would let through. It skips leading white space, so a line
  // break before "5", which trimming leaves in place, would read as 5. On empty text it consumes
  // nothing and returns 0, which the end check below would take for success.
  if (text.empty() || static_cast<unsigned char>(text.front()) <= ' ') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = strtod_l(text.c_str(), &end, posix);
  // "2,8" stops at the comma after one character, so the bound fails instead of becoming 2.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

template <class T, class Parse>
std::optional<RangeBounds<T>> parseRange(std::string_view minText, std::string_view maxText,
                                         Parse parse) {
  RangeBounds<T> bounds;
  const std::string lo = trimmedHorizontalSpace(minText), hi = trimmedHorizontalSpace(maxText);
  if (lo.empty() && hi.empty()) return std::nullopt;
  // The assigned optional is tested for presence, not value, so a bound of 0 counts as parsed. One
  // unreadable side fails the whole range even when the other side is good.
  if (!lo.empty() && !(bounds.first = parse(lo))) return std::nullopt;
  if (!hi.empty() && !(bounds.second = parse(hi))) return std::nullopt;
  return bounds;
}

template <class T>
std::string boundText(const std::optional<T>& bound) {
  if (!bound) return {};
  // std::to_string would print a double with six decimals, turning 0.1 + 0.2 into "0.300000",
  // which no longer reads back to the same value.
  if constexpr (std::is_same_v<T, double>) {
    return shortestDoubleText(*bound);
  } else {
    return std::to_string(*bound);
  }
}

}  // namespace

std::string trimmedHorizontalSpace(std::string_view text) {
  return trimmedWhere(text, isHorizontalSpace);
}

std::string shortestDoubleText(double value) {
  char buffer[64];
  // Without a format argument, to_chars picks the shorter of fixed and exponent notation: 100000
  // comes out as "1e+05", while 50 comes out as "50" and gets its ".0" below.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";  // "inf" and "nan" hold an n
  return text;
}

std::optional<RangeBounds<std::int64_t>> parseIntRange(std::string_view minText,
                                                       std::string_view maxText) {
  return parseRange<std::int64_t>(minText, maxText, parseWholeNumber);
}

std::optional<RangeBounds<double>> parseDoubleRange(std::string_view minText,
                                                    std::string_view maxText) {
  return parseRange<double>(minText, maxText, parsePosixDouble);
}

// ---- condition drafts ---------------------------------------------------------

const std::array<Kind, ConditionDraft::kindCount>& ConditionDraft::allKinds() {
  // Built from the title table on the first call; later calls return a reference to the same
  // array.
  static const std::array<Kind, kindCount> kinds = [] {
    std::array<Kind, kindCount> out{};
    for (std::size_t i = 0; i < kindCount; ++i) out[i] = kTitles[i].first;
    return out;
  }();
  return kinds;
}

std::string_view ConditionDraft::title(Kind kind) { return kTitles[static_cast<std::size_t>(kind)].second; }

std::optional<Kind> ConditionDraft::kindFromTitle(std::string_view title) {
  for (const auto& [kind, text] : kTitles) {
    if (text == title) return kind;
  }
  return std::nullopt;
}

ConditionDraft::ConditionDraft() : id(newUUIDString()), date(std::chrono::system_clock::now()) {}

// Delegating first sets the id, the current date and the other defaults; the visitor then
// overwrites just the fields its kind uses. The draft of a stored flag therefore still offers a
// rating of 3 or 30 days if its kind is switched.
ConditionDraft::ConditionDraft(const SmartCondition& stored) : ConditionDraft() {
  std::visit(
      [this](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, SmartCondition::Rating>) {
          kind = Kind::rating, comparison = c.op, intValue = c.value;
        } else if constexpr (std::is_same_v<C, SmartCondition::FlagIs>) {
          kind = Kind::flag, flag = c.value;
        } else if constexpr (std::is_same_v<C, SmartCondition::LabelIs>) {
          kind = Kind::label, label = c.value;
        } else if constexpr (std::is_same_v<C, SmartCondition::CameraMake>) {
          kind = Kind::cameraMake, textMatch = c.match, text = c.value;
        } else if constexpr (std::is_same_v<C, SmartCondition::CameraModel>) {
          kind = Kind::cameraModel, textMatch = c.match, text = c.value;
        } else if constexpr (std::is_same_v<C, SmartCondition::Lens>) {
          kind = Kind::lens, textMatch = c.match, text = c.value;
        } else if constexpr (std::is_same_v<C, SmartCondition::Iso>) {
          // An absent bound becomes empty text, which parseRange reads as absent again, so a range
          // open at one end survives the round trip.
          kind = Kind::iso, minText = boundText(c.min), maxText = boundText(c.max);
        } else if constexpr (std::is_same_v<C, SmartCondition::Aperture>) {
          kind = Kind::aperture, minText = boundText(c.min), maxText = boundText(c.max);
        } else if constexpr (std::is_same_v<C, SmartCondition::FocalLength>) {
          kind = Kind::focalLength, minText = boundText(c.min), maxText = boundText(c.max);
        } else if constexpr (std::is_same_v<C, SmartCondition::CaptureBefore>) {
          kind = Kind::captureBefore, date = c.date;
        } else if constexpr (std::is_same_v<C, SmartCondition::CaptureAfter>) {
          kind = Kind::captureAfter, date = c.date;
        } else if constexpr (std::is_same_v<C, SmartCondition::CaptureInLast>) {
          kind = Kind::captureInLast, days = c.days;
        } else if constexpr (std::is_same_v<C, SmartCondition::FileNameContains>) {
          kind = Kind::fileName, text = c.text;
        } else if constexpr (std::is_same_v<C, SmartCondition::Keyword>) {
          kind = Kind::keyword, keywordID = c.id, includeDescendants = c.includeDescendants;
        } else if constexpr (std::is_same_v<C, SmartCondition::InFolder>) {
          kind = Kind::folder, text = c.path, includeSubfolders = c.includeSubfolders;
        } else if constexpr (std::is_same_v<C, SmartCondition::IsEdited>) {
          kind = Kind::edited, boolValue = c.value;
        } else {
          // Stops the build when the variant gains an alternative that has no branch above;
          // without it, the new case would fall in with the missing-file condition.
          static_assert(std::is_same_v<C, SmartCondition::IsMissing>);
          kind = Kind::missing, boolValue = c.value;
        }
      },
      stored.value);
}

std::optional<SmartCondition> ConditionDraft::condition() const {
  const std::string trimmed = trimmedHorizontalSpace(text);
  // Calls make only if something is left after trimming, so blank text means incomplete for each
  // kind that uses this helper. The stored condition gets the trimmed copy, while the draft's own
  // text keeps its spaces.
  auto nonEmpty = [&](auto make) -> std::optional<SmartCondition> {
    if (trimmed.empty()) return std::nullopt;
    return make();
  };
  switch (kind) {
    // 9 becomes 5 and -1 becomes 0, so an out-of-range rating is adjusted rather than treated as
    // incomplete.
    case Kind::rating: return SmartCondition::rating(comparison, std::clamp<std::int64_t>(intValue, 0, 5));
    case Kind::flag: return SmartCondition::flag(flag);
    case Kind::label: return SmartCondition::label(label);
    case Kind::cameraMake: return nonEmpty([&] { return SmartCondition::cameraMake(textMatch, trimmed); });
    case Kind::cameraModel: return nonEmpty([&] { return SmartCondition::cameraModel(textMatch, trimmed); });
    case Kind::lens: return nonEmpty([&] { return SmartCondition::lens(textMatch, trimmed); });
    case Kind::iso:
      if (auto r = parseIntRange(minText, maxText)) return SmartCondition::iso(r->first, r->second);
      return std::nullopt;
    case Kind::aperture:
      if (auto r = parseDoubleRange(minText, maxText)) return SmartCondition::aperture(r->first, r->second);
      return std::nullopt;
    case Kind::focalLength:
      if (auto r = parseDoubleRange(minText, maxText)) return SmartCondition::focalLength(r->first, r->second);
      return std::nullopt;
    case Kind::captureAfter: return SmartCondition::captureAfter(date);
    case Kind::captureBefore: return SmartCondition::captureBefore(date);
    case Kind::captureInLast:
      if (days < 1) return std::nullopt;
      return SmartCondition::captureInLast(days);
    case Kind::fileName: return nonEmpty([&] { return SmartCondition::fileNameContains(trimmed); });
    case Kind::keyword:
      if (!keywordID) return std::nullopt;
      return SmartCondition::keyword(*keywordID, includeDescendants);
    case Kind::folder: return nonEmpty([&] { return SmartCondition::inFolder(trimmed, includeSubfolders); });
    case Kind::edited: return SmartCondition::isEdited(boolValue);
    case Kind::missing: return SmartCondition::isMissing(boolValue);
  }
  // The switch has no default, which lets compilers warn about an unhandled kind. This return is
  // reached only by a value outside the enumerators.
  return std::nullopt;
}

// ---- group drafts ---------------------------------------------------------------

GroupDraft::GroupDraft() : id(newUUIDString()) {}

GroupDraft::GroupDraft(const SmartRuleGroup& stored) : GroupDraft() {
  match = stored.match;
  // emplace_back calls the explicit converting constructors, and the group one recurses, so nested
  // drafts keep their stored order and each gets its own id.
  for (const SmartCondition& c : stored.conditions) conditions.emplace_back(c);
  for (const SmartRuleGroup& g : stored.groups) groups.emplace_back(g);
}

SmartRuleGroup GroupDraft::ruleGroup() const {
  SmartRuleGroup out;
  out.match = match;
  for (const ConditionDraft& c : conditions) {
    if (auto converted = c.condition()) out.conditions.push_back(std::move(*converted));
  }
  for (const GroupDraft& g : groups) {
    SmartRuleGroup child = g.ruleGroup();
    // The child has already pruned itself, so emptiness travels upward: a group whose single child
    // held one blank file name loses that child, is then empty itself and is dropped by its
    // parent. Its match setting goes with it.
    if (!child.conditions.empty() || !child.groups.empty()) out.groups.push_back(std::move(child));
  }
  return out;
}

std::int64_t GroupDraft::incompleteCount() const {
  std::int64_t n = 0;
  // Uses the same condition() test as ruleGroup(), so the count equals the number of conditions
  // left out there. A group with no conditions adds nothing, although ruleGroup() drops it from
  // its parent.
  for (const ConditionDraft& c : conditions) n += c.condition() ? 0 : 1;
  for (const GroupDraft& g : groups) n += g.incompleteCount();
  return n;
}

}  // namespace zelto
