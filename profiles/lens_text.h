// profiles/lens_text.h: the two text forms that lens and camera names are
// matched by (internal to the lens lookup).
//
// The normalised form lower-cases a name and keeps only letters, marks and
// digits, so "Canon EF 50mm f/1.8 STM" and "canon ef50mm F1.8 stm" meet as
// "canonef50mmf18stm". The token set lower-cases and splits at everything
// that is neither a letter nor a number: {canon, ef, 50mm, f, 1, 8, stm}.
// Text that is not valid UTF-8 is read byte by byte as Latin-1, so no input
// stops the matcher.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelto::lens_text {

struct Normalised {
  std::string text;      // UTF-8
  std::size_t length = 0;  // in Unicode scalars
};

Normalised normalised(std::string_view text);

/// Distinct tokens, sorted by byte order.
std::vector<std::string> tokens(std::string_view text);

/// True when `needle` is not empty and occurs in `haystack`. A name
/// without letters or digits normalises to empty and so matches nothing.
inline bool contains(std::string_view haystack, std::string_view needle) {
  return !needle.empty() && haystack.find(needle) != std::string_view::npos;
}

/// Number of tokens in both sorted sets.
std::size_t sharedCount(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace zelto::lens_text
