#include "platform/core/unicode.h"

#include <algorithm>

#include <utf8proc.h>

#include <cstdlib>

namespace zelto {
namespace {

std::string mapped(std::string_view text, int options) {
  utf8proc_uint8_t* out = nullptr;
  utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                    static_cast<utf8proc_ssize_t>(text.size()), &out,
                                    static_cast<utf8proc_option_t>(options));
  if (n < 0) return std::string(text);
  std::string result(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
  std::free(out);
  return result;
}

}  // namespace

std::string nfc(std::string_view text) {
  return mapped(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
}

void appendUTF8(std::string& out, std::int64_t codePoint) {
  if (codePoint < 0 || codePoint > 0x10FFFF) codePoint = 0xFFFD;
  utf8proc_uint8_t buf[4];
  const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(codePoint), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

std::string lowerCased(std::string_view text) {
  if (!isValidUTF8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  auto append = [&](utf8proc_int32_t cp) { appendUTF8(out, cp); };
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    p += n;
    left -= n;
    // The one full lower-case mapping that is not a single code point.
    if (cp == 0x0130) {
      append('i');
      append(0x0307);
    } else {
      append(utf8proc_tolower(cp));
    }
  }
  return out;
}

std::string trimmedWhere(std::string_view text, bool (*blank)(std::int32_t)) {
  const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_ssize_t begin = 0, end = 0, pos = 0;
  bool seen = false;
  while (pos < size) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(data + pos, size - pos, &cp);
    if (n <= 0) { n = 1; cp = -1; }
    if (cp < 0 || !blank(cp)) {
      if (!seen) begin = pos;
      seen = true;
      end = pos + n;
    }
    pos += n;
  }
  if (!seen) return {};
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::string trimmedWhitespace(std::string_view text) {
  auto isBlank = [](utf8proc_int32_t cp) {
    return cp == '\t' || (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 ||
           cp == 0x2029 || utf8proc_category(cp) == UTF8PROC_CATEGORY_ZS;
  };
  return trimmedWhere(text, isBlank);
}

std::string caseFold(std::string_view text) {
  return mapped(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);
}

bool isValidUTF8(std::string_view text) {
  auto p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

namespace {

void appendReplacement(std::string& out, unsigned char) { out += "\xEF\xBF\xBD"; }
void appendLatin1(std::string& out, unsigned char byte) { appendUTF8(out, byte); }

// `text` with every byte that starts no valid sequence given to `invalid`
// and the code points for which `drop` is true left out.
std::string repaired(std::string_view text, bool (*drop)(std::int32_t),
                     void (*invalid)(std::string&, unsigned char) = appendReplacement) {
  std::string out;
  out.reserve(text.size());
  auto p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      invalid(out, *p);
      n = 1;
    } else if (!drop(cp)) {
      out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    }
    p += n;
    left -= n;
  }
  return out;
}

}  // namespace

std::string repairedUTF8(std::string_view text) {
  return repaired(text, [](std::int32_t) { return false; });
}

std::string utf8ReadingStrayBytesAsLatin1(std::string_view text) {
  if (isValidUTF8(text)) return std::string(text);
  return repaired(text, [](std::int32_t) { return false; }, appendLatin1);
}

bool isControlCharacter(std::int32_t c) {
  const bool bidiControl = c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                           (c >= 0x2066 && c <= 0x2069);
  const bool zeroWidth = (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF;
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || bidiControl || zeroWidth;
}

std::string repairedPlainText(std::string_view text) { return repaired(text, isControlCharacter); }

namespace {

bool inRange(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

// The end of a control string (OSC, DCS, SOS, PM, APC) whose body starts at
// `i`: after its BEL or string terminator (ESC and a backslash, or the C1
// ST), or the end of the text when it has none.
std::size_t controlStringEnd(std::string_view s, std::size_t i) {
  for (; i < s.size(); ++i) {
    if (s[i] == '\a') return i + 1;
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '\\') return i + 2;
    if (s.compare(i, 2, "\xc2\x9c") == 0) return i + 2;
  }
  return s.size();
}

// The end of a control sequence (CSI) whose parameters start at `i`: its
// parameter and intermediate bytes and its final byte; a sequence broken off
// ends before the byte that broke it.
std::size_t controlSequenceEnd(std::string_view s, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < s.size() && inRange(at(i), 0x30, 0x3F)) ++i;
  while (i < s.size() && inRange(at(i), 0x20, 0x2F)) ++i;
  return i < s.size() && inRange(at(i), 0x40, 0x7E) ? i + 1 : i;
}

// The end of the terminal escape sequence that starts at `i` of valid UTF-8
// `s`, or `i` when none starts there.
std::size_t escapeSequenceEnd(std::string_view s, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  if (at(i) == 0xC2 && i + 1 < s.size()) {  // a C1 introducer written as a character
    const unsigned char c1 = at(i + 1);
    if (c1 == 0x9B) return controlSequenceEnd(s, i + 2);
    if (c1 == 0x90 || c1 == 0x98 || c1 == 0x9D || c1 == 0x9E || c1 == 0x9F) return controlStringEnd(s, i + 2);
    return i;
  }
  if (at(i) != 0x1B) return i;
  if (i + 1 == s.size()) return i + 1;
  const unsigned char next = at(i + 1);
  if (next == '[') return controlSequenceEnd(s, i + 2);
  if (next == ']' || next == 'P' || next == 'X' || next == '^' || next == '_') return controlStringEnd(s, i + 2);
  std::size_t k = i + 1;
  while (k < s.size() && inRange(at(k), 0x20, 0x2F)) ++k;
  return k < s.size() && inRange(at(k), 0x30, 0x7E) ? k + 1 : k;
}

// Valid UTF-8 `text` without its terminal escape sequences, each dropped whole.
std::string withoutEscapeSequences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t end = escapeSequenceEnd(text, i);
    if (end == i) out += text[i++];
    else i = end;
  }
  return out;
}

}  // namespace

std::string singleLineText(std::string_view text, std::size_t maxCodePoints) {
  const std::string valid = withoutEscapeSequences(repairedUTF8(text));
  auto lineBreak = [](utf8proc_int32_t cp) {
    return cp == '\t' || (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
  };
  std::string out;
  out.reserve(std::min(valid.size(), maxCodePoints * 4));
  std::size_t kept = 0;
  bool pendingSpace = false;
  auto p = reinterpret_cast<const utf8proc_uint8_t*>(valid.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(valid.size());
  while (left > 0 && kept < maxCodePoints) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);  // valid: repaired above
    const bool space = lineBreak(cp) || utf8proc_category(cp) == UTF8PROC_CATEGORY_ZS;
    if (space) {
      pendingSpace = !out.empty();
    } else if (!isControlCharacter(cp)) {
      if (pendingSpace) {
        if (kept + 2 > maxCodePoints) break;  // no room for the space and what follows it
        out += ' ';
        ++kept;
        pendingSpace = false;
      }
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
      ++kept;
    }
    p += n;
    left -= n;
  }
  return out;
}

}  // namespace zelto
