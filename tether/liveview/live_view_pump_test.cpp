/*
 * Runs the pump against scripted links and checks what reached the camera, the frames handed over,
 * the error that ended the run and the log lines. The clock is a test clock, so waits are judged
 * by its time and its recorded sleeps. The scripts lean on three habits of the link: a new queue
 * for a code replaces the old one, the last reply of a queue repeats, and a code with no queue is
 * answered with success. Cancelled thrown from the consumer is the usual way to end a run.
 */
#include "tether/liveview/live_view_pump.h"

#include <gtest/gtest.h>

#include "tether/liveview/test_support/live_view_objects.h"
#include "tether/liveview/test_support/stepping_tether_clock.h"
#include "tether/ptp/ptp.h"
#include "tether/ptp/test_support/scripted_ptp_link.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using R = ScriptedPTPLink;
namespace Op = PTP::Op;

// With the default header this is 384 + 44 + 10 = 438 bytes, the size the log checks expect.
PTPReply frame(std::size_t header = 384) { return R::reply(0x2001, liveViewObject(header, 10)); }

struct PumpTest : testing::Test {
  TempDir dir;
  std::shared_ptr<TetherLog> log = std::make_shared<TetherLog>(dir.path() / "tether.log", 10'000'000);
  std::shared_ptr<SteppingTetherClock> clock = std::make_shared<SteppingTetherClock>();
  ScriptedPTPLink link;
  LiveViewConfig config;
  std::vector<LiveViewFrame> frames;

  PumpTest() {
    // 0x2005 to both property reads leaves status and prohibit condition unknown, so by default
    // the pump sends StartLiveView.
    link.queue(Op::getDevicePropValue, {R::reply(0x2005)});
    link.queue(Op::nikonGetLiveViewImg, {frame()});
  }
  /// Runs a pump whose consumer stops the run (as a cancelled task does)
  /// after `stopAfter` frames, taking each unless `take` says otherwise.
  std::exception_ptr run(std::size_t stopAfter = 3, bool take = true) {
    // A new pump per call starts its sequence at 1, while frames, log and clock carry over to the
    // next call.
    LiveViewPump pump(link, clock, log, config, "Z 8");
    try {
      pump.run([&](LiveViewFrame f) {
        frames.push_back(std::move(f));
        if (frames.size() >= stopAfter) throw Cancelled();
        return take;
      });
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    // Cuts off the log's own prefix and the pump's name tag; the 8 is the length of the searched
    // text.
    for (const std::string& l : log->recentLines(5000)) out.push_back(l.substr(l.find("] [Z 8] ") + 8));
    return out;
  }
  std::size_t countLines(const std::string& needle) {
    std::size_t n = 0;
    for (const auto& l : lines()) n += l.find(needle) != std::string::npos;
    return n;
  }
  // A run that returned normally is marked as a test failure, and timedOut only gives the caller
  // something to compare. An exception of another type goes through.
  static TetherError errorOf(std::exception_ptr e) {
    try {
      if (e) std::rethrow_exception(e);
    } catch (const TetherError& t) {
      return t;
    }
    ADD_FAILURE() << "the run did not fail with a TetherError";
    return TetherError::timedOut();
  }
};

TEST(LivePacer, BackOffAndFrameDelays) {
  LivePacer p{LiveViewConfig{}};
  std::vector<double> got;
  for (int i = 0; i < 6; ++i) got.push_back(p.delayAfterBusy());
  // Exact comparison works because doubling a double changes only its exponent, and the cap is
  // returned as it stands.
  EXPECT_EQ(got, (std::vector<double>{0.02, 0.04, 0.08, 0.16, 0.25, 0.25}));
  EXPECT_NEAR(p.delayAfterFrame(0.01, false), 1.0 / 30 - 0.01, 1e-12);
  EXPECT_EQ(p.busyStreak, 0);
  // 0.05 s is longer than the 1/30 s interval, so only the 0.03 s for one drop remains.
  EXPECT_NEAR(p.delayAfterFrame(0.05, true), 0.03, 1e-12);
  for (int i = 0; i < 10; ++i) p.delayAfterFrame(0.05, true);
  // The twelfth drop in a row would add 0.36 s and is held at 0.25 s.
  EXPECT_NEAR(p.delayAfterFrame(0.05, true), 0.25, 1e-12);
  LiveViewConfig unlimited;
  unlimited.maxFPS = 0;
  EXPECT_EQ(LivePacer(unlimited).minInterval, 0);
}

TEST_F(PumpTest, StartsFetchesFramesAndEndsLiveView) {
  link.queue(Op::nikonGetLiveViewImg, {frame(384), frame(384), frame(64)});
  EXPECT_EQ(run(3), nullptr);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].sequence, 1);
  EXPECT_EQ(frames[0].jpeg, testJPEG());
  EXPECT_EQ(frames[0].headerLength, 384);
  // The prefix is cut at 128 of 384 header bytes; the 64-byte header of the third frame fits
  // whole.
  EXPECT_EQ(frames[0].headerPrefix, Bytes(128, 0x11));
  EXPECT_EQ(frames[2].headerPrefix, Bytes(64, 0x11));
  EXPECT_FALSE(frames[0].focusArea);
  EXPECT_EQ(link.codes(), (std::vector<std::uint16_t>{Op::getDevicePropValue, Op::getDevicePropValue,
                                                      Op::nikonStartLiveView, Op::nikonDeviceReady,
                                                      Op::nikonGetLiveViewImg, Op::nikonGetLiveViewImg,
                                                      Op::nikonGetLiveViewImg, Op::nikonEndLiveView}));
  EXPECT_EQ(link.calls()[0].params, std::vector<std::uint32_t>{0xD1A2});
  EXPECT_EQ(countLines("LiveViewStatus (D1A2) 0x1015 -> response 0x2005"), 1u);
  EXPECT_EQ(countLines("GetLiveViewImg 0x9203 -> response 0x2001, 438 data bytes"), 2u);
  EXPECT_EQ(countLines("GetLiveViewImg 0x9203 -> response 0x2001, 118 data bytes"), 1u);
  EXPECT_EQ(countLines("frame 1: blob 438 bytes = header 384 + JPEG 44 + trailer 10; header starts 11 11"), 1u);
  EXPECT_EQ(countLines("frame 3: blob 118 bytes = header 64 + JPEG 44 + trailer 10"), 1u);
  EXPECT_EQ(countLines("frame 2:"), 0u);
  EXPECT_EQ(lines().back(), "stopped after 3 frames, 0 dropped");
}

