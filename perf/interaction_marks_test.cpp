/*
 * Drives the marks by hand with a fake clock and a list in place of the main loop. A test begins
 * and completes a gesture, advances the clock, runs the posted blocks with `finishTurn` and reads
 * the samples back from the shared `PerfRecorder`, which is reset before each test because it
 * outlives the fixture.
 */
#include "perf/interaction_marks.h"

#include <gtest/gtest.h>

#include <vector>

#include "perf/perf.h"
#include "platform/dispatch/test_support/fake_clock.h"

namespace zelto {
namespace {

constexpr std::int64_t ms = 1'000'000;

// Stands in for the main loop: posted blocks run when the test says the
// current turn is over.
class InteractionMarksTest : public testing::Test {
 protected:
  void SetUp() override { PerfRecorder::shared().reset(); }
  void finishTurn() {
    // The blocks are moved out before they run, so one posted meanwhile waits for the next call
    // and the loop never walks a vector that is growing.
    auto blocks = std::move(posted);
    posted.clear();
    for (auto& b : blocks) b();
  }
  static PerfSnapshot window() { return PerfRecorder::shared().snapshot(false); }

  FakeClock clock{5'000'000'000};
  std::vector<std::function<void()>> posted;
  // Declared last because it keeps a reference to `clock` and posts into `posted`; both have to
  // exist before it.
  InteractionMarks marks{[this](std::function<void()> f) { posted.push_back(std::move(f)); }, &clock};
};

TEST_F(InteractionMarksTest, NamesTagsAndBudgets) {
  struct Case {
    InteractionMarks::Kind kind;
    bool shownAtOnce;
    std::int64_t latency;
    const char* name;
    std::optional<std::string> tag;
    std::int64_t overBudget;
  };
  const Case cases[] = {
      {InteractionMarks::Kind::open, true, 40 * ms, "grid.loupe-open", std::nullopt, 0},
      {InteractionMarks::Kind::step, true, 35 * ms, "loupe.step", std::nullopt, 1},
      {InteractionMarks::Kind::open, false, 100 * ms, "loupe.first-pixels", "open", 0},
      {InteractionMarks::Kind::step, false, 200 * ms, "loupe.first-pixels", "step", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PerfRecorder::shared().reset();
    marks.begin(c.kind);
    // Half of the latency passes before `complete` and half after it. The 40 ms case must read 40,
    // not 20, which shows that the clock is read in the posted block.
    clock.advance(c.latency / 2);
    marks.complete(c.shownAtOnce);
    EXPECT_FALSE(marks.pending());
    EXPECT_TRUE(window().isEmpty());  // recorded only on the next turn
    clock.advance(c.latency / 2);  // the rest of the turn counts
    finishTurn();
    PerfSnapshot s = window();
    ASSERT_EQ(s.metrics.size(), 1u);
    EXPECT_EQ(s.metrics[0].name, c.name);
    EXPECT_EQ(s.metrics[0].tag, c.tag);
    EXPECT_NEAR(s.metrics[0].max, static_cast<double>(c.latency) / 1e6, 1e-9);
    EXPECT_EQ(s.metrics[0].overBudget, c.overBudget);
  }
}

TEST_F(InteractionMarksTest, OnlyTheFirstCompletionOfTheLatestGestureCounts) {
  marks.complete(true);  // nothing pending
  EXPECT_TRUE(posted.empty());

  marks.begin(InteractionMarks::Kind::open);
  clock.advance(100 * ms);
  marks.begin(InteractionMarks::Kind::step);
  clock.advance(20 * ms);
  marks.complete(true);
  // The first `complete` took the mark, so this one posts nothing. The sample is 20 ms, from the
  // step alone; the 100 ms before it belong to the replaced mark.
  marks.complete(false);
  finishTurn();
  PerfSnapshot s = window();
  ASSERT_EQ(s.metrics.size(), 1u);
  EXPECT_EQ(s.metrics[0].name, "loupe.step");
  EXPECT_NEAR(s.metrics[0].max, 20, 1e-9);
}

TEST_F(InteractionMarksTest, StaleMarksAreDropped) {
  marks.begin(InteractionMarks::Kind::open);
  clock.advance(6000 * ms);
  marks.complete(true);
  finishTurn();
  EXPECT_TRUE(window().isEmpty());
  EXPECT_FALSE(marks.pending());

  marks.begin(InteractionMarks::Kind::open);
  clock.advance(5000 * ms);  // exactly 5 s is dropped too
  marks.complete(true);
  finishTurn();
  EXPECT_TRUE(window().isEmpty());
}

}  // namespace
}  // namespace zelto
