// platform/core/unicode.h: Unicode normalisation and case folding (utf8proc).
//
// Names typed by the user or read from files are compared and stored in
// NFC, so "é" typed as one code point and as "e" + combining accent are the
// same keyword, folder or preset name. Text that is not valid UTF-8 comes
// back unchanged: normalising never loses a user's bytes.
//
// Example:
//   nfc("e\u0301") == "\u00e9"
//   caseFold("Straße") == "strasse"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelto {

/// `text` in Unicode Normalisation Form C.
std::string nfc(std::string_view text);

/// `text` case-folded and in NFC, for case-insensitive comparison.
std::string caseFold(std::string_view text);

/// `text` with the full Unicode lower-case mappings applied, independent of
/// any locale, and nothing else changed (no normalisation, no folding of
/// accents). Invalid UTF-8 comes back unchanged.
std::string lowerCased(std::string_view text);

/// `text` without white space and line breaks at either end: tab, the
/// space separators (Zs), U+000A to U+000D, U+0085, U+2028 and U+2029.
std::string trimmedWhitespace(std::string_view text);

/// `text` without the code points at either end for which `blank` is true.
/// Bytes that are not valid UTF-8 are never blank, so they stay.
/// Example: trimmedWhere("\t a\t", [](std::int32_t c) { return c == '\t'; }) == " a".
std::string trimmedWhere(std::string_view text, bool (*blank)(std::int32_t codePoint));

/// Appends the UTF-8 bytes of `codePoint`; one beyond U+10FFFF (or below 0)
/// appends U+FFFD.
void appendUTF8(std::string& out, std::int64_t codePoint);

/// True when `text` is valid UTF-8.
bool isValidUTF8(std::string_view text);

/// `text` with every invalid UTF-8 sequence replaced by U+FFFD, one
/// replacement per undecodable byte; valid text comes back unchanged. For
/// fixed-size text fields read from files, whose bytes nobody vouches for.
std::string repairedUTF8(std::string_view text);

/// `text` with every byte that starts no valid UTF-8 sequence read as the
/// Latin-1 character of that value (the byte 0xE4 as "ä"), as text written
/// in an 8-bit encoding but taken for UTF-8 is meant; valid sequences and
/// valid text stay as they are.
std::string utf8ReadingStrayBytesAsLatin1(std::string_view text);

/// True for the C0 and C1 control characters, DEL, the bidirectional
/// controls (the marks U+061C, U+200E and U+200F, the embeddings and
/// overrides U+202A to U+202E, the isolates U+2066 to U+2069) and the
/// zero-width characters (U+200B to U+200D, U+2060, U+FEFF): none shows,
/// and each can reorder or hide what a name seems to say.
bool isControlCharacter(std::int32_t codePoint);

/// `text` repaired as repairedUTF8 does and without control characters: a
/// name from outside (a file, a server, a helper process) as it may be
/// shown on one line and stored.
std::string repairedPlainText(std::string_view text);

/// `text` made fit to store and show as one line, for names that come from
/// outside (a server, a file): invalid UTF-8 repaired as `repairedUTF8`
/// does; terminal escape sequences dropped whole (a control sequence, ESC [
/// or the C1 CSI with its parameter, intermediate and final bytes; a control
/// string, ESC ] P X ^ _ or their C1 forms, up to and with its BEL or string
/// terminator, else to the end; any other escape with its intermediate and
/// final bytes), so that "Lisboa\x1b[31mRED" gives "LisboaRED"; tab and line
/// breaks (U+000A to U+000D, U+0085, U+2028, U+2029) turned into a space;
/// every other character `isControlCharacter` names (controls,
/// bidirectional controls that would reorder what is shown around the text,
/// zero-width characters) removed; runs of spaces made one and white space
/// trimmed at either end; then cut to its first `maxCodePoints` code points
/// (and trimmed again).
/// Example: singleLineText("Lis\nboa\x01 \u202E", 100) == "Lis boa".
std::string singleLineText(std::string_view text, std::size_t maxCodePoints);

}  // namespace zelto
