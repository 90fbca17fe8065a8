/*
 * Pins the hash to fixed values and checks that hashing in pieces equals hashing the whole.
 */
#include "platform/core/fnv1a.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

TEST(Fnv1a64, KnownValues) {
  struct Case {
    std::string_view bytes;
    std::uint64_t hash;
  };
  // The rows with \xff hold only if bytes are taken as unsigned; sign extension would disturb the
  // upper bits too.
  const Case cases[] = {
      {"", 0xcbf29ce484222325ULL},
      {"a", 0xaf63dc4c8601ec8cULL},
      {"abc", 0xe71fa2190541574bULL},
      {"abc\xff", 0xfc182483ee0806dcULL},
      {"\xff", 0xaf64724c8602eb6eULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(fnv1a64(c.bytes), c.hash);
  }
}

TEST(Fnv1a64, ChainsThroughSeed) {
  EXPECT_EQ(fnv1a64("c", fnv1a64("ab")), fnv1a64("abc"));
  static_assert(fnv1a64("abc") == 0xe71fa2190541574bULL, "usable at compile time");
}

}  // namespace
}  // namespace zelto
