/*
 * Checks the mock picture and the scripted link against exact codes, sizes and frame numbers. Most
 * link tests set a script, start live view and then request images, since an image request is
 * refused while live view is off. Frames are told apart by their first header byte, which equals
 * the frame number for the small numbers used here.
 */
#include "tether/testing/mock_nikon_link.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/imageio/jpeg_codec.h"
#include "tether/core/tether_error.h"
#include "tether/ptp/ptp.h"
#include "tether/testing/mock_jpeg.h"

namespace zelto {
namespace {

namespace Op = PTP::Op;
// Written as numbers instead of PTP::Response names, so the tests also pin the values the link
// returns.
constexpr std::uint16_t ok = 0x2001, busy = 0x2019, notLive = 0xA00B;

std::uint16_t start(MockNikonLink& link) { return link.send(Op::nikonStartLiveView, {}).code; }
PTPReply image(MockNikonLink& link) { return link.send(Op::nikonGetLiveViewImg, {}); }

/// The frame number a delivered frame carries: its first header byte (n mod 254).
std::int64_t frameOf(const PTPReply& r) { return r.data && !r.data->empty() ? (*r.data)[0] : -1; }

TEST(MockJPEG, DecodesToTheSeedsColourWithAWhiteCentre) {
  // Seeds 0 and 9 are the two ends of the colour range, while 3 and 13 must give the same colour.
  for (std::int64_t seed : {0, 3, 9, 13}) {
    const Bytes jpeg = MockJPEG::make(160, 120, seed);
    const auto img = decodeJpeg(jpeg);
    ASSERT_TRUE(img) << seed;
    EXPECT_EQ(img->width(), 160);
    EXPECT_EQ(img->height(), 120);
    const auto bg = MockJPEG::background(seed);
    const std::uint8_t* corner = img->pixel(5, 5);
    // JPEG is lossy, so the colour is compared within 6 levels. Pixel (5, 5) lies well outside the
    // white area, which starts at (40, 30).
    EXPECT_NEAR(corner[0], bg.r, 6) << seed;
    EXPECT_NEAR(corner[1], bg.g, 6) << seed;
    EXPECT_NEAR(corner[2], bg.b, 6) << seed;
    const std::uint8_t* centre = img->pixel(80, 60);
    for (int c = 0; c < 3; ++c) EXPECT_GE(centre[c], 248) << seed;
  }
  EXPECT_EQ(MockJPEG::background(3).r, 97);  // round(255 × (0.2 + 0.6 × 0.3))
  EXPECT_EQ(MockJPEG::make(0, 10, 1), (Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xD9}));
}

TEST(MockNikonLink, DefaultFramesCarryA64ByteHeaderAndThePicture) {
  MockNikonLink link;
  EXPECT_EQ(start(link), ok);
  const PTPReply r = image(link);
  ASSERT_EQ(r.code, ok);
  ASSERT_TRUE(r.data);
  const Bytes& d = *r.data;
  EXPECT_EQ((Bytes(d.begin(), d.begin() + 4)), (Bytes{1, 8, 15, 22}));
  // Skips the default 64-byte header; the default trailer is empty, so the rest must be the JPEG
  // alone. The comparison relies on make() returning identical bytes for identical arguments.
  const Bytes jpeg(d.begin() + 64, d.end());
  EXPECT_EQ(jpeg, MockJPEG::make(160, 120, 1));
  EXPECT_TRUE(r.params.empty());
  EXPECT_EQ(MockNikonLink::headerBytes(1, 40).back(), 20);  // 1 + 7·39 = 274 mod 254
}

TEST(MockNikonLink, HeaderLengthsTruncationAndTrailerFollowTheScript) {
  MockNikonLink link;
  link.setScript({.headerLengths = {64, 128, 0}, .trailerBytes = 5, .truncatedFrames = {2}});
  start(link);
  // Each seed may compress to a different size, so every expectation below encodes the picture of
  // its own frame number.
  const std::size_t whole = MockJPEG::make(160, 120, 1).size();
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 4; ++i) sizes.push_back(image(link).data->size());
  EXPECT_EQ(sizes[0], 64 + whole + 5);
  // Frame 2 is the truncated one. Its header and trailer still count in full, and the integer
  // division matches the one in the link.
  EXPECT_EQ(sizes[1], 128 + MockJPEG::make(160, 120, 2).size() / 2 + 5);
  EXPECT_EQ(sizes[2], 0 + MockJPEG::make(160, 120, 3).size() + 5);
  // The fourth frame wraps round to the first header length.
  EXPECT_EQ(sizes[3], 64 + MockJPEG::make(160, 120, 4).size() + 5);
}

