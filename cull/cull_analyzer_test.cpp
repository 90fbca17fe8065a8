#include "cull/cull_analyzer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "cull/cull_test_support.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using testing_support::texture;

// The landmark model takes seconds to read; these tests run without it,
// which is also the analyzer's path when the model is missing: no faces.
const FaceLandmarkDetector& noModel() {
  static const FaceLandmarkDetector detector("/nonexistent/shape_predictor.dat");
  return detector;
}

FaceAnalyzer withoutModel() {
  FaceAnalyzer faces;
  faces.detector = &noModel();
  return faces;
}

CullAnalyzer makeAnalyzer(std::optional<std::filesystem::path> folder, std::int64_t slots) {
  return CullAnalyzer(std::move(folder), slots, {}, {}, withoutModel());
}

struct Recorder {
  std::mutex mutex;
  std::vector<CullProgress> events;
  CullAnalyzer::ProgressHandler handler() {
    return [this](const CullProgress& p) {
      std::lock_guard lock(mutex);
      events.push_back(p);
    };
  }
};

// Counts image operations in flight and the order in which they started.
struct ImageGate {
  std::mutex mutex;
  std::condition_variable changed;
  int inFlight = 0, maxInFlight = 0, started = 0;
  bool open = true;
  int passes = 0;  // while closed: how many fetches may still go through
  std::vector<std::int64_t> order;
  ImageRef picture = texture(96, 64, 1);

  std::function<ImageRef()> fetch(std::int64_t id) {
    return [this, id] {
      std::unique_lock lock(mutex);
      ++started;
      order.push_back(id);
      maxInFlight = std::max(maxInFlight, ++inFlight);
      changed.notify_all();
      changed.wait(lock, [&] { return open || passes > 0; });
      if (!open) --passes;
      --inFlight;
      return picture;
    };
  }
  void waitForStarted(int n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return started >= n; });
  }
  void letOneThrough() {
    std::lock_guard lock(mutex);
    ++passes;
    changed.notify_all();
  }
  void setOpen(bool value) {
    std::lock_guard lock(mutex);
    open = value;
    changed.notify_all();
  }
};

std::vector<AnalysisJob> jobs(ImageGate& gate, int count, std::optional<SourceStamp> stamp = SourceStamp{1, 1}) {
  std::vector<AnalysisJob> out;
  for (int i = 1; i <= count; ++i) out.push_back({ImageID{i}, stamp, gate.fetch(i)});
  return out;
}

TEST(CullAnalyzer, EmptyBatchEndsAtOnceWithoutEvents) {
  CullAnalyzer analyzer = makeAnalyzer(std::nullopt, 2);
  Recorder r;
  bool finished = false;
  auto batch = analyzer.analyzeBatch({}, r.handler(), [&] { finished = true; });
  batch->wait();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(r.events.empty());
}

TEST(CullAnalyzer, BoundsConcurrencyServesInArrivalOrderAndCachesResults) {
  TempDir temp;
  ImageGate gate;
  CullAnalyzer analyzer = makeAnalyzer(temp.path(), 2);
  Recorder r;
  gate.setOpen(false);
  auto batch = analyzer.analyzeBatch(jobs(gate, 10), r.handler());
  // The two workers take the first two jobs, in whichever order they reach
  // them; both wait in the gate, so no third can have started.
  gate.waitForStarted(2);
  {
    std::lock_guard lock(gate.mutex);
    auto first = gate.order;
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::int64_t>{1, 2}));
  }
  // One fetch through at a time: one worker is free, and it takes the job
  // that arrived next.
  for (int next = 3; next <= 10; ++next) {
    gate.letOneThrough();
    gate.waitForStarted(next);
    std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.order.back(), next);
  }
  gate.setOpen(true);
  batch->wait();
  EXPECT_LE(gate.maxInFlight, 2);
  auto served = gate.order;
  std::sort(served.begin(), served.end());
  EXPECT_EQ(served, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10})) << "each job is served once";
  ASSERT_EQ(r.events.size(), 10u);
  for (std::size_t i = 0; i < r.events.size(); ++i) {
    EXPECT_EQ(r.events[i].completed, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(r.events[i].total, 10);
    EXPECT_TRUE(r.events[i].analysis);
    EXPECT_FALSE(r.events[i].fromCache);
  }
  EXPECT_GT(r.events[0].analysis->sharpness.score, 0.0f);
  EXPECT_TRUE(r.events[0].analysis->featurePrint);
  EXPECT_TRUE(r.events[0].analysis->faces.faces.empty()) << "no landmark model: no faces";

  // Again: every photo from the store, no image fetched.
  ImageGate unused;
  Recorder again;
  analyzer.analyzeBatch(jobs(unused, 10), again.handler())->wait();
  EXPECT_EQ(unused.started, 0);
  ASSERT_EQ(again.events.size(), 10u);
  for (const CullProgress& p : again.events) EXPECT_TRUE(p.fromCache && p.analysis);
  EXPECT_EQ(again.events.back().completed, 10);

  // A changed file is analysed again and its entry replaced; no stamp, no cache.
  ImageGate changed;
  Recorder third;
  std::vector<AnalysisJob> mixed = {{ImageID{1}, SourceStamp{2, 1}, changed.fetch(1)},
                                    {ImageID{2}, std::nullopt, changed.fetch(2)}};
  analyzer.analyzeBatch(mixed, third.handler())->wait();
  EXPECT_EQ(changed.started, 2);
  EXPECT_TRUE(analyzer.cachedAnalysis(ImageID{1}, {2, 1}));
  EXPECT_FALSE(analyzer.cachedAnalysis(ImageID{1}, {1, 1}));
}

