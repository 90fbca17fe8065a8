#include "tether/ptp/ptp_operations.h"

#include <chrono>

#include <gtest/gtest.h>

#include "tether/ptp/ptp.h"
#include "tether/ptp/test_support/scripted_ptp_link.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using R = ScriptedPTPLink;

struct OperationsTest : testing::Test {
  TempDir dir;
  std::shared_ptr<TetherLog> log = std::make_shared<TetherLog>(dir.path() / "tether.log", 1'000'000);
  ScriptedPTPLink link;
  PTPOperations ops(TetherVendor vendor) { return PTPOperations{link, vendor, log, "ptpip"}; }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const std::string& l : log->recentLines(100)) out.push_back(l.substr(l.find('[')));
    return out;
  }
};

TEST_F(OperationsTest, NikonCardFallsBackToRecInMedia) {
  link.queue(PTP::Op::initiateCapture, {R::reply(0x2005)});
  EXPECT_EQ(ops(TetherVendor::nikon).capture(false, WirelessCaptureTarget::card), 0x9207);
  EXPECT_EQ(link.calls()[1].params, (std::vector<std::uint32_t>{0xFFFFFFFF, 0}));
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "[ptpip] InitiateCapture -> response 0x2005",
                         "[ptpip] Nikon InitiateCaptureRecInMedia -> response 0x2001",
                         "[capture] shutter released via Nikon InitiateCaptureRecInMedia (network)"}));
}

TEST_F(OperationsTest, CommandOrderByVendorTargetAndLiveView) {
  link.setFallback([](const auto&) { return R::reply(0x2002); });
  struct Case {
    TetherVendor vendor;
    WirelessCaptureTarget target;
    bool liveView;
    std::vector<std::uint16_t> sent;
  };
  const Case cases[] = {
      {TetherVendor::canon, WirelessCaptureTarget::memory, false, {0x100E}},
      {TetherVendor::nikon, WirelessCaptureTarget::memory, false, {0x90C0, 0x100E, 0x9207}},
      {TetherVendor::nikon, WirelessCaptureTarget::automatic, false, {0x100E, 0x9207, 0x90C0}},
      {TetherVendor::nikon, WirelessCaptureTarget::memory, true, {0x90C0}},
  };
  for (const Case& c : cases) {
    ScriptedPTPLink fresh([](const auto&) { return R::reply(0x2002); });
    PTPOperations o{fresh, c.vendor, nullptr, "ptpip"};
    EXPECT_THROW(o.capture(c.liveView, c.target), TetherError);
    EXPECT_EQ(fresh.codes(), c.sent);
  }
}

TEST_F(OperationsTest, RefusalsSurfaceTheLastJudgement) {
  link.queue(PTP::Op::initiateCapture, {R::reply(0x2005)});
  link.queue(PTP::Op::nikonInitiateCaptureRecInMedia, {R::reply(0x2002)});
  link.queue(PTP::Op::nikonInitiateCaptureRecInSdram, {R::reply(0x200C)});
  try {
    ops(TetherVendor::nikon).capture(false, WirelessCaptureTarget::card);
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::cardFull());
  }
  ScriptedPTPLink odd([](const auto&) { return R::reply(0x1234); });
  try {
    PTPOperations{odd, TetherVendor::other, nullptr, "ptpip"}.capture(false, WirelessCaptureTarget::card);
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::captureFailed("PTP response 0x1234"));
  }
}

TEST_F(OperationsTest, BusyCameraGetsFourSendsAndThreeWaits) {
  link.queue(PTP::Op::initiateCapture, {R::reply(0x2019)});
  const auto t0 = std::chrono::steady_clock::now();
  try {
    ops(TetherVendor::other).capture(false, WirelessCaptureTarget::card);
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::cameraBusy());
  }
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(750));
  EXPECT_EQ(link.count(0x100E), 4u);
  ScriptedPTPLink live([](const auto&) { return R::reply(0x2019); });
  EXPECT_THROW(PTPOperations({live, TetherVendor::other, nullptr, "ptpip"}).capture(true, WirelessCaptureTarget::card),
               TetherError);
  EXPECT_EQ(live.count(0x100E), 1u);
}