TEST(MockNikonLink, BusyFramesAndTheOneScriptedExit) {
  struct Case {
    const char* name;
    MockLiveViewScript script;
    std::vector<std::int64_t> expected;  // frame number per request; 0 busy, -1 not in live view
  };
  // A busy answer consumes its frame number, which is why the first case goes from 2 through busy
  // to 4.
  const std::vector<Case> cases{
      {"every third busy", {.busyEveryNthFrame = 3}, {1, 2, 0, 4, 5, 0, 7, 8, 0}},
      {"k = 0 never busy", {.busyEveryNthFrame = 0}, {1, 2, 3}},
      {"k < 0 never busy", {.busyEveryNthFrame = -2}, {1, 2, 3}},
      {"busy forever", {.busyForever = true}, {0, 0, 0}},
      {"leaves after 5", {.leaveLiveViewAfter = 5}, {1, 2, 3, 4, 5, -1, -1}},
  };
  for (const auto& c : cases) {
    // Each case needs a new link, because setScript() would not reset the frame number or the
    // scripted exit.
    MockNikonLink link;
    link.setScript(c.script);
    start(link);
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      const PTPReply r = image(link);
      // Frame numbers start at 1, so 0 and -1 are free to stand for the two refusals.
      const std::int64_t got = r.code == busy ? 0 : r.code == notLive ? -1 : frameOf(r);
      EXPECT_EQ(got, c.expected[i]) << c.name << " request " << i + 1;
    }
  }
  MockNikonLink link;
  link.setScript({.leaveLiveViewAfter = 5});
  start(link);
  // Five frames arrive and the sixth request triggers the exit.
  for (int i = 0; i < 6; ++i) image(link);
  EXPECT_FALSE(link.liveViewOn());
  EXPECT_EQ(start(link), ok);
  // The refused request took number 6, so the first frame after the restart is 7.
  EXPECT_EQ(frameOf(image(link)), 7);
  // These are frames 8 to 17, all past the limit of 5, which shows that the exit happens only
  // once.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(image(link).code, ok);
  // 6 + 1 + 10 requests; the refused one is logged as well.
  EXPECT_EQ(link.opCount(Op::nikonGetLiveViewImg), 17u);
}

TEST(MockNikonLink, BusyCountersStartResponseAndEnd) {
  MockNikonLink link;
  EXPECT_EQ(link.send(Op::nikonEndLiveView, {}).code, notLive);
  // Refused before a number is taken.
  EXPECT_EQ(image(link).code, notLive);
  link.setScript({.startBusyCount = 2, .deviceReadyBusyCount = 1, .endBusyCount = 1});
  EXPECT_EQ(link.send(Op::nikonDeviceReady, {}).code, busy);
  EXPECT_EQ(link.send(Op::nikonDeviceReady, {}).code, ok);
  EXPECT_EQ(start(link), busy);
  EXPECT_EQ(start(link), busy);
  EXPECT_EQ(start(link), ok);
  EXPECT_EQ(start(link), ok);  // a start while on succeeds again
  // The single busy answer leaves live view on; only the next request ends it.
  EXPECT_EQ(link.send(Op::nikonEndLiveView, {}).code, busy);
  EXPECT_TRUE(link.liveViewOn());
  EXPECT_EQ(link.send(Op::nikonEndLiveView, {}).code, ok);
  EXPECT_FALSE(link.liveViewOn());

  // Unlike startBusyCount, a fixed start response never runs out, and live view stays off.
  link.setScript({.startResponse = 0x2019});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(start(link), busy);
  EXPECT_FALSE(link.liveViewOn());
  // An operation the link has no case for gets the not-supported code.
  EXPECT_EQ(link.send(Op::initiateCapture, {}).code, 0x2005);
}

TEST(MockNikonLink, PropertiesCaptureAnswerAndUnplugging) {
  MockNikonLink link;
  link.setScript({.prohibitCondition = 0x01020304, .captureWhileLiveView = 0x2019});
  EXPECT_EQ(link.send(Op::getDevicePropValue, {PTP::Prop::nikonLiveViewStatus}).data, (Bytes{0}));
  EXPECT_EQ(link.captureResponse(), ok);
  start(link);
  EXPECT_EQ(link.send(Op::getDevicePropValue, {PTP::Prop::nikonLiveViewStatus}).data, (Bytes{1}));
  // The 32-bit condition is sent lowest byte first, so 0x01020304 arrives as 4, 3, 2, 1.
  EXPECT_EQ(link.send(Op::getDevicePropValue, {PTP::Prop::nikonLiveViewProhibit}).data, (Bytes{4, 3, 2, 1}));
  // A missing parameter and a property the link does not know get the same answer.
  EXPECT_EQ(link.send(Op::getDevicePropValue, {}).code, 0x201C);
  EXPECT_EQ(link.send(Op::getDevicePropValue, {0x5001}).code, 0x201C);
  EXPECT_EQ(link.captureResponse(), busy);

  const auto before = link.ops().size();
  link.setUnplugged(true);
  try {
    image(link);
    // FAIL() records the failure and returns from the test, so the catch below sees only what
    // image() throws.
    FAIL() << "an unplugged link answers";
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::notConnected());
  }
  EXPECT_EQ(link.ops().size(), before);
  link.setUnplugged(false);
  // Still frame 1: the request made while unplugged used up no number.
  EXPECT_EQ(frameOf(image(link)), 1);
  EXPECT_EQ(link.ops().back(), (MockNikonLink::Op{Op::nikonGetLiveViewImg, ok}));
  link.send(Op::nikonEndLiveView, {});
  // The scripted capture answer applies only while live view is on, so ending it brings ok back.
  EXPECT_EQ(link.captureResponse(), ok);
}

}  // namespace
}  // namespace zelto
