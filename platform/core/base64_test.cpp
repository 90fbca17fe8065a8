/*
 * Pins encoding and decoding to fixed texts for each padding length, and the decoder's refusals.
 */
#include "platform/core/base64.h"

#include <gtest/gtest.h>

namespace zelto {

TEST(Base64, RoundTripsEveryPaddingLength) {
  struct Case { std::string_view bytes, text; };
  // The last case passes its length explicitly, because a plain literal would end at the leading
  // zero byte.
  const Case cases[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"},
                        {std::string_view("\x00\xff\x10\x80", 4), "AP8QgA=="}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64Encode(c.bytes), c.text);
    EXPECT_EQ(base64Decode(c.text), std::string(c.bytes));
  }
}

TEST(Base64, RefusesAnythingButStrictText) {
  // "YQ==YQ==" has a valid length but pads a group that is not the last.
  for (std::string_view bad : {"YQ=", "Y===", "YQ==YQ==", "YW*=", "YW I", "=YWI"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(base64Decode(bad), std::nullopt);
  }
}

}  // namespace zelto
