/*
 * Repairs and composes text, splits it into graphemes and judges each one whole; cleaning a full
 * name builds on cleaning a single value, while truncation cuts the text as it is given.
 */
#include "export/naming/path_sanitizer.h"

#include <utf8proc.h>

#include <algorithm>

#include "export/naming/graphemes.h"
#include "platform/core/unicode.h"

namespace zelto::PathSanitizer {
namespace {

using naming_internal::graphemes;
using naming_internal::scalars;

// The range test must come before the narrowing to char, which keeps just the low byte: U+012F
// would otherwise pass for "/" (0x2F).
bool isForbidden(int cp) {
  return cp >= 0 && cp < 0x80 &&
         std::find(forbiddenCharacters.begin(), forbiddenCharacters.end(), static_cast<char>(cp)) !=
             forbiddenCharacters.end();
}

bool isControl(int cp) { return cp >= 0 && utf8proc_category(cp) == UTF8PROC_CATEGORY_CC; }

}  // namespace

std::string cleanToken(std::string_view text) {
  const std::string composed = nfc(repairedUTF8(text));
  std::string out;
  out.reserve(composed.size());
  for (std::string_view ch : graphemes(composed)) {
    const auto cps = scalars(ch);
    if (std::any_of(cps.begin(), cps.end(), isForbidden)) {
      out += '_';
    } else if (!std::any_of(cps.begin(), cps.end(), isControl)) {
      out += ch;
    }
  }
  return out;
}

std::string cleanComponent(std::string_view text) {
  std::string s = trimmedWhitespace(cleanToken(text));
  auto chars = graphemes(s);
  if (!chars.empty() && chars.front() == ".") s = "_" + s.substr(1);
  // Split again because `s` may just have been replaced, and the old pieces belong to the old
  // text.
  chars = graphemes(s);
  std::size_t end = s.size();
  // Dots and spaces may alternate, so both are tested in each round: "name. . ." loses five bytes
  // and ends as "name".
  while (!chars.empty() && (chars.back() == "." || chars.back() == " ")) {
    end -= chars.back().size();
    chars.pop_back();
  }
  s.resize(end);
  return s;
}

std::string truncateUTF8(std::string_view text, long long maxBytes) {
  if (maxBytes < 1) return {};
  if (static_cast<long long>(text.size()) <= maxBytes) return std::string(text);
  std::size_t total = 0;
  for (std::string_view ch : graphemes(text)) {
    if (static_cast<long long>(total + ch.size()) > maxBytes) break;
    total += ch.size();
  }
  return std::string(text.substr(0, total));
}

}  // namespace zelto::PathSanitizer
