/*
 * Tests the export queue, the job pipeline, the CPU renderer and the decode gate. The queue tests
 * replace rendering with a stub that holds each job until the test releases it by file name, so a
 * test can look at the queue while known jobs are in progress. A collector records the events from
 * the delivery thread, and the tests wait for an expected event or state before they compare.
 * Where nothing is supposed to happen, they wait a quiet period and then check that nothing
 * changed.
 */
#include "export/export_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <set>
#include <thread>

#include "export/export_metrics.h"
#include "export/export_pipeline.h"
#include "perf/perf_recorder.h"
#include "platform/core/uuid.h"
#include "raw/libraw_decoder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A renderer whose renders wait until the test lets them go, by the
// source file's stem; a released name may also be told to fail.
class HeldRenderer final : public ExportRenderer {
 public:
  // Names stay released, so a test may release a file before its render begins, as the pause test
  // does with "d".
  void release(const std::string& name) {
    std::lock_guard g(m_);
    released_.insert(name);
    cv_.notify_all();
  }
  void releaseAll() {
    std::lock_guard g(m_);
    all_ = true;
    cv_.notify_all();
  }
  // Marks the name only; the render still waits for its release and then throws.
  void failWith(std::string name) { std::lock_guard g(m_); failing_.insert(std::move(name)); }
  /// Waits until `n` renders have begun.
  bool awaitEntered(int n) {
    std::unique_lock g(m_);
    // Returns false at the time limit, so a job that never starts fails the test instead of
    // hanging it. `entered_` counts all renders so far, not those in progress.
    return cv_.wait_for(g, testing_support::kWaitLimit, [&] { return entered_ >= n; });
  }
  ExportBitDepth lastDepth() { std::lock_guard g(m_); return lastDepth_; }

