/*
 * Compares exact texts around the unit boundaries, for singular and plural, and for a negative
 * count.
 */
#include "platform/core/byte_count.h"

#include <gtest/gtest.h>

namespace zelto {

TEST(ByteCount, DecimalUnitsWithOneDecimal) {
  struct Case { std::int64_t bytes; const char* text; };
  // 999,950 is 999.95 kB, which rounds to 1000.0 and so moves up to "1 MB".
  for (const Case& c : {Case{0, "Zero bytes"}, Case{1, "1 byte"}, Case{999, "999 bytes"},
                        Case{1000, "1 kB"}, Case{1'234'567, "1.2 MB"},
                        Case{999'950, "1 MB"}, Case{1'000'000'000, "1 GB"},
                        Case{1'067'108'863, "1.1 GB"}, Case{-2500, "-2.5 kB"}}) {
    EXPECT_EQ(formatByteCount(c.bytes), c.text) << c.bytes;
  }
}

}  // namespace zelto
