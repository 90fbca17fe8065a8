// export/naming/graphemes.h: splitting UTF-8 text into user-perceived
// characters (extended grapheme clusters, utf8proc's segmentation).
//
// Internal to the naming library: the template parser and the path
// sanitizer both walk text character by character so that a letter with its
// combining marks, CR LF or an emoji with its modifiers is never split.
// Bytes that are not valid UTF-8 each count as one character of their own.
//
// Example:
//   graphemes("e\u0301x")  // {"e\u0301", "x"}
#pragma once

#include <string_view>
#include <vector>

namespace zelto::naming_internal {

/// The characters of `text` in order, as views into `text`.
std::vector<std::string_view> graphemes(std::string_view text);

/// The Unicode scalars of one character; an invalid byte gives -1.
std::vector<int> scalars(std::string_view character);

}  // namespace zelto::naming_internal