  using ExportRenderer::render;
  ExportBitmap render(const ExportJob::Source& source, const EditRecipe&, std::optional<std::int64_t>,
                      ExportBitDepth depth, const std::optional<Watermark>&, std::stop_token stop) override {
    const std::string name = source.url.stem().string();
    std::unique_lock g(m_);
    ++entered_;
    lastDepth_ = depth;
    cv_.notify_all();
    std::stop_callback wake(stop, [&] { std::lock_guard w(m_); cv_.notify_all(); });
    // Waiting on the stop token as well lets the queue's destructor end held renders when a test
    // returns early on a failed assertion.
    cv_.wait(g, [&] { return all_ || released_.count(name) || stop.stop_requested(); });
    if (stop.stop_requested()) throw ExportError::cancelled();
    if (failing_.count(name)) throw std::runtime_error("stub failure of " + name);
    return ExportBitmap(2, 2, depth == ExportBitDepth::sixteen ? 16 : 8, ExportColorSpace::sRGB,
                        [](auto, auto) { return 0x808080u; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::set<std::string> released_, failing_;
  bool all_ = false;
  int entered_ = 0;
  ExportBitDepth lastDepth_ = ExportBitDepth::eight;
};

// Takes the first built-in preset and replaces its settings and naming whole, so the tests choose
// only the collision policy and the folder template.
ExportPreset pngPreset(CollisionPolicy collision = CollisionPolicy::rename, std::string folder = "") {
  ExportPreset p = ExportPreset::builtIns()[0];
  p.settings = ExportSettings::make(ExportFormat::png(ExportBitDepth::eight), {}, ExportColorSpace::sRGB,
                                    OutputSharpening::none, {MetadataPolicy::Mode::stripAll, {}, {}, {}}, {});
  p.naming = ExportNaming{FilenameTemplate::originalName(), FolderTemplate::parse(folder), collision};
  return p;
}

ExportJob job(const fs::path& root, const std::string& name, ExportPreset preset = pngPreset()) {
  static std::int64_t sequence = 0;
  // Braced initialisation runs from left to right, so the image id and the trailing `sequence` get
  // the same new number. The source file is never created, since the stub reads only its stem.
  return ExportJob{newUUIDString(), {ImageID{++sequence}, root / "src" / (name + ".cr2"), {}}, EditRecipe{},
                   std::move(preset), root / "out", sequence};
}

// Collects a subscription's events for inspection.
class Events {
 public:
  // The handler runs on the delivery thread and may be called before this constructor returns.
  explicit Events(ExportQueue& q) : sub_(q.events([this](const ExportEvent& e) {
    std::lock_guard g(m_);
    events_.push_back(e);
    cv_.notify_all();
  })) {}
  bool awaitCount(std::size_t n) {
    std::unique_lock g(m_);
    return cv_.wait_for(g, testing_support::kWaitLimit, [&] { return events_.size() >= n; });
  }
  std::vector<ExportEvent> all() { std::lock_guard g(m_); return events_; }
  /// Waits until a job event reads `entry` ("name:state") in the trace.
  bool awaitEntry(const std::map<std::string, std::string>& names, const std::string& entry) {
    return testing_support::pollUntil([&] {
      const auto t = jobTrace(names);
      return std::find(t.begin(), t.end(), entry) != t.end();
    });
  }
  /// The job events only, as "name:state" texts, names from the id map.
  std::vector<std::string> jobTrace(const std::map<std::string, std::string>& names) {
    // Aggregates are left out, so neighbours in the trace are neighbouring job events. An id
    // missing from `names` makes `at` throw.
    std::vector<std::string> out;
    for (const auto& e : all()) {
      if (const auto* u = std::get_if<ExportJobUpdate>(&e)) out.push_back(names.at(u->jobID) + ":" + text(u->state));
    }
    return out;
  }
  static std::string text(const ExportJobState& s) {
    switch (s.kind) {
      case ExportJobState::Kind::queued: return "queued";
      // `to_string` writes six decimals, so the first four characters of 0.050000 give "0.05".
      case ExportJobState::Kind::running: return std::string(toString(s.stage)) + " " + std::to_string(s.fraction).substr(0, 4);
      case ExportJobState::Kind::completed: return "completed";
      case ExportJobState::Kind::skipped: return "skipped";
      case ExportJobState::Kind::failed: return "failed";
      case ExportJobState::Kind::cancelled: return "cancelled";
    }
    return "?";
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<ExportEvent> events_;
  // Declared last so that it is built after the members its handler uses and destroyed before
  // them; its destructor joins the delivery thread.
  ExportQueue::Subscription sub_;
};

TEST(ExportQueue, FiveJobsAtLimitTwo) {
  TempDir tmp;
  auto renderer = std::make_shared<HeldRenderer>();
  ExportQueue queue(renderer, 2);
  Events events(queue);
  std::vector<ExportJob> jobs;
  std::map<std::string, std::string> names;
  for (const char* n : {"a", "b", "c", "d", "e"}) {
    jobs.push_back(job(tmp.path(), n));
    names[jobs.back().id] = n;
  }
  EXPECT_EQ(queue.enqueue(jobs).size(), 5u);
  ASSERT_TRUE(renderer->awaitEntered(2));
  // 1 opening aggregate, 5 queued events with their aggregate, then for each of a and b the start
  // and the 0.10 report, each followed by an aggregate: 1 + 6 + 4 + 4 = 15.
  ASSERT_TRUE(events.awaitCount(15));
  const auto first = events.all();
  EXPECT_EQ(std::get<ExportProgress>(first[0]).total, 0);  // the subscriber's opening totals
  // Index 0 is the opening aggregate and 1 to 5 are the queued events, so 6 is the aggregate that
  // closes the enqueue.
  EXPECT_EQ(std::get<ExportProgress>(first[6]).queued, 5);
  const auto trace = events.jobTrace(names);
  const std::vector<std::string> opening = {"a:queued", "b:queued", "c:queued", "d:queued", "e:queued",
                                            "a:rendering 0.05", "b:rendering 0.05"};
  EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + 7), opening);
  EXPECT_EQ(queue.state(jobs[2].id), ExportJobState::queued());

  renderer->release("a");
  // The third entry can only be c, since b still holds the other slot.
  ASSERT_TRUE(renderer->awaitEntered(3));
  ASSERT_TRUE(events.awaitEntry(names, "c:rendering 0.10"));
  auto t = events.jobTrace(names);
  auto at = [&](const std::string& s) { return std::find(t.begin(), t.end(), s) - t.begin(); };
  EXPECT_LT(at("a:rendering 0.10"), at("a:encoding 0.60"));
  // The queue announces a's end and c's start under one hold of its lock, and b is held and
  // silent, so no job event can come between them.
  EXPECT_EQ(at("a:completed") + 1, at("c:rendering 0.05"));  // c starts right after a's final events

  renderer->releaseAll();
  queue.waitUntilIdle();
  // `waitUntilIdle` follows the queue's state, not the delivery, so the last events may still be
  // on their way.
  ASSERT_TRUE(events.awaitEntry(names, "e:completed"));
  const auto p = queue.progress();
  EXPECT_EQ(p.completed, 5);
  EXPECT_EQ(p.fractionCompleted, 1.0);
  EXPECT_TRUE(fs::exists(tmp.path() / "out" / "e.png"));
  // a job shows queued, running 0.05, 0.1, 0.6 and its final state
  t = events.jobTrace(names);
  std::vector<std::string> forE;
  for (const auto& s : t) if (s[0] == 'e') forE.push_back(s);
  EXPECT_EQ(forE, (std::vector<std::string>{"e:queued", "e:rendering 0.05", "e:rendering 0.10", "e:encoding 0.60",
                                            "e:completed"}));

  // A new batch counts only its own jobs.
  EXPECT_EQ(queue.progress().total, 5);
  queue.enqueue(std::vector<ExportJob>{});  // into an idle batch: a new, empty one
  EXPECT_EQ(queue.progress(), (ExportProgress{0, 0, 0, 0, 0, 0, 0, false, 1.0}));
  // The renderer still releases everything, so f runs straight through and the new batch counts it
  // alone.
  queue.enqueue(job(tmp.path(), "f"));
  queue.waitUntilIdle();
  EXPECT_EQ(queue.progress().total, 1);
}

// Keeps polling while the id is unknown, and returns what `pollUntil` returns.
bool awaitKind(const ExportQueue& q, const std::string& id, ExportJobState::Kind kind) {
  return testing_support::pollUntil([&] { return q.state(id) && q.state(id)->kind == kind; });
}

TEST(ExportQueue, PauseResumeCancelAndIdle) {
  TempDir tmp;
  auto renderer = std::make_shared<HeldRenderer>();
  ExportQueue queue(renderer, 0);  // counts as 1
  EXPECT_EQ(queue.maxConcurrency(), 1);
  queue.waitUntilIdle();  // idle: returns at once

  const auto a = job(tmp.path(), "a"), b = job(tmp.path(), "b"), c = job(tmp.path(), "c"), d = job(tmp.path(), "d");
  queue.enqueue({a, b, c, d});
  ASSERT_TRUE(renderer->awaitEntered(1));
  queue.pause();
  EXPECT_TRUE(queue.progress().isPaused);
  renderer->release("a");
  std::atomic<bool> idle = false;
  std::thread waiter([&] { queue.waitUntilIdle(); idle = true; });
  ASSERT_TRUE(awaitKind(queue, a.id, ExportJobState::Kind::completed));
  // That nothing starts cannot be waited for, so a wrongly started b gets this long to show
  // itself.
  std::this_thread::sleep_for(testing_support::kQuietPeriod);
  EXPECT_EQ(queue.state(b.id), ExportJobState::queued());  // paused: nothing starts
  // b, c and d are still queued, which keeps the waiter blocked although nothing is running.
  EXPECT_FALSE(idle);

  // b leaves the pending line at once, even while paused, so the resume below starts c.
  queue.cancel(b.id);
  EXPECT_EQ(queue.state(b.id), ExportJobState::cancelled());
  queue.cancel("no such job");
  queue.cancel(a.id);  // finished: nothing
  EXPECT_EQ(queue.state(a.id)->kind, ExportJobState::Kind::completed);

  queue.resume();
  // Entries add up over the test: a was the first and c is the second, because b never reached the
  // renderer.
  ASSERT_TRUE(renderer->awaitEntered(2));  // c runs now
  queue.cancel(c.id);                      // running: cancelled through its stop token
  renderer->release("d");                  // d starts once c has ended
  // The waiter can return only after c has ended as cancelled and d has run in the slot that c
  // freed.
  waiter.join();
  EXPECT_TRUE(idle);
  EXPECT_EQ(queue.state(c.id), ExportJobState::cancelled());
  EXPECT_EQ(queue.state(d.id)->kind, ExportJobState::Kind::completed);

  queue.removeFinished();
  EXPECT_EQ(queue.state(a.id), std::nullopt);
  EXPECT_EQ(queue.progress().total, 0);
}

TEST(ExportQueue, CancelAllAndFailures) {
  TempDir tmp;
  auto renderer = std::make_shared<HeldRenderer>();
  ExportQueue queue(renderer, 1);
  const auto a = job(tmp.path(), "a"), b = job(tmp.path(), "b"), c = job(tmp.path(), "c"), d = job(tmp.path(), "d");
  queue.enqueue({a, b, c, d});
  ASSERT_TRUE(renderer->awaitEntered(1));
  // Subscribed once a is already rendering, so the opening aggregate is followed directly by the
  // cancellations.
  Events events(queue);
  queue.cancelAll();
  queue.waitUntilIdle();
  for (const auto& j : {a, b, c, d}) EXPECT_EQ(queue.state(j.id), ExportJobState::cancelled());
  // The opening aggregate, a job event and an aggregate for each of b, c and d, then the same pair
  // for a: 1 + 6 + 2 = 9.
  ASSERT_TRUE(events.awaitCount(1 + 3 * 2 + 2));  // and the running job's own end
  const auto all = events.all();
  EXPECT_EQ(std::get<ExportJobUpdate>(all[1]).state, ExportJobState::cancelled());
  EXPECT_EQ(std::get<ExportProgress>(all[2]).cancelled, 1);
  EXPECT_FALSE(fs::exists(tmp.path() / "out"));

  renderer->failWith("e");
  renderer->releaseAll();
  const auto e = job(tmp.path(), "e");
  queue.enqueue(e);
  queue.waitUntilIdle();
  // The text of an ordinary exception from the renderer becomes the message of the job's
  // `renderFailed` error.
  EXPECT_EQ(queue.state(e.id), ExportJobState::failed(ExportError::renderFailed("stub failure of e")));
}

TEST(ExportQueue, FractionAndConcurrency) {
  // 8 CPUs in each range; the trailing newline, as a line from the kernel may carry, is ignored.
  EXPECT_EQ(ExportQueue::countCPUList("0-7,16-23\n"), 16);
  EXPECT_EQ(ExportQueue::countCPUList("3"), 1);
  EXPECT_EQ(ExportQueue::countCPUList("x"), 0);
  EXPECT_GE(ExportQueue::defaultConcurrency(), 1);

  TempDir tmp;
  auto renderer = std::make_shared<HeldRenderer>();
  renderer->failWith("b");
  ExportQueue queue(renderer, 2);
  const auto a = job(tmp.path(), "a"), b = job(tmp.path(), "b"), c = job(tmp.path(), "c"), d = job(tmp.path(), "d");
  queue.enqueue({a, b, c, d});
  ASSERT_TRUE(renderer->awaitEntered(2));
  renderer->release("a");
  renderer->release("b");
  // With a limit of 2, c and d can both have entered only after a and b ended, so the counts read
  // next are settled.
  ASSERT_TRUE(renderer->awaitEntered(4));  // c and d render now; c reports 0.1, not 0.6
  const auto p = queue.progress();  // c and d are held at rendering 0.1
  EXPECT_EQ(p.completed, 1);
  EXPECT_EQ(p.failed, 1);
  // The failed job counts as fully as the completed one: (1 + 1 + 0.1 + 0.1) / 4 = 0.55.
  EXPECT_NEAR(p.fractionCompleted, (1 + 1 + 0.1 + 0.1) / 4, 1e-9);
  renderer->releaseAll();
  queue.waitUntilIdle();

  using S = ExportJobState;
  const auto worked = ExportQueue::totals({S::completed("/a"), S::failed(ExportError::encodeFailed("x")),
                                           S::running(ExportStage::encoding, 0.6), S::queued()}, false);
  // (1 + 1 + 0.6 + 0) / 4 = 0.65: the queued job adds nothing to the sum but still counts in the
  // divisor.
  EXPECT_DOUBLE_EQ(worked.fractionCompleted, 0.65);
  EXPECT_EQ(worked.finished(), 2);
  EXPECT_EQ(ExportQueue::totals({}, true), (ExportProgress{0, 0, 0, 0, 0, 0, 0, true, 1.0}));
}

// The recorder is shared by the whole process and other tests may have added to it, so callers
// compare with an earlier reading.
std::int64_t throughputSamples() {
  std::int64_t n = 0;
  for (const auto& m : PerfRecorder::shared().snapshot(false).metrics) {
    if (m.name == "export.throughput") n += m.count;
  }
  return n;
}

TEST(ExportQueue, ThroughputOfWholeRuns) {
  TempDir tmp;
  auto renderer = std::make_shared<HeldRenderer>();
  renderer->releaseAll();
  ExportQueue queue(renderer, 2);
  auto runOf = [&](int n) {
    std::vector<ExportJob> jobs;
    // The batch size is part of the name, so the two runs write different files.
    for (int i = 0; i < n; ++i) jobs.push_back(job(tmp.path(), "r" + std::to_string(n) + "_" + std::to_string(i)));
    queue.enqueue(jobs);
    queue.waitUntilIdle();
  };
  const auto before = throughputSamples();
  runOf(4);
  std::this_thread::sleep_for(testing_support::kQuietPeriod);
  EXPECT_EQ(throughputSamples(), before);  // 4 written: nothing
  runOf(5);
  // The value may arrive after the queue is idle, so the test polls for a change; the exact check
  // below then also catches a second value.
  testing_support::pollUntil([&] { return throughputSamples() != before; });
  EXPECT_EQ(throughputSamples(), before + 1);  // 5 written: one value

  ExportMetrics::Run run{ExportMetrics::now(), tmp.path(), 9, true};
  ExportMetrics::finish(run);  // interrupted: nothing, and reset
  // A reset run has no start time, which is how the queue knows to open a new one at its next job.
  EXPECT_EQ(run, ExportMetrics::Run{});
  EXPECT_EQ(ExportMetrics::destinationKind(tmp.path() / "a" / ".." / "b"), ExportMetrics::destinationKind(tmp.path() / "b"));
}

TEST(ExportPipeline, NamingContainmentAndEarlySkip) {
  // The check is by whole path components: a trailing slash makes no difference, "photos2" merely
  // begins with the same letters, and ".." is resolved before comparing.
  EXPECT_TRUE(folderInsideRoot("/x/photos", "/x/photos/"));
  EXPECT_TRUE(folderInsideRoot("/x/photos/2024", "/x/photos"));
  EXPECT_FALSE(folderInsideRoot("/x/photos2", "/x/photos"));
  EXPECT_FALSE(folderInsideRoot("/x/photos/../y", "/x/photos"));

  TempDir tmp;
  HeldRenderer renderer;
  renderer.releaseAll();
  auto noReport = [](ExportStage, double) {};
  // Folder template with a camera that tries to climb out.
  auto j = job(tmp.path(), "IMG_1", pngPreset(CollisionPolicy::rename, "{camera}/{date:yyyy}"));
  j.source.info.camera = "../..";
  j.source.info.captureDate = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1};
  const auto s = runJob(j, renderer, noReport, {});
  ASSERT_EQ(s.kind, ExportJobState::Kind::completed) << (s.error ? s.error->what() : "");
  // The camera text "../.." ends up as the single folder "_._": its slash opens no second level
  // and no component is "..", so the file stays below the root.
  EXPECT_EQ(s.url, tmp.path() / "out" / "_._" / "2024" / "IMG_1.png");

  // skip with an existing target: nothing rendered, nothing reported.
  int reports = 0;
  auto skipJob = job(tmp.path(), "IMG_1", pngPreset(CollisionPolicy::skip, "{camera}/{date:yyyy}"));
  skipJob.source.info = j.source.info;
  // Nothing is released on this renderer, so a job that did render would block here instead of
  // passing unnoticed.
  HeldRenderer untouched;
  // The same name, camera and date lead to the file the first job wrote, so this check depends on
  // that job having completed.
  EXPECT_EQ(runJob(skipJob, untouched, [&](ExportStage, double) { ++reports; }, {}), ExportJobState::skipped(s.url));
  EXPECT_EQ(reports, 0);

  // A sixteen-bit TIFF asks for sixteen bits; JPEG for eight.
  auto tiff = job(tmp.path(), "t", pngPreset());
  tiff.preset.settings.format = ExportFormat::tiff(ExportBitDepth::sixteen);
  EXPECT_EQ(runJob(tiff, renderer, noReport, {}).kind, ExportJobState::Kind::completed);
  EXPECT_EQ(renderer.lastDepth(), ExportBitDepth::sixteen);

  // A stop before the render ends the job cancelled with no folder made.
  std::stop_source stop;
  stop.request_stop();
  auto cancelled = job(tmp.path(), "c", pngPreset(CollisionPolicy::rename, "never"));
  EXPECT_EQ(runJob(cancelled, renderer, noReport, stop.get_token()), ExportJobState::cancelled());
  EXPECT_FALSE(fs::exists(tmp.path() / "out" / "never"));
}

// A decoder that hands out a fixed image or fails, for the CPU path.
class FixedDecoder final : public RawDecoder {
 public:
  // With `fail` set, `decode` throws an ordinary `runtime_error`, which lets a test see how the
  // renderer turns it into an `ExportError`.
  explicit FixedDecoder(DecodedImage image, bool fail = false) : image_(std::move(image)), fail_(fail) {}
  RawMetadata metadata(const fs::path&) const override { return {}; }
  EmbeddedPreview embeddedPreview(const fs::path&) const override { return {}; }
  EmbeddedPreview embeddedPreview(const fs::path&, std::int64_t) const override { return {}; }
  DecodedImage decode(const fs::path&) const override {
    if (fail_) throw std::runtime_error("cannot unpack test.cr2");
    return image_;
  }

