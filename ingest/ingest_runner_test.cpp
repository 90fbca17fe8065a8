/*
 * Runs real copies inside temporary directories and checks what is left on disk, what the event
 * stream carried and what the summary says. Most tests build a plan with the fixture, start a run,
 * read the events until the stream ends and then ask for the summary, which waits for the run.
 * Timing is steered through the configuration's callbacks, which run on the run's own threads, so
 * data shared with them is guarded by a mutex or an atomic, or read only after the run has ended.
 * Several tests change files after planning, to see how the run copes with a plan that no longer
 * matches the disk.
 */
#include "ingest/ingest_runner.h"

#include <gtest/gtest.h>

#include <linux/magic.h>
#include <sys/statfs.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>

#include "ingest/testing/ingest_fixtures.h"
#include "metadata/xmp_descriptive.h"
#include "perf/perf_recorder.h"
#include "tests/support/named_pipe.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using namespace zelto::testing;
using State = IngestFileState::Kind;

// A plan over a fake card and output folder. `dir` has to stay declared before `card` and `out`,
// because members are initialised in declaration order and both paths are built from it.
struct RunFixture {
  TempDir dir;
  fs::path card = dir.path() / "card";
  fs::path out = dir.path() / "out";
  IngestPlan plan;

  RunFixture() {
    plan.source = card;
    plan.destination = out;
  }
  // Writes the files and appends a selected item whose id equals its index in `plan.items`; the
  // tests rely on that when they look up ids. The index also seeds the pattern, so primaries
  // differ from one another. A companion gets size / 2 + 1 bytes: 20,000 gives 10,001. The
  // returned reference is good only until the next `add`, since `push_back` may move the items.
  IngestItem& add(const std::string& name, std::size_t size, std::vector<std::string> companions = {}) {
    const fs::path source = card / "DCIM" / name;
    writeTestFile(source, patternBytes(size, static_cast<int>(plan.items.size())));
    IngestItem item;
    item.id = static_cast<std::int64_t>(plan.items.size());
    item.primary = plannedFile(source, out / name);
    for (const auto& c : companions) {
      writeTestFile(card / "DCIM" / c, patternBytes(size / 2 + 1, 99));
      item.companions.push_back(plannedFile(card / "DCIM" / c, out / c, IngestFile::Kind::image));
    }
    plan.items.push_back(item);
    return plan.items.back();
  }
};

// Small 4096-byte chunks make even short files take several reads and writes: 9,000 bytes need
// three. Metrics are off so that these runs leave nothing in the shared recorder.
IngestConfiguration config(std::int64_t concurrency = 1, bool verify = true) {
  IngestConfiguration c(concurrency, verify, 4096, std::nullopt, std::make_shared<FixedFreeSpace>(std::nullopt));
  c.recordsImportMetrics = false;
  return c;
}

// Blocks until the stream ends, which happens only after `finished`; a run that never ended would
// hang here.
std::vector<IngestEvent> drain(IngestSession& session) {
  std::vector<IngestEvent> out;
  while (auto e = session.events().next()) out.push_back(*e);
  return out;
}

// Keeps repeats and order, so an item with three files read back shows `verifying` three times.
std::vector<State> statesOf(const std::vector<IngestEvent>& events, std::int64_t id) {
  std::vector<State> out;
  for (const auto& e : events) {
    if (e.kind == IngestEvent::Kind::fileState && e.itemID == id) out.push_back(e.state.kind);
  }
  return out;
}

