#include "tether/liveview/live_view_supervisor.h"

#include <gtest/gtest.h>

#include "tether/liveview/test_support/live_view_objects.h"
#include "tether/ptp/ptp.h"
#include "tether/ptp/test_support/scripted_ptp_link.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

using R = ScriptedPTPLink;
namespace Op = PTP::Op;

/// A camera for one pump that writes what it is asked, in order, into a shared journal.
struct JournalCamera {
  JournalCamera(std::string name, std::shared_ptr<std::vector<std::string>> journal, std::shared_ptr<std::mutex> m)
      : link([name, journal, m](const ScriptedPTPLink::Call& c) {
          {
            std::lock_guard lock(*m);
            journal->push_back(name + " " + hex4(c.code));
          }
          if (c.code == Op::getDevicePropValue) return R::reply(0x2005);
          if (c.code == Op::nikonGetLiveViewImg) return R::reply(0x2001, liveViewObject(64, 0));
          return R::reply(0x2001);
        }) {}
  ScriptedPTPLink link;
};

struct SupervisorTest : testing::Test {
  TempDir dir;
  std::shared_ptr<TetherLog> log = std::make_shared<TetherLog>(dir.path() / "tether.log", 10'000'000);
  std::shared_ptr<ManualTetherClock> clock = std::make_shared<ManualTetherClock>();
  std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  JournalCamera a{"A", journal, mutex};
  JournalCamera b{"B", journal, mutex};
  std::shared_ptr<LiveViewSupervisor> supervisor = LiveViewSupervisor::make();

  LiveViewSupervisor::PumpFactory pumpOn(ScriptedPTPLink& link) {
    return [this, &link] { return std::make_unique<LiveViewPump>(link, clock, log, LiveViewConfig{}, "Z 8"); };
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(*mutex);
    return *journal;
  }
  /// Lets the pump fetch one more frame (it sleeps between frames).
  void step() {
    ASSERT_TRUE(clock->waitForSleepers(1, testing_support::kWaitLimitSeconds));
    clock->advance(0.5);  // longer than any frame delay, drop penalty included
  }
};

TEST_F(SupervisorTest, ASecondRunWaitsForTheFirstToEndLiveView) {
  auto first = supervisor->frames("cam", pumpOn(a.link));
  EXPECT_EQ(first.next()->sequence, 1);
  ASSERT_TRUE(clock->waitForSleepers(1, testing_support::kWaitLimitSeconds));
  auto second = supervisor->frames("cam", pumpOn(b.link));
  EXPECT_FALSE(first.next());  // ends without error
  EXPECT_TRUE(supervisor->isRunning("cam"));
  EXPECT_EQ(second.next()->sequence, 1);
  const auto e = entries();
  const auto end = std::find(e.begin(), e.end(), "A 0x9202");
  const auto start = std::find_if(e.begin(), e.end(), [](const std::string& s) { return s[0] == 'B'; });
  ASSERT_NE(end, e.end());
  EXPECT_LT(end, start);
  supervisor->stop("cam");
  EXPECT_FALSE(supervisor->isRunning("cam"));
  EXPECT_EQ(b.link.count(Op::nikonEndLiveView), 1u);
  supervisor->stop("cam");  // twice is harmless
}

TEST_F(SupervisorTest, CamerasRunIndependentlyAndAConsumerLeavingCancels) {
  auto one = supervisor->frames("one", pumpOn(a.link));
  {
    auto two = supervisor->frames("two", pumpOn(b.link));
    EXPECT_TRUE(two.next());
    EXPECT_TRUE(one.next());
  }  // the consumer of "two" goes away
  testing_support::pollUntil([&] { return !supervisor->isRunning("two"); });
  EXPECT_FALSE(supervisor->isRunning("two"));
  EXPECT_EQ(b.link.count(Op::nikonEndLiveView), 1u);
  EXPECT_TRUE(supervisor->isRunning("one"));
  EXPECT_EQ(a.link.count(Op::nikonEndLiveView), 0u);
  supervisor->stop("one");
  EXPECT_EQ(a.link.count(Op::nikonEndLiveView), 1u);
  EXPECT_FALSE(one.next());
}

TEST_F(SupervisorTest, ASlowConsumerSeesTheNewestFrameAndThePumpCountsDrops) {
  auto frames = supervisor->frames("cam", pumpOn(a.link));
  for (int i = 0; i < 4; ++i) step();  // frames 1 to 5 arrive; nobody reads
  ASSERT_TRUE(clock->waitForSleepers(1, testing_support::kWaitLimitSeconds));
  EXPECT_EQ(frames.next()->sequence, 5);
  supervisor->stop("cam");
  log->flush();
  bool found = false;
  for (const auto& l : log->recentLines(100)) found = found || l.find("stopped after 5 frames, 4 dropped") != std::string::npos;
  EXPECT_TRUE(found);
}

TEST_F(SupervisorTest, APumpFailureEndsTheStreamWithItsError) {
  ScriptedPTPLink refusing;
  refusing.queue(Op::getDevicePropValue, {R::reply(0x2005)});
  refusing.queue(Op::nikonStartLiveView, {R::reply(0x2005)});
  auto frames = supervisor->frames("cam", pumpOn(refusing));
  EXPECT_THROW(frames.next(), TetherError);
  testing_support::pollUntil([&] { return !supervisor->isRunning("cam"); });
  EXPECT_FALSE(supervisor->isRunning("cam"));
}

}  // namespace
}  // namespace zelto
