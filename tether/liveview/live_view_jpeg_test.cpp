/*
 * Checks the picture search with hand-made byte strings, with generated objects of several header
 * lengths and with an object cut at each possible length, then checks the hex preview.
 */
#include "tether/liveview/live_view_jpeg.h"

#include <gtest/gtest.h>

#include "tether/liveview/test_support/live_view_objects.h"

namespace zelto {
namespace {

using LiveViewJPEG::Extraction;
using LiveViewJPEG::Failure;

TEST(LiveViewJPEG, FindsThePictureWhateverTheHeader) {
  const std::int64_t jpeg = static_cast<std::int64_t>(testJPEG().size());
  struct Case {
    const char* name;
    Bytes bytes;
    std::variant<Extraction, Failure> result;
  };
  // The search needs four bytes, so three give noStartMarker even though they begin like a start.
  // An end marker counts from four bytes past the start: at offset 4 it gives the six-byte
  // picture, at offset 2 it gives truncated.
  const Case cases[] = {
      {"empty", {}, Failure::empty},
      {"three bytes", {0xFF, 0xD8, 0xFF}, Failure::noStartMarker},
      {"marker byte FF after the start is no start", {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xD9}, Failure::noStartMarker},
      {"start without end", {0x00, 0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4}, Failure::truncated},
      {"end too close to the start", {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xD9}, Extraction{0, 6}},
      {"end overlapping the start", {0xFF, 0xD8, 0xFF, 0xD9}, Failure::truncated},
      {"384 header bytes and 10 trailing", liveViewObject(384, 10), Extraction{384, jpeg}},
      {"64-byte header", liveViewObject(64, 0), Extraction{64, jpeg}},
      {"79-byte header", liveViewObject(79, 3), Extraction{79, jpeg}},
      {"no header", liveViewObject(0, 0), Extraction{0, jpeg}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LiveViewJPEG::extract(c.bytes), c.result);
  }
  EXPECT_STREQ(LiveViewJPEG::caseName(Failure::noStartMarker), "noStartMarker");
}

TEST(LiveViewJPEG, EveryCutOfAnObjectIsHandled) {
  const Bytes full = liveViewObject(70, 5);
  for (std::size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    const auto r = LiveViewJPEG::extract(ByteView(full.data(), n));
    if (const auto* x = std::get_if<Extraction>(&r)) {
      EXPECT_EQ(x->headerLength, 70);
      EXPECT_LE(static_cast<std::size_t>(x->headerLength + x->jpegLength), n);
    } else {
      // The header is 70 bytes and the start check needs four more, so cuts of 1 to 73 bytes hold
      // no start marker, and from 74 on a missing end is truncated.
      EXPECT_EQ(std::get<Failure>(r), n == 0 ? Failure::empty : n < 74 ? Failure::noStartMarker : Failure::truncated);
    }
  }
}

TEST(LiveViewJPEG, HexPreview) {
  EXPECT_EQ(LiveViewJPEG::hex(Bytes{0x0A, 0xFF}, 48), "0A FF");
  const std::string long50 = LiveViewJPEG::hex(Bytes(50, 1), 48);
  // The ellipsis takes three UTF-8 bytes, which with 01 and the blank makes six.
  EXPECT_EQ(long50.substr(long50.size() - 6), "01 \u2026");
  EXPECT_EQ(LiveViewJPEG::hex({}, 48), "");
}

}  // namespace
}  // namespace zelto
