// bench/ingest/ingest_bench.cpp: the import engine's copy, planning and
// folder-watching paths against the system tools that do the same, in
// the same run on the same disk (the folders live under $TMPDIR or /tmp).
// Each benchmark runs once; peers are timed with the shell.
//
// Goals:
//   BM_VerifiedCopy/1      ≥ 0.6 × the MB/s of cp -r + sync (cp_sync_MBps, in the same iteration),
//                          the read-back from storage: device_read_MB ≥ the 1,000 MB copied and
//                          no page of the copies in memory after the job (copy_resident_pages 0)
//   BM_VerifiedCopy/0      ≥ 0.9 × the MB/s of cp -r + sync (no verification)
//   BM_VerifiedCopy/1      faster than cp -r + sync + sha256sum of both trees (s ≤ cp_sha256_s)
//   BM_Plan2000            ≤ 1.5 s warm, with duplicate detection; faster than BM_ExiftoolFast2000
//   BM_WatcherSafetyRescan ≤ 1.5 × BM_Find100k (find -type f over the same 100,000 files)
//   BM_WatcherStep1000     ≤ 5 ms for a step holding 1,000 candidates
//   BM_WatcherNewFile      ≤ stability + 2 × poll interval (0.7 s here); inotifywait reported beside it
//   BM_ImportDecodeCheck   an import that checks each copied RAW decodes takes at most 1.25 × the
//                          longer of its copy alone and one decode of a copy read from the disk,
//                          per photo (checked_ms_per_photo
//                          ≤ 1.25 × copy_or_decode_ms): the decodes overlap the copy, not follow it
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "ingest/event_importer.h"
#include "ingest/folder_watcher.h"
#include "ingest/ingest_planner.h"
#include "ingest/ingest_runner.h"
#include "raw/raw_damage.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zelto;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double shell(const std::string& command) {
  auto t0 = Clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  return secondsSince(t0);
}

TimePoint mtimeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                   std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// 40 files of 25 MB in one folder.
struct CopySource {
  static constexpr int files = 40;
  static constexpr std::int64_t size = 25'000'000;
  TempDir dir;
  fs::path source = dir.path() / "card";
  CopySource() {
    fs::create_directories(source);
    std::string block(1 << 20, '\0');
    for (int i = 0; i < files; ++i) {
      for (std::size_t k = 0; k < block.size(); ++k) block[k] = static_cast<char>((k * 31 + static_cast<std::size_t>(i) * 7) & 0xff);
      int fd = ::open((source / ("IMG_" + std::to_string(i) + ".CR3")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      for (std::int64_t written = 0; written < size; written += static_cast<std::int64_t>(block.size())) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(block.size()), size - written));
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) break;
      }
      ::close(fd);
    }
    ::sync();
  }
  static CopySource& shared() {
    static CopySource s;
    return s;
  }
  double megabytes() const { return static_cast<double>(files) * static_cast<double>(size) / 1e6; }
};

// Bytes this process has had read from storage (the kernel's I/O
// accounting; page-cache hits do not count).
std::int64_t deviceReadBytes() {
  std::FILE* f = std::fopen("/proc/self/io", "r");
  if (!f) return -1;
  char line[128];
  std::int64_t bytes = -1;
  while (std::fgets(line, sizeof line, f)) {
    long long v = 0;
    if (std::sscanf(line, "read_bytes: %lld", &v) == 1) bytes = v;
  }
  std::fclose(f);
  return bytes;
}

// Pages of the files under `folder` that are in the page cache (mincore).
std::int64_t residentPages(const fs::path& folder) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::int64_t resident = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::size_t size = e.file_size();
    if (size == 0) continue;
    int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    std::vector<unsigned char> pages((size + page - 1) / page);
    if (map != MAP_FAILED && ::mincore(map, size, pages.data()) == 0) {
      resident += std::count_if(pages.begin(), pages.end(), [](unsigned char v) { return (v & 1) != 0; });
    }
    if (map != MAP_FAILED) ::munmap(map, size);
    ::close(fd);
  }
  return resident;
}