TEST(IngestRunnerTest, CopiesVerifiedItemsWithCompanionsAndReportsInOrder) {
  RunFixture f;
  f.add("IMG_0001.CR2", 20'000, {"IMG_0001.JPG", "IMG_0001.xmp"});
  f.add("IMG_0002.CR2", 9'000);
  std::vector<std::int64_t> delivered;
  auto c = config(2);
  std::mutex m;
  // Runs on the delivery thread. Reading `delivered` later without the lock is fine, because
  // `finished` comes only after the last call has returned.
  c.onFileFinished = [&](const IngestFinishedFile& file) {
    std::lock_guard lock(m);
    delivered.push_back(file.itemID);
    EXPECT_FALSE(file.alreadyPresent);
  };
  auto session = IngestRunner(c).start(f.plan);
  auto events = drain(*session);
  IngestSummary s = session->summary();

  for (const auto& item : f.plan.items) {
    for (const auto& file : item.allFiles()) EXPECT_TRUE(sameBytes(file.source, file.destination)) << file.destination;
  }
  EXPECT_TRUE(partialsUnder(f.out).empty());
  // Three files of item 0 are each read back once.
  EXPECT_EQ(statesOf(events, 0), (std::vector<State>{State::copying, State::verifying, State::verifying,
                                                     State::verifying, State::copied}));
  EXPECT_EQ(statesOf(events, 1), (std::vector<State>{State::copying, State::verifying, State::copied}));
  // Stops the test before the `events.size() - 2` below could wrap round, as the size is unsigned.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().kind, IngestEvent::Kind::progress);
  EXPECT_EQ(events.back().kind, IngestEvent::Kind::finished);
  EXPECT_EQ(events[events.size() - 2].progress.fractionCompleted, 1.0);
  EXPECT_EQ(events.back().summary, s);
  EXPECT_EQ(delivered.size(), 2u);
  EXPECT_EQ(s.copied.size(), 2u);
  // The fixture wrote 20,000 + 2 × 10,001 + 9,000 = 49,002 bytes, companions included.
  EXPECT_EQ(s.bytesCopied, f.plan.selectedBytes());
  EXPECT_TRUE(s.verified);
  EXPECT_TRUE(s.isClean());
  EXPECT_FALSE(s.wasCancelled);
}

TEST(IngestRunnerTest, OccupiedDestinationFollowsThePolicy) {
  struct Case {
    CollisionPolicy policy;
    bool replaced;
  } cases[] = {{CollisionPolicy::rename, false}, {CollisionPolicy::skip, false}, {CollisionPolicy::overwrite, true}};
  for (const auto& c : cases) {
    RunFixture f;
    f.plan.options.collisionPolicy = c.policy;
    f.add("IMG_0001.CR2", 5000);
    // The file appears after the destination was planned. At that point `rename` no longer looks
    // for another name: like `skip`, it fails the item and leaves the stranger's file untouched.
    // Only `overwrite` replaces it.
    writeTestFile(f.out / "IMG_0001.CR2", "someone else's file");
    auto session = IngestRunner(config()).start(f.plan);
    IngestSummary s = session->summary();
    EXPECT_EQ(sameBytes(f.plan.items[0].primary.source, f.out / "IMG_0001.CR2"), c.replaced);
    if (c.replaced) {
      EXPECT_EQ(s.copied, std::vector<std::int64_t>{0});
    } else {
      ASSERT_EQ(s.failed.count(0), 1u);
      EXPECT_EQ(s.failed.at(0).kind, IngestFailure::Kind::destinationExists);
      EXPECT_EQ(readTestFile(f.out / "IMG_0001.CR2"), "someone else's file");
    }
  }
}

TEST(IngestRunnerTest, CancelDuringTheThirdOfFiveLeavesTheFirstTwoAndReportsTheRestInPlanOrder) {
  RunFixture f;
  for (int i = 1; i <= 5; ++i) f.add("IMG_000" + std::to_string(i) + ".CR2", 30'000);
  auto c = config(1);
  std::shared_ptr<IngestSession> session;
  std::atomic<int> written{0};
  std::mutex m;
  // Cancel once the third file is written, before it is read back.
  c.afterWrite = [&](const fs::path&) {
    // Only the third call goes on to take the lock and cancel. With one item in flight, the first
    // two have already ended by then, so the split into copied and cancelled is exact.
    if (++written == 3) {
      std::lock_guard lock(m);
      session->cancel();
    }
  };
  {
    // The callback uses `session` from another thread and could get there before the assignment is
    // done. Holding the mutex across `start` makes it wait until the pointer is set; this cannot
    // deadlock, because `start` returns without waiting for the copies.
    std::lock_guard lock(m);
    session = IngestRunner(c).start(f.plan);
  }
  auto events = drain(*session);
  IngestSummary s = session->summary();
  EXPECT_EQ(s.copied, (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(s.cancelled, (std::vector<std::int64_t>{2, 3, 4}));
  EXPECT_TRUE(s.wasCancelled);
  EXPECT_FALSE(fs::exists(f.out / "IMG_0003.CR2"));
  EXPECT_TRUE(partialsUnder(f.out).empty());
  // With one item at a time, the fourth was never begun.
  EXPECT_EQ(statesOf(events, 3), std::vector<State>{State::cancelled});
  EXPECT_EQ(statesOf(events, 4), std::vector<State>{State::cancelled});
  EXPECT_EQ(events.back().kind, IngestEvent::Kind::finished);
}

// An item is in flight from its `copying` to its final state; no more
// than `concurrency` are at once, whether written or read back.
TEST(IngestRunnerTest, AtMostConcurrencyItemsAreInFlight) {
  for (std::int64_t concurrency : {1, 2}) {
    RunFixture f;
    for (int i = 1; i <= 6; ++i) f.add("IMG_000" + std::to_string(i) + ".CR2", 40'000);
    auto session = IngestRunner(config(concurrency)).start(f.plan);
    int inFlight = 0, most = 0;
    for (const auto& e : drain(*session)) {
      if (e.kind != IngestEvent::Kind::fileState) continue;
      // `verifying` changes nothing here, since an item being read back still counts as in flight.
      // The bound below is "at most" because two items need not ever overlap.
      if (e.state.kind == State::copying) most = std::max(most, ++inFlight);
      if (e.state.kind == State::copied || e.state.kind == State::failed || e.state.kind == State::cancelled) --inFlight;
    }
    EXPECT_EQ(session->summary().copied.size(), 6u);
    EXPECT_LE(most, concurrency) << "concurrency " << concurrency;
  }
}

// Bytes the kernel has read from storage for this process (page-cache
// hits do not count).
std::int64_t runnerTestDiskReadBytes() {
  // The file holds lines of a name with its colon and a number, so reading word by word pairs them
  // up. A missing file or entry gives -1, which the caller takes as a reason to skip.
  std::ifstream io("/proc/self/io");
  std::string key;
  std::int64_t value = -1;
  while (io >> key >> value) {
    if (key == "read_bytes:") return value;
  }
  return -1;
}

// Each read-back starts with no page of its copy in memory and reads the
// disk, while the second item in flight is being copied beside it.
TEST(IngestRunnerTest, ReadBacksComeFromTheDiskWhileTheNextItemIsCopied) {
  RunFixture f;
  struct statfs fsInfo {};
  if (::statfs(f.dir.path().c_str(), &fsInfo) == 0 && fsInfo.f_type == TMPFS_MAGIC) GTEST_SKIP() << "tmpfs keeps every page in memory";
  for (int i = 1; i <= 3; ++i) f.add("IMG_000" + std::to_string(i) + ".CR2", 4 << 20);
  // Comparing a file with itself is just a way to read it through. With the sources in the page
  // cache, copying them adds little to the disk counter, so the bytes counted later come from the
  // read-backs.
  for (const auto& item : f.plan.items) ASSERT_TRUE(sameBytes(item.primary.source, item.primary.source));  // now cached
  auto c = config(2);
  c.chunkSize = 1 << 20;
  std::mutex m;
  std::vector<std::int64_t> resident;
  bool nextCopying = false;
  c.afterWrite = [&](const fs::path& partial) {
    std::lock_guard lock(m);
    resident.push_back(residentPages(partial));
    // Temporary names start with a dot, the final name and another dot. The first item waits here
    // until a temporary file of another item shows up. It holds `m` meanwhile, so an item that
    // finishes writing is stopped at its own callback, before its read-back, and its temporary
    // file stays to be found.
    if (partial.filename().string().starts_with(".IMG_0001.CR2.")) {
      nextCopying = testing_support::pollUntil([&] {
        for (const auto& p : partialsUnder(f.out)) {
          if (!p.filename().string().starts_with(".IMG_0001.CR2.")) return true;
        }
        return false;
      });
    }
  };
  const std::int64_t before = runnerTestDiskReadBytes();
  if (before < 0) GTEST_SKIP() << "no I/O accounting in /proc/self/io";
  IngestSummary s = IngestRunner(c).start(f.plan)->summary();
  // Taken before the comparisons at the end, whose own reads would otherwise count. The expected
  // minimum is 3 × 4 MiB = 12,582,912 bytes; it is a minimum because the counter covers the whole
  // process.
  const std::int64_t read = runnerTestDiskReadBytes() - before;
  EXPECT_EQ(s.copied.size(), 3u);
  EXPECT_TRUE(nextCopying);
  EXPECT_EQ(resident, (std::vector<std::int64_t>{0, 0, 0}));
  EXPECT_GE(read, f.plan.selectedBytes());
  for (const auto& item : f.plan.items) EXPECT_TRUE(sameBytes(item.primary.source, item.primary.destination));
}

TEST(IngestRunnerTest, PausedCopiesWaitAndEndCancelledWithoutPartialFiles) {
  RunFixture f;
  for (int i = 1; i <= 3; ++i) f.add("IMG_000" + std::to_string(i) + ".CR2", 200'000);
  auto session = IngestRunner(config(3)).start(f.plan);
  session->pause();
  EXPECT_TRUE(session->isPaused());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Cancels without resuming first, so the cancel itself must wake the paused copies, or `summary`
  // would never return.
  session->cancel();
  IngestSummary s = session->summary();
  EXPECT_TRUE(s.wasCancelled);
  // Some items may have finished before the pause took hold, so only the sum is fixed.
  EXPECT_EQ(s.copied.size() + s.cancelled.size(), 3u);
  EXPECT_TRUE(partialsUnder(f.out).empty());
}

TEST(IngestRunnerTest, EverythingAlreadyPresentIsDeliveredAndNothingWritten) {
  RunFixture f;
  f.add("IMG_0001.CR2", 3000);
  f.add("IMG_0002.CR2", 3000);
  // The temporary session lives until the end of the full expression, so `summary` returns before
  // the release could cancel the run. The second run gets the same unchanged plan and has to
  // recognise the finished files by itself.
  IngestRunner(config()).start(f.plan)->summary();
  std::atomic<int> present{0};
  auto c = config(2);
  c.onFileFinished = [&](const IngestFinishedFile& file) { present += file.alreadyPresent; };
  auto session = IngestRunner(c).start(f.plan);
  auto events = drain(*session);
  IngestSummary s = session->summary();
  EXPECT_TRUE(s.copied.empty());
  EXPECT_EQ(s.alreadyPresent.size(), 2u);
  EXPECT_EQ(s.bytesCopied, 0);
  EXPECT_EQ(present, 2);
  EXPECT_EQ(events[events.size() - 2].progress.skippedFiles, 2);
}

TEST(IngestRunnerTest, FailedCompanionLeavesTheItemCopiedAndListed) {
  RunFixture f;
  f.add("IMG_0001.CR2", 3000, {"IMG_0001.JPG"});
  // Removed after planning, so the plan still lists the companion and the failure comes up during
  // the run.
  fs::remove(f.plan.items[0].companions[0].source);
  IngestFinishedFile finished;
  auto c = config();
  c.onFileFinished = [&](const IngestFinishedFile& file) { finished = file; };
  IngestSummary s = IngestRunner(c).start(f.plan)->summary();
  EXPECT_EQ(s.copied, std::vector<std::int64_t>{0});
  ASSERT_EQ(s.companionFailures.count(0), 1u);
  EXPECT_EQ(s.companionFailures.at(0),
            std::vector<std::string>{"IMG_0001.JPG: The source file is no longer available (was the card or drive removed?)."});
  // The list names planned destinations, so a path in it does not prove that the file exists.
  EXPECT_EQ(finished.companionURLs, std::vector<fs::path>{f.out / "IMG_0001.JPG"});
}

// A RAW swapped for a named pipe between the plan and the copy: that item
// fails in words, and the others are copied and the run ends.
TEST(IngestRunnerTest, ARawReplacedByANamedPipeAfterPlanningFailsAloneAndTheRunEnds) {
  RunFixture f;
  f.add("IMG_0001.CR2", 3000);
  f.add("IMG_0002.CR2", 3000);
  f.add("IMG_0003.CR2", 3000);
  fs::remove(f.plan.items[1].primary.source);
  NamedPipe pipe(f.plan.items[1].primary.source);
  // Opening a named pipe for reading can block until a writer comes, so the run gets its own
  // thread and the wait a limit. The future of `std::async` also waits in its destructor, which is
  // why the pipe is released before the test fails.
  auto run = std::async(std::launch::async, [&] { return IngestRunner(config()).start(f.plan)->summary(); });
  if (run.wait_for(testing_support::kWaitLimit) != std::future_status::ready) {
    pipe.release();  // so that the stuck copy, and this test, end
    run.wait();
    FAIL() << "the copy waited on the named pipe";
  }
  const IngestSummary s = run.get();
  EXPECT_EQ(s.copied, (std::vector<std::int64_t>{0, 2}));
  ASSERT_EQ(s.failed.count(1), 1u);
  EXPECT_EQ(s.failed.at(1).kind, IngestFailure::Kind::sourceUnreadable);
  EXPECT_NE(s.failed.at(1).description().find("it is a named pipe, not a regular file"), std::string::npos)
      << s.failed.at(1).description();
  EXPECT_FALSE(s.wasCancelled);
  EXPECT_FALSE(fs::exists(f.out / "IMG_0002.CR2"));
  EXPECT_TRUE(partialsUnder(f.out).empty());
}

TEST(IngestRunnerTest, PresetMetadataUsesTheCaptureYearAndExiftoolReadsIt) {
  RunFixture f;
  IngestItem& withDate = f.add("IMG_0001.CR2", 3000);
  // Set before the next `add`, which may invalidate the reference.
  withDate.captureDate = *parseISO8601("2019-06-01T12:00:00Z");
  f.add("IMG_0002.CR2", 3000);
  // This item has no capture date, so `{year}` falls back to the file's modification time. The
  // plan's record of that time is then brought into line with the file.
  fs::last_write_time(f.plan.items[1].primary.source, fs::file_time_type::clock::now());
  f.plan.items[1].primary.modified = modifiedOf(f.plan.items[1].primary.source);
  MetadataPreset preset;
  preset.edit.copyright = TextChange::set("(c) {year} {creator}");
  preset.edit.creator = TextChange::set("{creator}");
  auto c = config();
  c.metadata = IngestMetadata::fromPreset(preset, "Ann Lee");
  IngestSummary s = IngestRunner(c).start(f.plan)->summary();
  EXPECT_TRUE(s.metadataFailures.empty());
  // Needs `exiftool` on the path. `-s3` prints bare values without tag names, and the first line
  // of the output is the value compared.
  auto exif = [](const fs::path& sidecar, const std::string& tag) {
    std::string cmd = "exiftool -s3 -" + tag + " '" + sidecar.string() + "' > '" + sidecar.string() + ".txt'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::string text = readTestFile(sidecar.string() + ".txt");
    return text.substr(0, text.find('\n'));
  };
  EXPECT_EQ(exif(f.out / "IMG_0001.xmp", "Rights"), "(c) 2019 Ann Lee");
  EXPECT_EQ(exif(f.out / "IMG_0001.xmp", "Creator"), "Ann Lee");
  const std::string thisYear = std::to_string(std::chrono::year_month_day(
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())).year().operator int());
  EXPECT_EQ(exif(f.out / "IMG_0002.xmp", "Rights"), "(c) " + thisYear + " Ann Lee");
}

TEST(IngestRunnerTest, ReleasingTheSessionUnreadCancelsTheRun) {
  RunFixture f;
  for (int i = 1; i <= 4; ++i) f.add("IMG_000" + std::to_string(i) + ".CR2", 400'000);
  {
    auto session = IngestRunner(config()).start(f.plan);
    // The checks come straight after the scope closes, so releasing the session must not only
    // cancel the run but also wait until its temporary files are gone.
    session->pause();  // hold the copies so that the release comes first
  }
  EXPECT_TRUE(partialsUnder(f.out).empty());
  EXPECT_FALSE(fs::exists(f.out / "IMG_0004.CR2"));
}

TEST(IngestRunnerTest, RefusesBeforeStartingAndTwoRunsToOneFolderNeverMixBytes) {
  RunFixture f;
  f.add("IMG_0001.CR2", 3000);
  f.add("IMG_0002.CR2", 3000);
  IngestPlan clash = f.plan;
  // Two selected items now share one destination, which the check before the run refuses.
  clash.items[1].primary.destination = clash.items[0].primary.destination;
  EXPECT_THROW(IngestRunner(config(2)).start(clash), IngestError);
  IngestPlan none = f.plan;
  none.setSelected(false, {0, 1});
  try {
    IngestRunner(config()).start(none);
    ADD_FAILURE();
  } catch (const IngestError& e) {
    EXPECT_EQ(e.kind(), IngestError::Kind::nothingToCopy);
  }

  // Two runs at once, each sending a different file to the same names.
  RunFixture g;
  for (int i = 0; i < 6; ++i) g.add("IMG_" + std::to_string(i) + ".CR2", 300'000);
  IngestPlan other = g.plan;
  for (auto& item : other.items) {
    const fs::path alt = g.card / "ALT" / item.primary.source.filename();
    // Same size and destinations, but seeds 50 to 55 instead of 0 to 5, so the bytes alone tell
    // which run wrote a file and a mixture would match neither source.
    writeTestFile(alt, patternBytes(300'000, 50 + static_cast<int>(item.id)));
    item.primary = plannedFile(alt, item.primary.destination);
  }
  auto a = IngestRunner(config(2)).start(g.plan);
  auto b = IngestRunner(config(2)).start(other);
  IngestSummary sa = a->summary(), sb = b->summary();
  for (std::size_t i = 0; i < g.plan.items.size(); ++i) {
    const fs::path dest = g.plan.items[i].primary.destination;
    ASSERT_TRUE(fs::exists(dest));
    EXPECT_TRUE(sameBytes(dest, g.plan.items[i].primary.source) || sameBytes(dest, other.items[i].primary.source));
    const auto id = static_cast<std::int64_t>(i);
    // Exactly one run may claim a name as copied; the other has to report that item some other
    // way.
    EXPECT_EQ(std::count(sa.copied.begin(), sa.copied.end(), id) + std::count(sb.copied.begin(), sb.copied.end(), id), 1);
  }
  EXPECT_TRUE(partialsUnder(g.out).empty());
}

TEST(IngestRunnerTest, MetricsNeedFiveCopiedItemsAndBytesForTheRate) {
  IngestPlan plan;
  plan.source = "/card";
  plan.destination = "/photos";
  // The first snapshot is discarded to clear out earlier entries, so the second shows just what
  // this call recorded. The plan only supplies the route, and its folders need not exist.
  auto recorded = [&](const IngestSummary& s) {
    PerfRecorder::shared().snapshot(true);
    IngestRunner::recordMetrics(s, plan);
    std::map<std::string, double> out;
    for (const auto& m : PerfRecorder::shared().snapshot(true).metrics) out[m.name + " " + m.unit] = m.mean;
    return out;
  };
  IngestSummary s;
  s.copied = {0, 1, 2, 3};
  s.duration = 2.5;
  s.bytesCopied = 10'000'000;
  EXPECT_TRUE(recorded(s).empty());
  s.copied.push_back(4);
  // The fifth item reaches the threshold: 5 / 2.5 s = 2.0 img/s, and 10,000,000 bytes / 2.5 s =
  // 4.0 MB/s, with a megabyte of 10^6 bytes.
  EXPECT_EQ(recorded(s), (std::map<std::string, double>{{"import.copy-verify-rate MB/s", 4.0}, {"import.throughput img/s", 2.0}}));
  s.bytesCopied = 0;
  EXPECT_EQ(recorded(s), (std::map<std::string, double>{{"import.throughput img/s", 2.0}}));
  // Without a positive duration there is nothing to divide by, so neither metric is recorded.
  s.duration = 0;
  EXPECT_TRUE(recorded(s).empty());
}

TEST(IngestRunnerTest, ConfigurationRaisesConcurrencyAndChunkSize) {
  // Both values lie below their minimum: 0 becomes 1 and 100 becomes 4096, raised silently instead
  // of refused.
  IngestConfiguration c(0, true, 100, std::nullopt, std::make_shared<SystemFreeSpaceProvider>());
  EXPECT_EQ(c.concurrency, 1);
  EXPECT_EQ(c.chunkSize, 4096);
}

}  // namespace
}  // namespace zelto
