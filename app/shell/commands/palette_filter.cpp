/*
 * Cuts the query into lower-cased words and walks the titles once, keeping the index of a title
 * that contains each word as a plain substring. Both sides go through the same lower-casing, so
 * the comparison itself can be exact.
 */
#include "app/shell/commands/palette_filter.h"

#include <cstdint>

#include "platform/core/unicode.h"

namespace zelto {

namespace {

// Tab and Unicode's space separators (Zs): white space that is not a line break.
bool isSpace(std::int32_t c) {
  return c == '\t' || c == ' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

std::vector<std::string> queryWords(std::string_view query) {
  const std::string text = lowerCased(trimmedWhere(query, isSpace));
  std::vector<std::string> words;
  std::size_t start = 0;
  // An empty piece between two spaces is dropped: "a  b" gives "a" from 0 to 1, nothing at 2, then
  // "b" from 3 to 4.
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

}  // namespace

std::vector<std::size_t> paletteMatches(std::string_view query, const std::vector<std::string>& titles) {
  const std::vector<std::string> words = queryWords(query);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const std::string title = lowerCased(titles[i]);
    bool all = true;
    for (const std::string& w : words) all = all && title.find(w) != std::string::npos;
    if (all) out.push_back(i);
  }
  return out;
}

}  // namespace zelto