TEST_F(PumpTest, CameraAlreadyInLiveViewIsTakenOver) {
  // Four bytes are read as a 32-bit 1, which means live view is on; the second reply answers the
  // prohibit condition with 0 in two bytes.
  link.queue(Op::getDevicePropValue, {R::reply(0x2001, Bytes{1, 0, 0, 0}), R::reply(0x2001, Bytes{0, 0})});
  EXPECT_EQ(run(1), nullptr);
  EXPECT_EQ(link.count(Op::nikonStartLiveView), 0u);
  EXPECT_EQ(link.count(Op::nikonDeviceReady), 1u);
  EXPECT_EQ(link.count(Op::nikonEndLiveView), 1u);
  EXPECT_EQ(countLines("camera was already in live view; taking it over"), 1u);
  EXPECT_EQ(countLines("LiveViewStatus (D1A2) = 0x1"), 1u);
}

TEST_F(PumpTest, StartPhaseBusyAndRefusals) {
  link.queue(Op::nikonStartLiveView, {R::reply(0x2019)});
  // One queued busy reply repeats until the 8 s start time is over. Live view never began, so no
  // EndLiveView may go out.
  EXPECT_EQ(errorOf(run()), TetherError::cameraBusy());
  EXPECT_GT(clock->now(), 8.0);
  EXPECT_EQ(link.count(Op::nikonEndLiveView), 0u);

  const std::string check =
      ". Check that a lens is attached, the card is usable, the camera is not recording or processing, USB Data "
      "Connection is PC Control, and the mode dial is on a still-photo mode.";
  struct Case {
    std::optional<PTPReply> prohibit;
    std::uint16_t code;
    std::string text;
  };
  // The condition joins the text only when it was read and is not 0: 20 00 is 0x20 in
  // little-endian order. 0x2005 has a text of its own without it.
  const Case cases[] = {
      {R::reply(0x2001, Bytes{0x20, 0}), 0xA004, "the camera refused to start it (0xA004), prohibit condition 0x20" + check},
      {R::reply(0x2001, Bytes{0, 0, 0, 0}), 0xA004, "the camera refused to start it (0xA004)" + check},
      {std::nullopt, 0x2002, "the camera refused to start it (0x2002)" + check},
      {std::nullopt, 0x2005,
       "the camera does not offer live view over USB in its current mode. Set USB Data Connection to PC Control and "
       "the mode dial to a still-photo mode."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScriptedPTPLink l;
    l.queue(Op::getDevicePropValue, {R::reply(0x2005), c.prohibit.value_or(R::reply(0x2005))});
    l.queue(Op::nikonStartLiveView, {R::reply(c.code)});
    LiveViewPump pump(l, clock, nullptr, config, "Z 8");
    try {
      pump.run([](LiveViewFrame) { return true; });
      ADD_FAILURE();
    } catch (const TetherError& e) {
      EXPECT_EQ(e, TetherError::liveViewUnavailable(c.text));
    }
  }
}

TEST_F(PumpTest, DeviceReadyBusyPastTheStartTimeIsPolledThrough) {
  // Busy past the limit fails for StartLiveView but not for DeviceReady, so this run still
  // delivers its frame.
  link.queue(Op::nikonDeviceReady, {R::reply(0x2019)});
  EXPECT_EQ(run(1), nullptr);
  EXPECT_EQ(countLines("DeviceReady still busy after 8.0 s; polling frames anyway"), 1u);
  EXPECT_EQ(frames.size(), 1u);
  link.queue(Op::nikonDeviceReady, {R::reply(0x2005)});
  frames.clear();
  EXPECT_EQ(run(1), nullptr);
  EXPECT_EQ(countLines("DeviceReady unsupported or odd (0x2005); continuing"), 1u);
}

TEST_F(PumpTest, UnusableAndEmptyAnswersCountTogether) {
  const PTPReply unusable = R::reply(0x2001, Bytes(100, 0x55));
  const PTPReply empty = R::reply(0x2001);
  std::vector<PTPReply> script;
  for (int i = 0; i < 20; ++i) script.push_back(unusable);
  for (int i = 0; i < 9; ++i) script.push_back(empty);
  script.push_back(frame());  // 29 tolerated, then a good frame resets the count
  for (int i = 0; i < 29; ++i) script.push_back(i % 2 ? empty : unusable);
  script.push_back(unusable);  // the 30th in a row
  link.queue(Op::nikonGetLiveViewImg, script);
  EXPECT_EQ(errorOf(run(5)),
            TetherError::liveViewUnavailable("the camera is not sending pictures Zelto can read (see tether.log)"));
  EXPECT_EQ(frames.size(), 1u);
  EXPECT_EQ(link.count(Op::nikonEndLiveView), 1u);
  // Logged at counts 1, 2, 3, 10 and 20 before the good frame, then at 1, 3 and 30: count 2 was an
  // empty answer, and the other unusable ones fall on odd counts.
  EXPECT_EQ(countLines("unusable frame (noStartMarker): 100 bytes, starts 55 55"), 8u);
  // Count 29 falls on an empty answer before the good frame and on an unusable one after it, hence
  // one line.
  EXPECT_EQ(countLines("GetLiveViewImg OK but no data (29 in a row)"), 1u);
  EXPECT_EQ(countLines("stopped after 1 frames, 0 dropped: liveViewUnavailable(\"the camera is not sending"), 1u);

  ScriptedPTPLink onlyEmpty;
  onlyEmpty.queue(Op::getDevicePropValue, {R::reply(0x2005)});
  onlyEmpty.queue(Op::nikonGetLiveViewImg, {empty});
  LiveViewPump pump(onlyEmpty, clock, nullptr, config, "Z 8");
  EXPECT_THROW(pump.run([](LiveViewFrame) { return true; }), TetherError);
  EXPECT_EQ(onlyEmpty.count(Op::nikonGetLiveViewImg), 30u);
}

TEST_F(PumpTest, UnexpectedCodesBusySpellsAndRestarts) {
  // Four unexpected replies are tolerated and the frame clears the count, so five more are needed
  // to fail.
  link.queue(Op::nikonGetLiveViewImg,
             {R::reply(0x2002), R::reply(0x2002), R::reply(0x2002), R::reply(0x2002), frame(), R::reply(0x2002),
              R::reply(0x2002), R::reply(0x2002), R::reply(0x2002), R::reply(0x2002)});
  EXPECT_EQ(errorOf(run(5)), TetherError::liveViewUnavailable("the camera answered 0x2002 to frame requests"));
  EXPECT_EQ(frames.size(), 1u);

  ScriptedPTPLink busy;
  busy.queue(Op::getDevicePropValue, {R::reply(0x2005)});
  busy.queue(Op::nikonGetLiveViewImg, {R::reply(0x2019)});
  clock->clearSleeps();
  const double t0 = clock->now();
  LiveViewPump busyPump(busy, clock, nullptr, config, "Z 8");
  EXPECT_THROW(busyPump.run([](LiveViewFrame) { return true; }), TetherError);
  EXPECT_GT(clock->now() - t0, 6.0);
  // The limit is checked once per request and waits are at most 0.25 s, so the run ends soon after
  // 6 s.
  EXPECT_LT(clock->now() - t0, 6.6);

  ScriptedPTPLink ended;
  ended.queue(Op::getDevicePropValue, {R::reply(0x2005)});
  // Three replies say live view is over, and the frame between them does not give a restart back.
  ended.queue(Op::nikonGetLiveViewImg, {R::reply(0xA00B), frame(), R::reply(0xA004), R::reply(0xA00B)});
  LiveViewPump restarting(ended, clock, log, config, "Z 8");
  try {
    restarting.run([](LiveViewFrame) { return true; });
    ADD_FAILURE();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::liveViewUnavailable(
                     "live view ended on the camera. It may have timed out, or the mode dial or a menu was changed."));
  }
  // The first start and two restarts; the third drop-out fails before a new start.
  EXPECT_EQ(ended.count(Op::nikonStartLiveView), 3u);
  EXPECT_EQ(countLines("camera reports not in live view (0xA00B); restart 1 of 2"), 1u);
  EXPECT_EQ(countLines("camera reports not in live view (0xA004); restart 2 of 2"), 1u);
  // The line is written before the limit is checked, so the refused restart shows up too.
  EXPECT_EQ(countLines("camera reports not in live view (0xA00B); restart 3 of 2"), 1u);
}