TEST_F(OperationsTest, ALinkFailureEndsTheCapture) {
  link.setFallback([](const auto&) -> PTPReply { throw TetherError::networkTimeout("running operation 0x100E"); });
  EXPECT_THROW(ops(TetherVendor::nikon).capture(false, WirelessCaptureTarget::card), TetherError);
  EXPECT_EQ(link.codes().size(), 1u);
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "[ptpip] InitiateCapture failed: networkTimeout(\"running operation 0x100E\")"}));
}

Bytes descFor(TetherProperty p, std::int64_t current) {
  Bytes b;
  appendLE16(b, PTP::Prop::code(p));
  appendLE16(b, static_cast<std::uint16_t>(PTP::dataType(p)));
  b.push_back(1);
  const Bytes v = PTP::encodeValue(current, PTP::dataType(p));
  b.insert(b.end(), v.begin(), v.end());
  b.insert(b.end(), v.begin(), v.end());
  b.push_back(0);
  return b;
}

TEST_F(OperationsTest, ReadPropertiesSkipsRefusalsAndStopsOnALostSession) {
  link.setFallback([](const auto&) { return R::reply(0xA00B); });
  link.queue(PTP::Op::getDevicePropDesc, {});
  ScriptedPTPLink batteryOnly([](const ScriptedPTPLink::Call& c) {
    if (c.params[0] == PTP::Prop::batteryLevel) return R::reply(0x2001, descFor(TetherProperty::battery, 80));
    return R::reply(0x2005);
  });
  auto states = PTPOperations{batteryOnly, TetherVendor::nikon, log, "ptpip"}.readProperties();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].current, (PropertyValue{80, "80%"}));
  EXPECT_FALSE(states[0].isWritable);
  EXPECT_EQ(lines().front(), "[ptpip] property iso unavailable (response 0x2005)");

  try {
    ops(TetherVendor::nikon).readProperties();
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::unsupported("reading camera settings"));
  }
  EXPECT_EQ(lines().back(), "[ptpip] property battery unavailable (response 0xa00b)");

  int n = 0;
  ScriptedPTPLink dropping([&](const auto&) -> PTPReply {
    if (++n == 2) throw TetherError::timedOut();
    if (n == 3) throw TetherError::notConnected();
    return R::reply(0x2001, descFor(TetherProperty::iso, 400));
  });
  EXPECT_THROW(PTPOperations({dropping, TetherVendor::nikon, log, "ptpip"}).readProperties(), TetherError);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(lines().back(), "[ptpip] property aperture failed: timedOut");
}

TEST_F(OperationsTest, SetPropertyEncodesByTypeAndJudgesTheReply) {
  ops(TetherVendor::nikon).setProperty(TetherProperty::battery, 50);
  ops(TetherVendor::nikon).setProperty(TetherProperty::shutterSpeed, 40);
  ops(TetherVendor::nikon).setProperty(TetherProperty::exposureCompensation, -300);
  const auto calls = link.calls();
  EXPECT_EQ(calls[0].out, Bytes{50});
  EXPECT_EQ(calls[1].out->size(), 4u);
  EXPECT_EQ(calls[2].out, (Bytes{0xD4, 0xFE}));
  EXPECT_EQ(calls[2].params, std::vector<std::uint32_t>{0x5010});
  link.queue(PTP::Op::setDevicePropValue, {R::reply(0x201C)});
  try {
    ops(TetherVendor::nikon).setProperty(TetherProperty::iso, 100);
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::propertyRejected("value not allowed in the current camera mode"));
  }
}

}  // namespace
}  // namespace zelto
