// export/naming/path_sanitizer.h: making text safe as one component of a
// file path (one folder name or one file name).
//
// Every value a naming template puts into a name (a camera model, a lens, a
// label, a date, the user's text) goes through these functions, so no value
// can add a folder level: the separators and the other characters that file
// systems reserve become "_", control characters are dropped, a name never
// starts with "." and never ends in dots or spaces, and cutting to a byte
// limit never splits a user-perceived character. The functions are pure,
// thread-safe and never fail; text that is not valid UTF-8 has each invalid
// byte replaced by U+FFFD first, so the result is always valid UTF-8.
//
// Example:
//   PathSanitizer::cleanToken("A/B")         // "A_B"
//   PathSanitizer::cleanComponent("..")      // "_"
//   PathSanitizer::truncateUTF8("abc\u00e9", 4)  // "abc"
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zelto::PathSanitizer {

/// The ten characters that become "_": / \ : * ? " < > | and U+0000.
inline constexpr std::array<char, 10> forbiddenCharacters = {'/', '\\', ':', '*', '?',
                                                             '"', '<',  '>', '|', '\0'};

/// The longest path component, in bytes of UTF-8.
inline constexpr int maxComponentBytes = 255;

/// Character-level cleaning for single values: NFC first; then a character
/// holding any forbidden scalar (also with combining marks) becomes one "_";
/// then a character holding any control scalar (Cc) is removed. Everything
/// else (spaces, format and private-use characters) passes through.
std::string cleanToken(std::string_view text);

/// The same function under the name the naming templates use.
inline std::string cleanValue(std::string_view text) { return cleanToken(text); }

/// Full cleaning of a whole name: `cleanToken`, white space and line breaks
/// trimmed at both ends, a leading "." replaced by "_" (first character
/// only), then trailing "." and " " removed. May return empty text; the
/// caller decides what that means.
std::string cleanComponent(std::string_view text);

/// The longest prefix of whole characters of `text` within `maxBytes` bytes;
/// `text` itself when it fits; empty when `maxBytes` is below 1.
std::string truncateUTF8(std::string_view text, long long maxBytes);

}  // namespace zelto::PathSanitizer