TEST(CullAnalyzer, CancelledWaitersGiveTheirSlotBackWithoutFetching) {
  ImageGate gate;
  gate.setOpen(false);
  CullAnalyzer analyzer = makeAnalyzer(std::nullopt, 2);
  Recorder r;
  auto batch = analyzer.analyzeBatch(jobs(gate, 10), r.handler());
  gate.waitForStarted(2);
  batch->cancel();
  gate.setOpen(true);
  batch->wait();
  EXPECT_EQ(gate.started, 2);
  ASSERT_EQ(r.events.size(), 10u);
  for (const CullProgress& p : r.events) EXPECT_FALSE(p.analysis) << p.imageID.rawValue;
}

TEST(CullAnalyzer, DestroyedBatchDeliversNothingMore) {
  ImageGate gate;
  gate.setOpen(false);
  Recorder r;
  bool finished = false;
  {
    CullAnalyzer analyzer = makeAnalyzer(std::nullopt, 1);
    auto batch = analyzer.analyzeBatch(jobs(gate, 3), r.handler(), [&] { finished = true; });
    gate.waitForStarted(1);
    batch.reset();
    gate.setOpen(true);
  }  // the analyzer's destructor waits for the running job
  EXPECT_TRUE(r.events.empty());
  EXPECT_FALSE(finished);
  EXPECT_EQ(gate.started, 1);
}

TEST(CullAnalyzer, LeftToTheProcessEndItEndsWithoutWaitingForARunningJob) {
  // Both live for the process: the job left behind uses them after the test.
  static auto* gate = new ImageGate;
  static auto* recorder = new Recorder;
  gate->setOpen(false);
  // Opens the gate should the analyzer wait for its job, so that the test fails instead of hanging.
  std::thread watchdog([] {
    std::unique_lock lock(gate->mutex);
    gate->changed.wait_for(lock, std::chrono::seconds(60), [] { return gate->open; });
    gate->open = true;
    gate->changed.notify_all();
  });
  {
    CullAnalyzer analyzer = makeAnalyzer(std::nullopt, 1);
    analyzer.leaveRunningJobsAtEnd();
    auto batch = analyzer.analyzeBatch(jobs(*gate, 2), recorder->handler());
    gate->waitForStarted(1);
  }
  int stillFetching = 0;
  {
    std::lock_guard lock(gate->mutex);
    stillFetching = gate->inFlight;
  }
  gate->setOpen(true);
  watchdog.join();
  EXPECT_EQ(stillFetching, 1) << "the analyzer waited for the job under way";
  EXPECT_EQ(gate->started, 1) << "the job queued behind it never starts";
}

TEST(CullAnalyzer, MissingImagesMinimumConcurrencyAndSinglePhotos) {
  TempDir temp;
  CullAnalyzer analyzer = makeAnalyzer(temp.path(), 0);
  EXPECT_EQ(analyzer.maxConcurrent(), 1);
  Recorder r;
  analyzer.analyzeBatch({{ImageID{7}, SourceStamp{1, 1}, [] { return ImageRef(); }}}, r.handler())->wait();
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_FALSE(r.events[0].analysis);
  EXPECT_FALSE(r.events[0].fromCache);
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "7.json"));

  const auto tiny = analyzer.analyze(ImageID{8}, testing_support::solid(2, 2, 10, 20, 30), SourceStamp{1, 1});
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->sharpness.score, 0);
  EXPECT_EQ(analyzer.cachedAnalysis(ImageID{8}, {1, 1}), tiny);
  CancellationSource cancel;
  cancel.cancel();
  EXPECT_FALSE(analyzer.analyze(ImageID{9}, texture(64, 64, 2), std::nullopt, cancel.token()));
  EXPECT_FALSE(CullAnalyzer(std::nullopt, 1).cachedAnalysis(ImageID{8}, {1, 1}));
}

}  // namespace
}  // namespace zelto
