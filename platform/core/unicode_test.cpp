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

}  // namespace
}  // namespace zelto
