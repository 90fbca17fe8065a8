/*
 * Walks UTF-8 text one scalar at a time and cuts it where utf8proc sees a boundary. Both functions
 * share decode(), so they agree on what an invalid byte is. The views returned point into the
 * caller's text, which must outlive them.
 */
#include "export/naming/graphemes.h"

#include <utf8proc.h>

namespace zelto::naming_internal {
namespace {

// One step of decoding: the scalar at `pos` and its length in bytes, with
// an invalid byte decoded as -1 of length 1.
std::pair<utf8proc_int32_t, utf8proc_ssize_t> decode(std::string_view text, std::size_t pos) {
  utf8proc_int32_t cp = -1;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos);
  utf8proc_ssize_t n = utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
  // Length 1 keeps the callers' loops moving forward on bad input.
  if (n <= 0) return {-1, 1};
  return {cp, n};
}

}  // namespace

std::vector<std::string_view> graphemes(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0, pos = 0;
  utf8proc_int32_t previous = -1;
  utf8proc_int32_t state = 0;
  while (pos < text.size()) {
    const auto [cp, n] = decode(text, pos);
    if (pos > start) {
      // An invalid byte forces a boundary on both sides, and the short circuit keeps -1 away from
      // utf8proc.
      const bool boundary = previous < 0 || cp < 0 ||
                            utf8proc_grapheme_break_stateful(previous, cp, &state);
      if (boundary) {
        out.push_back(text.substr(start, pos - start));
        start = pos;
      }
    }
    if (cp < 0) state = 0;
    previous = cp;
    pos += static_cast<std::size_t>(n);
  }
  if (pos > start) out.push_back(text.substr(start, pos - start));
  return out;
}

std::vector<int> scalars(std::string_view character) {
  std::vector<int> out;
  for (std::size_t pos = 0; pos < character.size();) {
    const auto [cp, n] = decode(character, pos);
    out.push_back(cp);
    pos += static_cast<std::size_t>(n);
  }
  return out;
}

}  // namespace zelto::naming_internal