// A peer over the same files, timed from a clean page cache of dirty
// pages (`sync` first), its copy removed afterwards.
double timedPeer(const std::string& command, const fs::path& copy) {
  ::sync();
  const double t = shell(command);
  fs::remove_all(copy);
  ::sync();
  return t;
}

// The import of the 40 files, with verification (1) or without (0),
// beside its peers in the same iteration: cp -r + sync, and for the
// verified import cp -r + sync + sha256sum of both trees. Also shows that
// the read-back came from storage: device_read_MB (what the kernel read
// from the disk for this process; the source is in the page cache) and
// copy_resident_pages (pages of the copies in memory after the job).
void BM_VerifiedCopy(benchmark::State& state) {
  CopySource& s = CopySource::shared();
  const bool verify = state.range(0) != 0;
  const fs::path out = s.dir.path() / "out";
  const std::string source = "'" + s.source.string() + "'";
  IngestPlan plan{s.source, out, {}, {}, std::nullopt};
  for (const auto& e : fs::directory_iterator(s.source)) {
    IngestItem item;
    item.id = static_cast<std::int64_t>(plan.items.size());
    item.primary = IngestFile{e.path(), CopySource::size, mtimeOf(e.path()), IngestFile::Kind::raw,
                              e.path().filename().string(), out / e.path().filename()};
    plan.items.push_back(item);
  }
  IngestConfiguration config(3, verify, 1 << 20, std::nullopt, std::make_shared<SystemFreeSpaceProvider>());
  config.recordsImportMetrics = false;
  for (auto _ : state) {
    const fs::path cp = s.dir.path() / "cp";
    const double peer = timedPeer("cp -r " + source + " '" + cp.string() + "' && sync", cp);
    double peerSha = -1;
    if (verify) {
      peerSha = timedPeer("cp -r " + source + " '" + cp.string() + "' && sync && sha256sum " + source + "/* '" +
                              cp.string() + "'/* > /dev/null",
                          cp);
    }
    ::sync();
    // The source is in the page cache (the peers just read it), so what
    // the import has read from the disk is its read-back.
    state.counters["source_resident_MB"] = static_cast<double>(residentPages(s.source)) * ::sysconf(_SC_PAGESIZE) / 1e6;
    const std::int64_t read0 = deviceReadBytes();
    auto t0 = Clock::now();
    IngestSummary summary = IngestRunner(config).start(plan)->summary();
    const double t = secondsSince(t0);
    state.SetIterationTime(t);
    state.counters["MB/s"] = s.megabytes() / t;
    state.counters["cp_sync_MBps"] = s.megabytes() / peer;
    state.counters["s"] = t;
    if (verify) state.counters["cp_sha256_s"] = peerSha;
    state.counters["device_read_MB"] = static_cast<double>(deviceReadBytes() - read0) / 1e6;
    state.counters["copy_resident_pages"] = static_cast<double>(residentPages(out));
    if (summary.copied.size() != plan.items.size()) state.SkipWithError("not every file was copied");
    fs::remove_all(out);
    ::sync();
  }
  double load[1] = {0};
  if (::getloadavg(load, 1) == 1) state.counters["load_1min"] = load[0];
}
BENCHMARK(BM_VerifiedCopy)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kCopyGoals = bench::declareGoals({
    {"BM_VerifiedCopy/1", "MB/s", bench::atLeastPeer(0.6), "cp_sync_MBps"},
    {"BM_VerifiedCopy/1", "s", bench::atMostPeer(1.0), "cp_sha256_s"},
    {"BM_VerifiedCopy/0", "MB/s", bench::atLeastPeer(0.9), "cp_sync_MBps"},
    {"BM_VerifiedCopy/1", "device_read_MB", bench::atLeast(1000)},
    {"BM_VerifiedCopy/1", "copy_resident_pages", bench::atMost(0)},
    {"BM_VerifiedCopy/1", "source_resident_MB", bench::noGoal()},
});

