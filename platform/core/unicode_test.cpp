#include "platform/core/unicode.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

TEST(Unicode, NormalisesAndFolds) {
  struct Case {
    std::string_view in, nfc, folded;
  };
  const Case cases[] = {
      {"e\xcc\x81", "\xc3\xa9", "\xc3\xa9"},        // e + combining acute -> é
      {"\xc3\x89t\xc3\xa9", "\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // Été
      {"Stra\xc3\x9f" "e", "Stra\xc3\x9f" "e", "strasse"},
      {"ASCII", "ASCII", "ascii"},
      {"", "", ""},
      {"bad\xff", "bad\xff", "bad\xff"},  // invalid UTF-8 is kept as it was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(nfc(c.in), c.nfc);
    EXPECT_EQ(caseFold(c.in), c.folded);
  }
  EXPECT_TRUE(isValidUTF8("\xc3\xa9"));
  EXPECT_FALSE(isValidUTF8("bad\xff"));
  EXPECT_FALSE(isValidUTF8("\xc3"));
}

TEST(Unicode, RepairsInvalidUTF8) {
  EXPECT_EQ(repairedUTF8("Canon \xc3\xa9"), "Canon \xc3\xa9");
  EXPECT_EQ(repairedUTF8("a\xff" "b"), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(repairedUTF8("\xc3"), "\xef\xbf\xbd");
  EXPECT_EQ(repairedUTF8(""), "");
}

TEST(Unicode, StrayBytesReadAsLatin1) {
  EXPECT_EQ(utf8ReadingStrayBytesAsLatin1("F\xe4hre"), "F\xc3\xa4hre");
  EXPECT_EQ(utf8ReadingStrayBytesAsLatin1("Z\xfcrich \xe2\x98\xba"), "Z\xc3\xbcrich \xe2\x98\xba") << "valid sequences stay";
  EXPECT_EQ(utf8ReadingStrayBytesAsLatin1("\xc3"), "\xc3\x83") << "a sequence cut short";
  EXPECT_EQ(utf8ReadingStrayBytesAsLatin1("Canon \xc3\xa9"), "Canon \xc3\xa9");
}

// Names from outside: one line, no controls, nothing that reorders the text
// around them, never longer than asked.
TEST(Unicode, SingleLineTextDropsControlsAndCaps) {
  struct Case {
    std::string_view what, in;
    std::size_t max;
    std::string_view out;
  };
  const Case cases[] = {
      {"plain", "Sintra, Portugal", 100, "Sintra, Portugal"},
      {"line breaks and tabs", "Lis\nboa\r\n\tPortugal", 100, "Lis boa Portugal"},
      {"C0, DEL and C1", "Li\x01sb\x08oa\x7f\xc2\x85!\xc2\x9b", 100, "Lisboa !"},
      {"bidi override", "\xe2\x80\xaegpj.exe", 100, "gpj.exe"},
      {"bidi isolates and embeddings", "\xe2\x81\xa6" "a\xe2\x81\xa9\xe2\x80\xaa" "b\xe2\x80\xac", 100, "ab"},
      // U+200F, U+200E and U+061C, then U+200B, U+200C, U+200D, U+2060 and U+FEFF.
      {"bidi marks", "\xe2\x80\x8f" "Ak\xe2\x80\x8e" "ko\xd8\x9c", 100, "Akko"},
      {"zero-width characters", "\xe2\x80\x8bM\xe2\x80\x8ci\xe2\x80\x8dn\xe2\x81\xa0" "a\xef\xbb\xbf", 100, "Mina"},
      {"hidden marks between spaces", "Porto \xe2\x80\x8f\xe2\x80\x8b Norte", 100, "Porto Norte"},
      {"white space runs and ends", "  \xc2\xa0 \xe3\x80\x80" "Porto \xe2\x80\xa8  Norte  ", 100, "Porto Norte"},
      {"invalid UTF-8", "bad\xff", 100, "bad\xef\xbf\xbd"},
      {"cut by code points", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 3, "\xc3\xa9\xc3\xa9\xc3\xa9"},
      {"never ends in a space when cut", "abc def", 4, "abc"},
      {"nothing left", "\x01\n\xe2\x80\xae", 100, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(singleLineText(c.in, c.max), c.out);
  }
  EXPECT_EQ(singleLineText(std::string(20'002, 'x'), 200), std::string(200, 'x'));
}

// A terminal escape sequence goes whole, not only its escape byte: a name
// keeps none of a sequence's printable remains.
TEST(Unicode, SingleLineTextDropsWholeEscapeSequences) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Lisboa\x1b[31mRED\x1b[0m", "LisboaRED"},
      {"Lis\x1b[1;38;5;196mboa", "Lisboa"},
      {"Li\xc2\x9b" "4msboa", "Lisboa"},                    // CSI as a C1 character
      {"Lisboa\x1b]0;title\x07, Portugal", "Lisboa, Portugal"},  // OSC ended by BEL
      {"Lisboa\x1b]8;;http://x\x1b\\!", "Lisboa!"},           // OSC ended by ESC backslash
      {"Lisboa\x1bP1$r\xc2\x9c!", "Lisboa!"},                  // DCS ended by the C1 ST
      {"Lisboa\x1b(B!", "Lisboa!"},                            // with an intermediate byte
      {"Lisboa\x1b" "7!", "Lisboa!"},                          // two bytes
      {"Lisboa\x1b[31", "Lisboa"},                             // cut short at the end
      {"Lisboa\x1b]0;no end", "Lisboa"},                       // a string never ended
      {"Lisboa\x1b", "Lisboa"},
      {"Lisboa\x1b[3\xc3\xa9", "Lisboa\xc3\xa9"},              // a sequence broken off keeps what follows
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(singleLineText(in, 100), out);
  }
}

// Names from outside, for one line: control characters (tabs and line
// breaks among them), DEL, C1 controls, bidi controls and zero-width
// characters go; other text stays.
TEST(Unicode, PlainTextHasNoControlCharacters) {
  EXPECT_EQ(repairedPlainText("Ca\x1bno\an\r\n\t"), "Canon");
  EXPECT_EQ(repairedPlainText("a\x7f\xc2\x85" "b\xe2\x80\xae" "c\xe2\x81\xa6" "d"), "abcd");
  EXPECT_EQ(repairedPlainText("E\xe2\x80\x8fO\xef\xbb\xbfS\xe2\x80\x8b"), "EOS");
  EXPECT_EQ(repairedPlainText("Lisboa \xc3\xa9\xe2\x80\x94 caf\xc3\xa9"), "Lisboa \xc3\xa9\xe2\x80\x94 caf\xc3\xa9");
  EXPECT_EQ(repairedPlainText("a\xff" "b"), "a\xef\xbf\xbd" "b");
}

}  // namespace
}  // namespace zelto
