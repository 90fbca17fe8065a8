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

// Names from outside, for one line: control characters (tabs and line
// breaks among them), DEL, C1 controls and bidi overrides and isolates go;
// other text stays.
TEST(Unicode, PlainTextHasNoControlCharacters) {
  EXPECT_EQ(repairedPlainText("Ca\x1bno\an\r\n\t"), "Canon");
  EXPECT_EQ(repairedPlainText("a\x7f\xc2\x85" "b\xe2\x80\xae" "c\xe2\x81\xa6" "d"), "abcd");
  EXPECT_EQ(repairedPlainText("Lisboa \xc3\xa9\xe2\x80\x94 caf\xc3\xa9"), "Lisboa \xc3\xa9\xe2\x80\x94 caf\xc3\xa9");
  EXPECT_EQ(repairedPlainText("a\xff" "b"), "a\xef\xbf\xbd" "b");
}

}  // namespace
}  // namespace zelto