// 2,000 small DNGs with distinct content in 20 card folders.
struct PlanSource {
  TempDir dir;
  fs::path card = dir.path() / "card";
  PlanSource() {
    for (int i = 0; i < 2000; ++i) {
      DngOptions o;
      o.pixels.assign(o.width * o.height, static_cast<std::uint16_t>(i));
      o.dateTime = "2024:05:01 10:00:00";
      writeTestFile(card / "DCIM" / (std::to_string(100 + i / 100) + "CANON") / ("IMG_" + std::to_string(i) + ".DNG"), makeDng(o));
    }
  }
  static PlanSource& shared() {
    static PlanSource s;
    return s;
  }
};

void BM_Plan2000(benchmark::State& state) {
  PlanSource& s = PlanSource::shared();
  IngestPlanner planner(std::make_shared<SystemFreeSpaceProvider>(), nullptr, 4);
  IngestOptions options;
  options.folderTemplate = FolderTemplate::parse("{date:yyyy}/{date:yyyy-MM-dd}");
  planner.plan(s.card, s.dir.path() / "out", options);  // warm the page cache
  for (auto _ : state) {
    IngestPlan plan = planner.plan(s.card, s.dir.path() / "out", options);
    if (plan.items.size() != 2000) state.SkipWithError("not every file was planned");
  }
}
BENCHMARK(BM_Plan2000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ExiftoolFast2000(benchmark::State& state) {
  PlanSource& s = PlanSource::shared();
  for (auto _ : state) {
    state.SetIterationTime(shell("exiftool -fast -r -DateTimeOriginal '" + s.card.string() + "' > /dev/null 2>&1"));
  }
}
BENCHMARK(BM_ExiftoolFast2000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// 100,000 empty files in 100 folders.
struct WatchTree {
  TempDir dir;
  fs::path root = dir.path() / "hot";
  WatchTree() {
    for (int f = 0; f < 100; ++f) {
      const fs::path folder = root / ("d" + std::to_string(f));
      fs::create_directories(folder);
      for (int i = 0; i < 1000; ++i) ::close(::open((folder / ("f" + std::to_string(i) + ".cr3")).c_str(), O_WRONLY | O_CREAT, 0644));
    }
  }
  static WatchTree& shared() {
    static WatchTree s;
    return s;
  }
};

void BM_Find100k(benchmark::State& state) {
  WatchTree& t = WatchTree::shared();
  for (auto _ : state) state.SetIterationTime(shell("find '" + t.root.string() + "' -type f > /dev/null"));
}
BENCHMARK(BM_Find100k)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WatcherSafetyRescan(benchmark::State& state) {
  WatchTree& t = WatchTree::shared();
  FolderWatcherConfiguration config;
  WatchEngine engine(t.root, config, {}, {});
  engine.step(0);  // the baseline, with the watches
  double now = 0;
  for (auto _ : state) {
    now += config.safetyRescanInterval + 1;
    engine.step(now);
  }
}
BENCHMARK(BM_WatcherSafetyRescan)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WatcherStep1000(benchmark::State& state) {
  TempDir dir;
  const fs::path root = dir.path() / "hot";
  fs::create_directories(root);
  FolderWatcherConfiguration config;
  config.stability = 1000;  // they stay candidates
  WatchEngine engine(root, config, {}, {});
  engine.step(0);
  for (int i = 0; i < 1000; ++i) ::close(::open((root / ("new" + std::to_string(i) + ".cr3")).c_str(), O_WRONLY | O_CREAT, 0644));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the notifier deliver
  engine.step(1);
  double now = 1;
  for (auto _ : state) engine.step(now += 0.25);
}
BENCHMARK(BM_WatcherStep1000)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_WatcherNewFile(benchmark::State& state) {
  TempDir dir;
  const fs::path root = dir.path() / "hot";
  fs::create_directories(root);
  FolderWatcherConfiguration config;
  config.stability = 0.5;
  config.pollInterval = 0.1;
  auto events = FolderWatcher{root, config, {}, {}}.events();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  FILE* peer = ::popen(("timeout 5 inotifywait -q -m -r -e close_write --format %f '" + root.string() + "' 2>/dev/null").c_str(), "r");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (auto _ : state) {
    auto t0 = Clock::now();
    writeTestFile(root / "IMG_1.CR3", std::string(100'000, 'x'));
    double peerSeconds = -1;
    if (peer) {
      char line[256];
      if (std::fgets(line, sizeof line, peer)) peerSeconds = secondsSince(t0);
    }
    while (auto e = events->next(std::chrono::milliseconds(3000))) {
      if (e->kind == FolderWatchEvent::Kind::newFile) break;
    }
    const double t = secondsSince(t0);
    state.SetIterationTime(t);
    state.counters["inotifywait_ms"] = peerSeconds * 1000;
  }
  if (peer) ::pclose(peer);
}
BENCHMARK(BM_WatcherNewFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// 16 copies of the sample CR2 on a card, each ending in bytes of its own so
// that none is a duplicate of another.
struct RawCard {
  static constexpr int photos = 16;
  TempDir dir;
  fs::path card = dir.path() / "card";
  RawCard() {
    const std::string raw = readTestFile(bench::sampleCR2());
    for (int i = 0; i < photos; ++i) {
      const std::string name = "IMG_" + std::to_string(1000 + i);
      writeTestFile(card / "DCIM/100CANON" / (name + ".CR2"), raw + name);
    }
    ::sync();
  }
};

// Milliseconds of one check of `copy` read from the disk, as the import's
// check reads a copy (the copier leaves none of it in the page cache).
double oneDecodeMs(const fs::path& copy) {
  ::sync();
  const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
  const auto t0 = Clock::now();
  rawDamage(copy);
  return secondsSince(t0) * 1000;
}

// The card imported as one event, without the decode check (nullptr) or
// with it, in seconds (-1: a photo was not copied); with the check, one
// copy's decode alone afterwards in `decodeMs`.
double importSeconds(const RawCard& card, double* decodeMs) {
  const fs::path events = card.dir.path() / "Events";
  EventImportSettings settings;
  settings.options.fallbackTimeZone = TemplateTimeZone::utc();
  if (decodeMs) settings.damageOf = rawDamage;
  const IngestPlanner planner(settings.freeSpace, nullptr, 3);
  const std::vector<IngestItem> items = planner.plan(card.card, card.dir.path() / "plan", settings.options).items;
  std::set<std::int64_t> ids;
  for (const IngestItem& item : items) ids.insert(item.id);
  const std::vector<EventImportJob> jobs{{EventInfo("Shoot"), ids, events / "Shoot"}};
  const EventInfo::SourceCard source{"EOS_DIGITAL", std::nullopt, "Canon EOS 30D", std::chrono::system_clock::now()};
  const auto t0 = Clock::now();
  auto session = EventImporter{planner, settings}.start(card.card, items, source, jobs, [](int, const std::vector<fs::path>&) {});
  while (session->events().next()) {
  }
  const int copied = session->result().totalCopied();
  const double t = secondsSince(t0);
  if (decodeMs) *decodeMs = oneDecodeMs(events / "Shoot" / "IMG_1000.CR2");
  fs::remove_all(events);
  ::sync();
  return copied == RawCard::photos ? t : -1;
}

// Both imports in the same iteration, per photo, beside one decode of a
// copy alone: with the decodes overlapping the copy, the checked import
// takes about the longer of the two, not their sum.
void BM_ImportDecodeCheck(benchmark::State& state) {
  static RawCard card;
  for (auto _ : state) {
    double decodeMs = 0;
    const double plain = importSeconds(card, nullptr);
    const double checked = importSeconds(card, &decodeMs);
    if (plain < 0 || checked < 0) {
      state.SkipWithError("not every photo was copied");
      break;
    }
    const double plainMs = plain * 1000 / RawCard::photos;
    state.SetIterationTime(checked);
    state.counters["one_decode_ms"] = decodeMs;
    state.counters["plain_ms_per_photo"] = plainMs;
    state.counters["copy_or_decode_ms"] = std::max(plainMs, decodeMs);
    state.counters["checked_ms_per_photo"] = checked * 1000 / RawCard::photos;
  }
}
BENCHMARK(BM_ImportDecodeCheck)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kDecodeCheckGoals = bench::declareGoals({
    {"BM_ImportDecodeCheck", "checked_ms_per_photo", bench::atMostPeer(1.25), "copy_or_decode_ms"},
});

}  // namespace

ZELTO_BENCHMARK_MAIN()