 private:
  DecodedImage image_;
  bool fail_;
};

TEST(CPUExportRenderer, ToneTable) {
  const auto t8 = CPUExportRenderer::toneTable(0, ExportBitDepth::eight);
  const auto t16 = CPUExportRenderer::toneTable(0, ExportBitDepth::sixteen);
  const auto up = CPUExportRenderer::toneTable(1, ExportBitDepth::eight);
  EXPECT_EQ(t8[0], 0);
  EXPECT_EQ(t8[65535], 255);
  EXPECT_EQ(t16[65535], 65535);
  // The table takes linear 16-bit input to the sRGB curve: 32768 is about 0.5 linear, which
  // encodes to about 0.735, and 0.735 of 255 rounds to 188.
  EXPECT_EQ(t8[32768], 188);
  EXPECT_EQ(t16[32768], 48192);
  // 100 / 65535 is about 0.0015, on the straight part of the sRGB curve: times 12.92 it is 0.0197,
  // which gives 5 in 8 bits and 1292 in 16.
  EXPECT_EQ(t8[100], 5);
  EXPECT_EQ(t16[100], 1292);
  // One stop doubles the linear value: 32768 reaches the top and 40000 passes it, so both give
  // 255, while 16384 becomes 32768 and gives 188 as above.
  EXPECT_EQ(up[32768], 255);
  EXPECT_EQ(up[40000], 255);
  EXPECT_EQ(up[16384], 188);
}

// Only R G B for each pixel is an image: four samples a pixel, or too few,
// would be read as another picture.
TEST(CPUExportRenderer, ABitmapIsMadeOnlyOfRedGreenAndBlueSamples) {
  const auto table = CPUExportRenderer::toneTable(0, ExportBitDepth::eight);
  // A 2 by 2 image needs 12 samples; these two cases supply 4 and 16.
  for (const std::size_t perPixel : {std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(perPixel);
    const DecodedImage image{2, 2, std::vector<std::uint16_t>(2 * 2 * perPixel, 1000)};
    EXPECT_THROW((void)CPUExportRenderer::toBitmap(image, table, ExportBitDepth::eight), ExportError);
  }
  const DecodedImage rgb{2, 2, std::vector<std::uint16_t>(2 * 2 * 3, 1000)};
  EXPECT_NO_THROW((void)CPUExportRenderer::toBitmap(rgb, table, ExportBitDepth::eight));
}

TEST(CPUExportRenderer, RendersThroughTheGate) {
  DecodedImage image{60, 40, std::vector<std::uint16_t>(60 * 40 * 3, 32768)};
  // One gate serves all the renderers in this test, so a permit kept by a failing path would block
  // whatever comes after it.
  DecodeGate gate;
  CPUExportRenderer cpu(std::make_shared<FixedDecoder>(image), gate);
  const ExportJob::Source source{ImageID{1}, "/x.cr2", {}};
  const auto full = cpu.render(source, EditRecipe{}, std::nullopt, {});
  EXPECT_EQ(full.bitsPerComponent(), 8);  // the first overload is always 8 bits
  EXPECT_EQ(full.colorSpace(), ExportColorSpace::sRGB);
  EXPECT_EQ(full.data()[0], 188);
  // The fourth byte of an 8-bit pixel is filled with 255, although the decoded image has three
  // samples a pixel.
  EXPECT_EQ(full.data()[3], 255);
  const auto small = cpu.render(source, EditRecipe{}, 10, ExportBitDepth::sixteen, {});
  EXPECT_EQ(small.width(), 10);
  // A long edge of 10 scales 60 by 40 to 10 by 6.67, and the short side rounds to 7.
  EXPECT_EQ(small.height(), 7);
  EXPECT_EQ(small.bitsPerComponent(), 16);
  // A limit of 0 leaves the image at full size, just as no limit does.
  EXPECT_EQ(cpu.render(source, EditRecipe{}, 0, ExportBitDepth::eight, std::nullopt, {}).width(), 60);

  CPUExportRenderer failing(std::make_shared<FixedDecoder>(image, true), gate);
  try {
    failing.render(source, EditRecipe{}, std::nullopt, {});
    ADD_FAILURE();
  } catch (const ExportError& e) {
    EXPECT_EQ(e, ExportError::renderFailed("cannot unpack test.cr2"));
  }
  // 4 by 4 pixels need 48 samples and only 5 are supplied, so the failure comes after a decode
  // that itself succeeded.
  CPUExportRenderer shortImage(std::make_shared<FixedDecoder>(DecodedImage{4, 4, std::vector<std::uint16_t>(5)}), gate);
  EXPECT_THROW(shortImage.render(source, EditRecipe{}, std::nullopt, {}), ExportError);
  // Every path gave its permit back.
  gate.acquire();
  gate.release();
}

TEST(DecodeGate, ServesWaitersInArrivalOrder) {
  DecodeGate gate;
  // Held by the test itself, so the three threads have to queue up behind it.
  gate.acquire();
  std::mutex m;
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    // `i` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      gate.acquire();
      { std::lock_guard g(m); order.push_back(i); }
      gate.release();
    });
    // Each waits in the gate's line before the next arrives.
    while (gate.waiterCount() < static_cast<std::size_t>(i + 1)) std::this_thread::yield();
  }
  // Lets the first waiter in; each thread records its number while holding the gate and then
  // releases it to the next, so `order` shows the order of admission.
  gate.release();
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(CPUExportRenderer, EndToEndOnTheCR2) {
  if (!fs::exists(ZELTO_CR2_SAMPLE)) GTEST_SKIP() << "no CR2 sample";
  TempDir tmp;
  auto renderer = std::make_shared<CPUExportRenderer>(std::make_shared<LibRawDecoder>());
  ExportPreset preset = ExportPreset::builtIns()[1];  // Web 2048px
  // Replaces the preset's own limit, so a much smaller picture is encoded.
  preset.settings.longEdgeLimit = 300;
  ExportJob j{newUUIDString(), {ImageID{7}, ZELTO_CR2_SAMPLE, {}}, EditRecipe{}, preset, tmp.path(), 1};
  // A recipe with a real exposure change, where the other tests here leave it at its default.
  j.recipe.exposure = 0.5f;
  const auto s = runJob(j, *renderer, [](ExportStage, double) {}, {});
  ASSERT_EQ(s.kind, ExportJobState::Kind::completed) << (s.error ? s.error->what() : "");
  EXPECT_EQ(s.url, tmp.path() / "IMG_5952.jpg");
  // A rough lower bound that tells a real picture from an empty or cut-off file.
  EXPECT_GT(fs::file_size(s.url), 1000u);
}

}  // namespace
}  // namespace zelto
