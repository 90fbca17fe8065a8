/*
 * Checks the cleaning and cutting of names against literal results. Two tests run tables of input
 * and expected output, with a trace that names the failing row. The third calls the cut directly,
 * with limits on both sides of a character's end.
 */
#include "export/naming/path_sanitizer.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

using namespace std::string_literals;

TEST(PathSanitizer, CleanTokenReplacesForbiddenAndDropsControls) {
  struct Case { std::string in, out; const char* why; };
  // Inputs with U+0000 are built from `s` literals, which keep their length; a plain C string
  // would end at the NUL.
  const Case cases[] = {
      {"a/b:c", "a_b_c", "separators become _"},
      {"/\\:*?\"<>|"s + '\0', "__________", "each of the ten forbidden characters"},
      {"x"s + '\0' + "y", "x_y", "NUL is forbidden before it is a control"},
      {"a\tb\nc", "abc", "tab and line feed vanish"},
      {"a\r\nb", "ab", "CR LF is one character, removed whole"},
      {"/\u0301", "_", "solidus with a combining accent is one _"},
      {"e\u0301", "\u00e9", "NFC composes first"},
      {"a\u0085b\u009f", "ab", "C1 controls"},
      {"a\u200bb\ue000 c", "a\u200bb\ue000 c", "format, private use and spaces pass"},
      {"CON", "CON", "device names and case stay"},
      {"", "", "empty"},
      {"\xff" "a", "\ufffd" "a", "invalid bytes become U+FFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(PathSanitizer::cleanToken(c.in), c.out);
    EXPECT_EQ(PathSanitizer::cleanValue(c.in), c.out);
  }
}

TEST(PathSanitizer, CleanComponentTrimsDotsAndSpaces) {
  struct Case { std::string in, out; };
  // ".." depends on the order of steps: the first dot becomes "_", giving "_.", and then the
  // trailing dot goes. Trimming the end first would leave nothing.
  const Case cases[] = {
      {".", "_"},
      {"..", "_"},
      {".hidden", "_hidden"},
      {"name. . .", "name"},
      {"  name ", "name"},
      {" \n \u2028 ", ""},
      {"a/b", "a_b"},
      {"\t.x", "_x"},
      {"...", "_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(PathSanitizer::cleanComponent(c.in), c.out);
  }
}

TEST(PathSanitizer, TruncateNeverSplitsACharacter) {
  const std::string abce = "abc\u00e9";
  EXPECT_EQ(PathSanitizer::truncateUTF8(abce, 4), "abc");
  EXPECT_EQ(PathSanitizer::truncateUTF8(abce, 5), abce);
  EXPECT_EQ(PathSanitizer::truncateUTF8(abce, 0), "");
  EXPECT_EQ(PathSanitizer::truncateUTF8(abce, -3), "");
  // A hand with a skin-tone modifier: two scalars, 8 bytes, one character.
  const std::string hand = "\U0001F44B\U0001F3FD";
  // The limits below rest on this size: with "x" in front the text has 9 bytes, so a limit of 8
  // drops the whole hand.
  ASSERT_EQ(hand.size(), 8u);
  EXPECT_EQ(PathSanitizer::truncateUTF8("x" + hand, 8), "x");
  EXPECT_EQ(PathSanitizer::truncateUTF8("x" + hand, 9), "x" + hand);
  // A decomposed letter counts after cleaning as its 2-byte composed form.
  EXPECT_EQ(PathSanitizer::cleanToken("e\u0301").size(), 2u);
}

}  // namespace
}  // namespace zelto
