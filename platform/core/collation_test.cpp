#include "platform/core/collation.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace zelto {
namespace {

// Sets ICU's default locale for the scope: the order must not hang on the
// locale the test was started in.
struct DefaultLocale {
  explicit DefaultLocale(const char* name) : before(icu::Locale::getDefault()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(name), status);
  }
  ~DefaultLocale() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(before, status);
  }
  icu::Locale before;
};

std::vector<std::string> ordered(std::vector<std::string> names) {
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return localizedStandardCompare(a, b) < 0; });
  return names;
}

TEST(LocalizedStandardCompare, NumbersByValueCaseIgnoredAccentsCount) {
  DefaultLocale locale("en_US");
  EXPECT_LT(localizedStandardCompare("Portrait 2", "Portrait 10"), 0);
  EXPECT_EQ(localizedStandardCompare("portrait", "Portrait"), 0);
  EXPECT_LT(localizedStandardCompare("cote", "c\u00f4te"), 0);
  EXPECT_EQ(ordered({"\u00c9t\u00e9", "Zoo", "apple", "Ete 2", "ete 10"}),
            (std::vector<std::string>{"apple", "\u00c9t\u00e9", "Ete 2", "ete 10", "Zoo"}));
}

// Byte order would give "B", "Preset 10", "a", "preset 9": in the C and
// POSIX locales (ICU's en_US_POSIX, as under LANG=C.UTF-8) as in any other,
// case is ignored and digit runs count by value.
TEST(LocalizedStandardCompare, TheSameOrderInEveryLocale) {
  const std::vector<std::string> wanted{"a", "B", "preset 9", "Preset 10"};
  for (const char* name : {"en_US_POSIX", "c", "", "en_US", "de_DE", "fr_FR", "sv_SE"}) {
    DefaultLocale locale(name);
    SCOPED_TRACE(name);
    EXPECT_EQ(ordered({"B", "Preset 10", "a", "preset 9"}), wanted);
    EXPECT_EQ(ordered({"preset 9", "Preset 10", "B", "a"}), wanted);
  }
}

}  // namespace
}  // namespace zelto
