/*
 * Draws 200 fresh ids to check their form and uniqueness, then gives the checker two near misses.
 */
#include "platform/core/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace zelto {
namespace {

TEST(UUID, RandomVersion4InCanonicalForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string u = newUUIDString();
    ASSERT_TRUE(isUUIDString(u)) << u;
    EXPECT_EQ(u[14], '4');
    // The variant bits 10xx leave only 8, 9, A or B as the fourth group's first digit.
    EXPECT_NE(std::string("89AB").find(u[19]), std::string::npos);
    EXPECT_EQ(u.find_first_of("abcdef"), std::string::npos);
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_FALSE(isUUIDString("3F2504E0-4F89-41D3-9A0C-0305E82C330"));
  EXPECT_FALSE(isUUIDString("3F2504E0x4F89-41D3-9A0C-0305E82C3301"));
}

}  // namespace
}  // namespace zelto
