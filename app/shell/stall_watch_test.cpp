#include "app/shell/stall_watch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <thread>

namespace zelto {
namespace {

// A timer that blocks the GUI thread for 60 ms is one stall; the idle waits
// around it (20 ms before, 70 ms after) are not. The real event loop drives it.
TEST(StallWatch, BlockedEventLoopIsRecordedAsAStall) {
  PerfRecorder recorder;
  StallWatch watch(recorder);
  ASSERT_TRUE(watch.isConnected());
  QTimer::singleShot(20, [] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); });
  QTimer::singleShot(150, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
  PerfSnapshot snap = recorder.snapshot(false);
  auto stall = std::find_if(snap.metrics.begin(), snap.metrics.end(),
                            [](const MetricSummary& m) { return m.name == "main.stall"; });
  ASSERT_NE(stall, snap.metrics.end());
  EXPECT_EQ(stall->count, 1);
  EXPECT_GE(stall->max, 55.0);
  EXPECT_EQ(stall->overBudget, 1);
}

}  // namespace
}  // namespace zelto
