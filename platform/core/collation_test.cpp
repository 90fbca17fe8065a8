#include "platform/core/collation.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zelto {
namespace {

// The test runs under LANG=en_US.UTF-8 (see CMakeLists.txt).
TEST(LocalizedStandardCompare, NumbersByValueCaseIgnoredAccentsCount) {
  EXPECT_LT(localizedStandardCompare("Portrait 2", "Portrait 10"), 0);
  EXPECT_EQ(localizedStandardCompare("portrait", "Portrait"), 0);
  EXPECT_LT(localizedStandardCompare("cote", "c\u00f4te"), 0);
  std::vector<std::string> names{"\u00c9t\u00e9", "Zoo", "apple", "Ete 2", "ete 10"};
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return localizedStandardCompare(a, b) < 0; });
  EXPECT_EQ(names, (std::vector<std::string>{"apple", "\u00c9t\u00e9", "Ete 2", "ete 10", "Zoo"}));
}

}  // namespace
}  // namespace zelto