TEST_F(PumpTest, PacingFollowsTheRateAndTheConsumer) {
  // A camera that answers frame requests in 10 ms.
  ScriptedPTPLink camera([this](const ScriptedPTPLink::Call& c) {
    if (c.code == Op::getDevicePropValue) return R::reply(0x2005);
    if (c.code == Op::nikonGetLiveViewImg) {
      clock->advance(0.01);
      return frame();
    }
    return R::reply(0x2001);
  });
  clock->clearSleeps();
  std::size_t n = 0;
  LiveViewPump pump(camera, clock, nullptr, config, "Z 8");
  pump.run([&](LiveViewFrame) {
    if (++n == 12) throw Cancelled();
    return false;  // a consumer that never takes frames
  });
  const auto sleeps = clock->sleeps();
  // The twelfth frame throws out of emit, before its drop is counted and before its wait.
  ASSERT_EQ(sleeps.size(), 11u);
  EXPECT_NEAR(sleeps[0], 1.0 / 30 - 0.01 + 0.03, 1e-9);
  EXPECT_NEAR(sleeps[1], 1.0 / 30 - 0.01 + 0.06, 1e-9);
  EXPECT_NEAR(sleeps[10], 1.0 / 30 - 0.01 + 0.25, 1e-9);
  EXPECT_EQ(pump.dropped(), 11);
}

