// files/xmp_encoding.cpp: a sidecar's bytes as the UTF-8 text every reader
// and writer works on.
//
// Other software writes sidecars in UTF-16 or UTF-32 (with or without a
// byte order mark) or in an 8-bit encoding named by the XML declaration
// ("ISO-8859-1"). Each is turned into UTF-8 here, through iconv, and the
// declaration is made to say so: the document is always written back as
// UTF-8, and a declaration still naming the old encoding would make the
// next reader decode UTF-8 bytes as Latin-1 ("ZÃ¼rich"). A document that
// is UTF-8 already (or declares nothing) keeps its bytes, but a byte in it
// that starts no UTF-8 sequence was written in an 8-bit encoding ("F\xE4hre")
// and is read as its Latin-1 character: kept as it stands it would show as
// U+FFFD, and would make the file written back no XML that a conforming
// parser takes. Turning an already turned text again changes nothing.
#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "files/xmp_dom.h"
#include "files/xmp_sidecar.h"
#include "platform/core/unicode.h"

namespace zelto::XMPSidecar::dom {

namespace fs = std::filesystem;

namespace {

// An encoding the byte pattern at the start names, and its mark's length.
struct Detected {
  std::string_view encoding;  // empty: an 8-bit encoding, as the declaration says
  std::size_t mark = 0;
};

Detected detect(std::string_view b) {
  const auto starts = [&](std::string_view p) { return b.substr(0, p.size()) == p; };
  using namespace std::string_view_literals;
  if (starts("\x00\x00\xFE\xFF"sv)) return {"UTF-32BE", 4};
  if (starts("\xFF\xFE\x00\x00"sv)) return {"UTF-32LE", 4};
  if (starts("\xFE\xFF"sv)) return {"UTF-16BE", 2};
  if (starts("\xFF\xFE"sv)) return {"UTF-16LE", 2};
  if (starts("\xEF\xBB\xBF"sv)) return {"UTF-8", 3};
  if (starts("\x00\x00\x00<"sv)) return {"UTF-32BE", 0};
  if (starts("<\x00\x00\x00"sv)) return {"UTF-32LE", 0};
  if (starts("\x00<\x00?"sv)) return {"UTF-16BE", 0};
  if (starts("<\x00?\x00"sv)) return {"UTF-16LE", 0};
  return {};
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the value of the XML declaration's encoding stands in `text`.
struct Span {
  std::size_t at = 0;
  std::size_t size = 0;
};

std::optional<Span> declaredEncoding(std::string_view text) {
  if (!text.starts_with("<?xml") || text.size() < 6 || !isSpace(text[5])) return std::nullopt;
  const std::size_t end = text.find("?>");
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view decl = text.substr(0, end);
  for (std::size_t at = decl.find("encoding"); at != std::string_view::npos; at = decl.find("encoding", at + 1)) {
    if (!isSpace(decl[at - 1])) continue;
    std::size_t i = at + 8;
    while (i < decl.size() && isSpace(decl[i])) ++i;
    if (i >= decl.size() || decl[i] != '=') continue;
    ++i;
    while (i < decl.size() && isSpace(decl[i])) ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return std::nullopt;
    const std::size_t close = decl.find(decl[i], i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return Span{i + 1, close - i - 1};
  }
  return std::nullopt;
}

// XML's EncName: a letter, then letters, digits, ".", "_" and "-".
bool isEncodingName(std::string_view name) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (name.empty() || name.size() > 40 || !letter(name.front())) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

bool namesUTF8(std::string_view name) {
  const std::string u = upper(name);
  return u == "UTF-8" || u == "UTF8";
}

// ASCII is UTF-8 as it stands, but the declaration must change: what is
// written back may hold characters beyond it.
bool namesASCII(std::string_view name) {
  const std::string u = upper(name);
  return u == "US-ASCII" || u == "ASCII";
}

// Names of encodings of more than one byte a character: bytes that did not
// show the pattern of one were written in an 8-bit encoding, whatever the
// declaration says, and are read as UTF-8 as they always were.
bool namesWideUnicode(std::string_view name) {
  const std::string u = upper(name);
  return u.starts_with("UTF-16") || u.starts_with("UTF-32") || u.starts_with("UCS-2") || u.starts_with("UCS-4") ||
         u.starts_with("UTF16") || u.starts_with("UTF32");
}

[[noreturn]] void refuse(const fs::path& file, const std::string& why) {
  throw SidecarError(SidecarError::Case::notXML, file.filename().string() + " " + why, file);
}

// The bytes of one code unit of an encoding iconv knows by `name`.
std::size_t unitSize(std::string_view name) {
  const std::string u = upper(name);
  if (u.starts_with("UTF-32") || u.starts_with("UCS-4")) return 4;
  if (u.starts_with("UTF-16") || u.starts_with("UCS-2")) return 2;
  return 1;
}

// Bytes that end in part of a code unit (a UTF-16 file of odd length) lose
// that part: it is no character, and a document that is whole before it
// reads as it did; one cut short inside its root is refused by the parser.
std::string toUTF8(std::string_view bytes, const std::string& from, const fs::path& file) {
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) refuse(file, "is written in the encoding \"" + from + "\", which Zelto cannot read");
  struct Closer {
    iconv_t cd;
    ~Closer() { iconv_close(cd); }
  } closer{cd};
  std::string out;
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char buffer[16384];
  while (inLeft > 0) {
    char* to = buffer;
    std::size_t toLeft = sizeof buffer;
    const std::size_t r = iconv(cd, &in, &inLeft, &to, &toLeft);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    if (errno == EINVAL && inLeft < unitSize(from)) break;
    refuse(file, "holds bytes that are not " + from + " text at offset " +
                     std::to_string(bytes.size() - inLeft));
  }
  return out;
}

}  // namespace

std::string utf8Document(std::string bytes, const fs::path& file) {
  const Detected found = detect(bytes);
  std::string text;
  if (found.encoding == "UTF-8") {
    text = utf8ReadingStrayBytesAsLatin1(std::string_view(bytes).substr(found.mark));
  } else if (!found.encoding.empty()) {
    text = toUTF8(std::string_view(bytes).substr(found.mark), std::string(found.encoding), file);
  } else {
    const std::optional<Span> declared = declaredEncoding(bytes);
    const std::string name = declared ? bytes.substr(declared->at, declared->size) : std::string();
    if (!declared || namesUTF8(name)) return utf8ReadingStrayBytesAsLatin1(bytes);
    if (!isEncodingName(name)) refuse(file, "declares the encoding \"" + name + "\", which is no encoding's name");
    text = namesASCII(name) || namesWideUnicode(name) ? utf8ReadingStrayBytesAsLatin1(bytes) : toUTF8(bytes, name, file);
  }
  if (const std::optional<Span> declared = declaredEncoding(text)) {
    if (!namesUTF8(std::string_view(text).substr(declared->at, declared->size))) {
      text.replace(declared->at, declared->size, "UTF-8");
    }
  }
  return text;
}

}  // namespace zelto::XMPSidecar::dom
