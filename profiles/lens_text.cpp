// profiles/lens_text.cpp: normalisation and tokens over utf8proc.
#include "profiles/lens_text.h"

#include <algorithm>

#include <utf8proc.h>

#include "platform/core/unicode.h"

namespace zelto::lens_text {
namespace {

// Calls `f(lowerCodepoint, category)` for every scalar of `text`.
template <class F>
void forEachLowered(std::string_view text, F&& f) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      // Lens and camera names are nearly all ASCII: no table lookups there.
      const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
      const bool alnum = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9');
      // Digits sort below letters in ASCII, so comparing with '9' tells the two apart. Everything
      // else, spaces included, is reported as punctuation, which is enough because the callers
      // only ask for letter, mark or number.
      f(static_cast<utf8proc_int32_t>(lower),
        alnum ? (lower <= '9' ? UTF8PROC_CATEGORY_ND : UTF8PROC_CATEGORY_LL)
              : UTF8PROC_CATEGORY_PO);
      ++i;
      continue;
    }
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    // A malformed sequence uses up one byte, so i still advances and the bytes after it are
    // decoded afresh.
    if (n <= 0) {
      cp = c;
      n = 1;
    }
    cp = utf8proc_tolower(cp);
    f(cp, utf8proc_category(cp));
    i += static_cast<std::size_t>(n);
  }
}

// These range tests rely on utf8proc numbering the categories of a group consecutively: LU to LO,
// MN to ME, ND to NO.
bool isLetter(utf8proc_category_t c) { return c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_LO; }
bool isMark(utf8proc_category_t c) { return c >= UTF8PROC_CATEGORY_MN && c <= UTF8PROC_CATEGORY_ME; }
bool isNumber(utf8proc_category_t c) { return c >= UTF8PROC_CATEGORY_ND && c <= UTF8PROC_CATEGORY_NO; }

}  // namespace

Normalised normalised(std::string_view text) {
  Normalised out;
  out.text.reserve(text.size());
  forEachLowered(text, [&](utf8proc_int32_t cp, utf8proc_category_t cat) {
    if (isLetter(cat) || isMark(cat) || isNumber(cat)) {
      appendUTF8(out.text, cp);
      // Counts scalars while the text grows in bytes: "é" adds 1 here and 2 there.
      ++out.length;
    }
  });
  return out;
}

std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  forEachLowered(text, [&](utf8proc_int32_t cp, utf8proc_category_t cat) {
    if (isLetter(cat) || isNumber(cat)) {
      appendUTF8(current, cp);
    } else if (!current.empty()) {
      out.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next token.
      current.clear();
    }
  });
  if (!current.empty()) out.push_back(std::move(current));
  // unique drops only adjacent duplicates, and sharedCount relies on this order.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Merge walk over two sorted lists without duplicates. {1, 50mm, canon} against {50mm, sigma}
// skips 1, counts 50mm, skips canon and returns 1.
std::size_t sharedCount(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::size_t n = 0;
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++n;
      ++i;
      ++j;
    }
  }
  return n;
}

}  // namespace zelto::lens_text