TEST_F(PumpTest, EndLiveViewBusyIsGivenUpAfterFiveTries) {
  link.queue(Op::nikonEndLiveView, {R::reply(0x2019)});
  clock->clearSleeps();
  link.queue(Op::nikonGetLiveViewImg, {frame()});
  LiveViewPump pump(link, clock, log, config, "Z 8");
  pump.run([](LiveViewFrame) -> bool { throw Cancelled(); });
  auto sleeps = clock->sleeps();
  // The fifth busy reply is waited out as well before giving up, so five tries give five sleeps.
  ASSERT_EQ(sleeps.size(), 5u);
  const double expected[] = {0.02, 0.09, 0.18, 0.31, 0.45};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(sleeps[i], expected[i], 1e-12);
  EXPECT_EQ(link.count(Op::nikonEndLiveView), 5u);
  EXPECT_EQ(countLines("EndLiveView was not confirmed; the camera may still be in live view (turn it off on the body)"), 1u);
}

TEST_F(PumpTest, ALinkFailureEndsTheRunButNotLiveView) {
  int frameRequests = 0;
  ScriptedPTPLink failing([&](const ScriptedPTPLink::Call& c) -> PTPReply {
    if (c.code == Op::getDevicePropValue) return R::reply(0x2005);
    // The count rises only for frame requests, because the code is compared first; the second one
    // fails and other calls go on to the lines below.
    if (c.code == Op::nikonGetLiveViewImg && ++frameRequests == 2) throw TetherError::networkTimeout("running operation 0x9203");
    if (c.code == Op::nikonGetLiveViewImg) return frame();
    return R::reply(0x2001);
  });
  LiveViewPump pump(failing, clock, log, config, "Z 8");
  try {
    pump.run([](LiveViewFrame) { return true; });
    ADD_FAILURE();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::networkTimeout("running operation 0x9203"));
  }
  // The link still takes commands after the timeout, and the end phase sends its one EndLiveView
  // before the error comes out of run.
  EXPECT_EQ(failing.count(Op::nikonEndLiveView), 1u);
  EXPECT_EQ(countLines("GetLiveViewImg 0x9203 failed: networkTimeout(\"running operation 0x9203\")"), 1u);
}

}  // namespace
}  // namespace zelto
