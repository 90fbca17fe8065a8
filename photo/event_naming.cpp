/*
 * Builds folder names by filling a template and then cleaning the result. Control runs one way:
 * `render` copies literal text and substitutes tokens, tidies separators only if some value came
 * out empty, and hands the string to `sanitize`, which repairs, normalizes, trims and cuts it. The
 * helpers work on decoded code points that remember their byte offsets, so pieces are sliced from
 * the input's own bytes. No state is kept between calls.
 */
#include "photo/event_naming.h"

#include <vector>

#include <utf8proc.h>

#include "platform/core/unicode.h"

namespace zelto {
namespace {

// One decoded code point and where its bytes are.
struct CodePoint {
  utf8proc_int32_t value;
  size_t offset, length;
};

// Invalid bytes decode as U+FFFD one byte at a time, so no input is lost.
std::vector<CodePoint> decode(std::string_view text) {
  std::vector<CodePoint> out;
  size_t i = 0;
  while (i < text.size()) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                              static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    if (n <= 0) {
      // Forcing one byte here is also what keeps the loop moving, since an error result is not a
      // length.
      cp = 0xFFFD;
      n = 1;
    }
    out.push_back({cp, i, static_cast<size_t>(n)});
    i += static_cast<size_t>(n);
  }
  return out;
}

// White space without line breaks: tab and the space separators.
bool isSpace(utf8proc_int32_t cp) {
  return cp == '\t' || utf8proc_category(cp) == UTF8PROC_CATEGORY_ZS;
}

// White space and line breaks (also what a regular expression's \s matches).
bool isSpaceOrNewline(utf8proc_int32_t cp) {
  // Tab, line feed, vertical tab, form feed and carriage return have category Cc, as has U+0085
  // below, so the category test would miss them.
  if (cp >= 0x09 && cp <= 0x0D) return true;
  if (cp == 0x85) return true;
  auto cat = utf8proc_category(cp);
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

bool isControl(utf8proc_int32_t cp) {
  auto cat = utf8proc_category(cp);
  return cat == UTF8PROC_CATEGORY_CC || cat == UTF8PROC_CATEGORY_CF;
}

template <typename Pred>
std::string trimmed(std::string_view text, Pred strip) {
  auto cps = decode(text);
  size_t b = 0, e = cps.size();
  while (b < e && strip(cps[b].value)) ++b;
  while (e > b && strip(cps[e - 1].value)) --e;
  // Covers empty input too, where `cps[b]` and `cps[e - 1]` would be out of range.
  if (b == e) return "";
  return std::string(
      text.substr(cps[b].offset, cps[e - 1].offset + cps[e - 1].length - cps[b].offset));
}

// User-perceived characters (extended grapheme clusters) as byte ranges.
std::vector<std::string_view> graphemes(std::string_view text) {
  // The views point into `text`, so the caller must keep it alive and unchanged while using them.
  std::vector<std::string_view> out;
  auto cps = decode(text);
  // Carried from one pair of code points to the next; joined emoji and flag pairs cannot be judged
  // from two neighbours alone.
  utf8proc_int32_t state = 0;
  size_t start = 0;
  // Runs one step past the last index to flush the final cluster; empty text skips the loop and
  // gives no clusters.
  for (size_t i = 1; i <= cps.size(); ++i) {
    if (i == cps.size() ||
        utf8proc_grapheme_break_stateful(cps[i - 1].value, cps[i].value, &state)) {
      size_t end = i == cps.size() ? text.size() : cps[i].offset;
      out.push_back(text.substr(cps[start].offset, end - cps[start].offset));
      start = i;
    }
  }
  return out;
}

// Going byte by byte is enough because ASCII bytes do not occur inside a multi-byte UTF-8
// sequence.
std::string replaceSeparators(std::string value) {
  for (char& c : value) {
    if (c == '/' || c == ':' || c == '\\') c = '-';
  }
  return value;
}

bool isDash(utf8proc_int32_t cp) {
  return cp == '-' || cp == 0x2013 || cp == '_';
}

// Replaces every run of two or more "optional space, one dash, some space"
// units by " - ", as a leftmost, greedy regular expression would.
std::string collapseSeparatorRuns(std::string_view text) {
  auto cps = decode(text);
  std::string out;
  size_t i = 0;
  while (i < cps.size()) {
    // `j` is where the next unit would start. For " -  - import" the first unit takes " -  " and
    // the second "- ", so `units` is 2 and the result is " - import".
    size_t j = i, units = 0, matchEnd = i;
    while (true) {
      size_t k = j;
      while (k < cps.size() && isSpaceOrNewline(cps[k].value)) ++k;
      if (k >= cps.size() || !isDash(cps[k].value)) break;
      ++k;
      size_t spaceStart = k;
      while (k < cps.size() && isSpaceOrNewline(cps[k].value)) ++k;
      // A dash with no space after it is no unit, which leaves the hyphens inside "2026-10-10"
      // alone.
      if (k == spaceStart) break;
      ++units;
      j = matchEnd = k;
    }
    if (units >= 2) {
      out += " - ";
      i = matchEnd;
    } else {
      // Only one code point is copied before matching again, so a run that starts later is still
      // found.
      out.append(text.substr(cps[i].offset, cps[i].length));
      ++i;
    }
  }
  return out;
}

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string EventNaming::importFolderName(std::optional<TimePoint> date, std::string_view name,
                                          std::string_view camera, std::int64_t counter) const {
  return render(importTemplate, date, name, camera, counter);
}

std::string EventNaming::exportFolderName(std::optional<TimePoint> date, std::string_view name,
                                          std::string_view camera, std::int64_t counter) const {
  return render(exportTemplate, date, name, camera, counter);
}

std::string EventNaming::render(std::string_view t, std::optional<TimePoint> date,
                                std::string_view name, std::string_view camera,
                                std::int64_t counter) {
  std::string out;
  bool anyEmpty = false;
  size_t i = 0;
  while (i < t.size()) {
    if (t[i] != '{') {
      out += t[i++];
      continue;
    }
    // The nearest "}" ends the token, and only the first colon splits it: "{date:HH:mm}" has the
    // pattern "HH:mm".
    size_t close = t.find('}', i + 1);
    if (close == std::string_view::npos) {
      out += t[i++];
      continue;
    }
    std::string_view content = t.substr(i + 1, close - i - 1);
    size_t colon = content.find(':');
    // Only the key is lowered; the pattern keeps its case because MM and mm mean different things.
    std::string key = lowerASCII(content.substr(0, colon));
    std::optional<std::string_view> argument;
    // "{date:}" therefore has an empty argument, which is not the same as none: the default format
    // is used only when there is no colon.
    if (colon != std::string_view::npos) argument = content.substr(colon + 1);

    std::string value;
    if (key == "date") {
      if (date) value = formatDate(*date, argument ? *argument : defaultDateFormat);
    } else if (key == "name") {
      value = trimmed(name, isSpaceOrNewline);
    } else if (key == "camera") {
      value = trimmed(camera, isSpaceOrNewline);
    } else if (key == "counter") {
      value = std::to_string(counter);
    } else {
      // Copying just the brace lets a token further in still match: "{foo{name}}" with the name
      // "a" gives "{fooa}".
      out += t[i++];  // not a token: the rest is copied as ordinary text
      continue;
    }
    // Must come before the move below. A name of white space alone counts as empty, while the
    // counter always has a digit.
    if (value.empty()) anyEmpty = true;
    out += replaceSeparators(std::move(value));
    i = close + 1;
  }
  // Separators are left as typed when all values are present, since they may be intended.
  if (anyEmpty) {
    out = collapseSeparatorRuns(out);
    out = trimmed(out, [](utf8proc_int32_t cp) { return cp == ' ' || isDash(cp); });
  }
  return sanitize(out);
}

std::string EventNaming::sanitize(std::string_view text) {
  // Repair comes first so that the steps after it work on valid UTF-8.
  std::string composed = nfc(repairedUTF8(text));
  std::string rebuilt;
  for (std::string_view g : graphemes(composed)) {
    // The NUL view needs its explicit length, as a plain literal would be empty. Testing it before
    // the control check makes it "-" and not a space.
    if (g == "/" || g == ":" || g == "\\" || g == std::string_view("\0", 1)) {
      rebuilt += '-';
      continue;
    }
    // All code points must be control or format ones, so the joiners inside an emoji survive. A CR
    // LF pair is one cluster and gives one space.
    bool allControl = true;
    for (const CodePoint& cp : decode(g)) allControl = allControl && isControl(cp.value);
    if (allControl) {
      rebuilt += ' ';
    } else {
      rebuilt.append(g);
    }
  }
  // Dots and white space are stripped until neither leads: a single pass
  // would turn " . ." into ".", which names the parent folder's own entry.
  std::string s = trimmed(rebuilt, isSpaceOrNewline);
  while (!s.empty() && s.front() == '.') {
    s = trimmed(std::string_view(s).substr(s.find_first_not_of('.') == std::string::npos
                                               ? s.size()
                                               : s.find_first_not_of('.')),
                isSpaceOrNewline);
  }
  // These are views into `s`, so they must not be used once `s` is reassigned below.
  auto chars = graphemes(s);
  std::size_t keep = 0;  // bytes of the whole characters kept
  for (std::size_t i = 0; i < chars.size() && i < maximumLength; ++i) {
    const auto end = static_cast<std::size_t>(chars[i].data() + chars[i].size() - s.data());
    if (end > maximumBytes) break;
    keep = end;
  }
  // The start is already trimmed, but the cut can leave a space at the new end.
  if (keep < s.size()) s = trimmed(std::string_view(s).substr(0, keep), isSpace);
  // Also reached when the first character alone is over the byte limit, as `keep` then stays 0.
  return s.empty() ? "Untitled" : s;
}

std::string EventNaming::formatDate(TimePoint date, std::string_view pattern) {
  // The qualifier is needed because this member hides the free function of the same name.
  return zelto::formatDate(date, pattern, TimeZone::utc);
}

void to_json(Json& j, const EventNaming& n) {
  j = Json{{"importTemplate", n.importTemplate}, {"exportTemplate", n.exportTemplate}};
}

void from_json(const Json& j, EventNaming& n) {
  if (!j.is_object())
    throw JsonError(JsonError::Case::wrongType, "naming",
                    "The folder naming must be a JSON object");
  // Filled separately and moved at the end, so a throw leaves `n` unchanged.
  EventNaming out;
  for (auto [key, field] : {std::pair{"importTemplate", &out.importTemplate},
                            std::pair{"exportTemplate", &out.exportTemplate}}) {
    auto it = j.find(key);
    if (it == j.end()) {
      throw JsonError(JsonError::Case::missingKey, key,
                      "The folder naming lacks the template \"" + std::string(key) + "\"");
    }
    // A null template lands here as wrongType, not as a missing key.
    if (!it->is_string()) {
      throw JsonError(JsonError::Case::wrongType, key,
                      "The folder naming template \"" + std::string(key) + "\" must be text");
    }
    *field = it->get<std::string>();
  }
  n = std::move(out);
}

}  // namespace zelto
