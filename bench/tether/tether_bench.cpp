// Tether intake and log benchmarks.
//
// Goals:
//   BM_TetherIntake: intake of RAW+JPEG pairs of 25 MB (policy both) from a
//     scripted backend copying files from the page cache reaches >= 0.9x the
//     throughput of `cp` of the same files to the same disk (counter
//     `vs_cp`), and the bookkeeping per frame (announcement to frameReceived,
//     bytes excluded) is <= 1 ms median with 10,000 fingerprints already seen
//     (counter `bookkeeping_median_ms`). ZELTO_BENCH_TETHER_FRAMES sets the
//     frame count (200 by default).
//   BM_TetherLogWrite: TetherLog::write costs <= 2 us on the caller's thread at
//     the 99th percentile while 20,000 lines/s reach the disk (counter `p99_us`).
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tether/session/tether_session.h"
#include "tether/session/test_support/fake_tether_backend.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Takes a copy, so the caller's order survives the sort. An empty list gives 0, and an even count
// gives the upper of the two middle values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// At least 2, enough for one pair. Text that isn't a number reads as 0 and so also becomes 2. An
// odd count leaves the last .NEF without its .JPG.
int frameCount() {
  const char* env = std::getenv("ZELTO_BENCH_TETHER_FRAMES");
  return env ? std::max(2, std::atoi(env)) : 200;
}

// Copies the same source files twice, first with `cp` and then through a session whose fake
// backend copies them itself. Warm-up frames go through the session before the clock starts, and
// each timed frame is then followed from announcement to handler.
void BM_TetherIntake(benchmark::State& state) {
  const int frames = frameCount();
  const std::size_t frameBytes = 25u * 1000 * 1000;
  TempDir dir;
  const fs::path sources = dir.path() / "card";
  fs::create_directories(sources);
  std::string bytes(frameBytes, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  std::vector<fs::path> files;
  for (int i = 0; i < frames; ++i) {
    // Two files share each number: 0 and 1 become DSC_1000.NEF and DSC_1000.JPG, 2 becomes
    // DSC_1001.NEF.
    const fs::path p = sources / ("DSC_" + std::to_string(1000 + i / 2) + (i % 2 ? ".JPG" : ".NEF"));
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    files.push_back(p);
  }
  for (const auto& p : files) {  // into the page cache
    std::ifstream in(p, std::ios::binary);
    std::vector<char> buf(1 << 20);
    // The last read comes up short and ends the loop, yet it still pulls in the tail: 23 full
    // buffers, then the remaining 882,752 bytes.
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size()))) {}
  }

  for (auto _ : state) {
    const fs::path cpOut = dir.path() / "cp";
    fs::create_directories(cpOut);
    const auto c0 = Clock::now();
    // The `sync` makes `cp` pay for reaching the disk, as the timed intake does with its own
    // `sync`. The `*` stands outside the quotes so that the shell expands it.
    const std::string command = "cp '" + sources.string() + "'/* '" + cpOut.string() + "' && sync";
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    const double cpSeconds = seconds(Clock::now() - c0);
    fs::remove_all(cpOut);

    auto backend = std::make_shared<FakeTetherBackend>("mock");
    std::mutex m;
    std::map<std::string, double> copySeconds;
    // Stands in for the camera transfer and notes how long each copy took, so that the frame
    // handler can subtract it.
    backend->onDownload = [&](const IncomingFile& f, const fs::path& to) {
      const auto t0 = Clock::now();
      fs::copy_file(sources / f.name, to);
      // `m` guards `copySeconds`, which the frame handler reads.
      std::lock_guard lock(m);
      copySeconds[f.objectID] = seconds(Clock::now() - t0);
    };
    auto clock = std::make_shared<ManualTetherClock>();
    const fs::path folder = dir.path() / "Session";
    auto session = TetherSession::create(
        {backend},
        TetherSettings{"Bench", folder, "{session}_{counter:4}", 1, TetherSettings::PairPolicy::both, 0, 1.5},
        clock, nullptr);
    std::map<std::string, Clock::time_point> announcedAt;
    std::vector<double> bookkeeping;
    std::mutex done;
    std::condition_variable doneCv;
    int received = 0;
    const int warm = 10'000;
    // Takes `done` and then `m`. The download callback takes only `m`, so the two cannot deadlock;
    // keep that order if either one changes.
    session->setFrameHandler([&](const TetherFrame& frame) {
      std::lock_guard lock(done);
      ++received;
      const auto it = announcedAt.find(frame.originalName);
      // Warm-up frames were never put in `announcedAt`, so they are counted but not measured.
      if (it != announcedAt.end()) {
        std::lock_guard copy(m);
        // What remains after the copy is the session's own work: 9.4 ms from announcement to frame
        // with 9.0 ms of copying leaves 0.4 ms. The lookup by name works because timed frames are
        // announced with their file name as object id too.
        bookkeeping.push_back(seconds(Clock::now() - it->second) -
                              copySeconds[frame.originalName]);
        announcedAt.erase(it);
      }
      doneCv.notify_all();
    });
    session->start();
    backend->discover(FakeTetherBackend::camera("cam1", "Bench", "mock"));
    while (session->knownCameras().empty()) std::this_thread::yield();
    session->connect("cam1");
    auto events = backend->cameraEvents("cam1");
    // 10,000 fingerprints seen before the timed frames: files already in place.
    fs::create_directories(folder);
    for (int i = 0; i < warm; ++i) {
      const std::string name = "seen_" + std::to_string(i) + ".txt";
      std::ofstream(folder / name) << 'x';
      // Ids and names are all different, so each one counts as a new frame. The size of 1 matches
      // the single byte written, and the last field gives the file's place in the session folder.
      events.send(CameraEvent::newFile(
          IncomingFile{"cam1", "seen" + std::to_string(i), name, 1, std::nullopt, folder / name}));
    }
    {
      std::unique_lock lock(done);
      // Holds the clock back until the whole warm-up has been delivered, so none of it runs into
      // the timed part.
      doneCv.wait(lock, [&] { return received == warm; });
    }
    // One frame at a time, as a camera delivers them, so that the time
    // from announcement to frameReceived holds no queueing behind others.
    const auto t0 = Clock::now();
    for (int i = 0; i < frames; ++i) {
      const std::string name = files[static_cast<std::size_t>(i)].filename().string();
      {
        std::lock_guard lock(done);
        // Noted before the event is sent, because the frame could reach the handler before `send`
        // returns. The inner scope releases the lock first, so the handler is free to take it.
        announcedAt[name] = Clock::now();
      }
      events.send(CameraEvent::newFile(IncomingFile{"cam1", name, name,
                                                    static_cast<std::int64_t>(frameBytes),
                                                    std::nullopt, std::nullopt}));
      std::unique_lock lock(done);
      // Expects exactly one frame per announcement: for `i` = 0 it waits for number 10,001.
      doneCv.wait(lock, [&] { return received == warm + i + 1; });
    }
    if (std::system("sync") != 0) state.SkipWithError("sync failed");
    const double intakeSeconds = seconds(Clock::now() - t0);
    // The session stops before its folder is deleted and before the locals that its callbacks
    // refer to go away.
    session->shutdown();
    fs::remove_all(folder);

    const double mb = static_cast<double>(frameBytes) * frames / 1e6;
    state.counters["intake_MBps"] = mb / intakeSeconds;
    state.counters["cp_MBps"] = mb / cpSeconds;
    // Both sides move the same bytes, so the ratio of times is the ratio of throughputs: `cp` in
    // 10 s against intake in 12.5 s gives 0.8, short of the 0.9 goal.
    state.counters["vs_cp"] = cpSeconds / intakeSeconds;
    state.counters["bookkeeping_median_ms"] = median(bookkeeping) * 1e3;
  }
}
BENCHMARK(BM_TetherIntake)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_TetherLogWrite(benchmark::State& state) {
  TempDir dir;
  for (auto _ : state) {
    TetherLog log(dir.path() / "tether.log", 1'000'000);
    std::vector<double> latencies;
    const int lines = 20'000;  // one second at 20,000 lines/s
    latencies.reserve(lines);
    const auto start = Clock::now();
    for (int i = 0; i < lines; ++i) {
      if (i % 20 == 0) std::this_thread::sleep_until(start + std::chrono::milliseconds(i / 20));
      const auto t0 = Clock::now();
      // Widened to 64 bits because the last offset, about 21 billion, would overflow an `int`.
      // Building the text is part of the measured latency.
      log.write("xfer", "GetPartialObject 0x1b offset=" + std::to_string(static_cast<std::int64_t>(i) * 1048576) + " ok");
      latencies.push_back(seconds(Clock::now() - t0));
    }
    // After the last sample, so waiting for the remaining lines is not charged to any write.
    log.flush();
    std::sort(latencies.begin(), latencies.end());
    // Entry 19,800 of the 20,000 sorted samples, converted from seconds to microseconds.
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100] * 1e6;
    state.counters["median_us"] = latencies[latencies.size() / 2] * 1e6;
  }
}
BENCHMARK(BM_TetherLogWrite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 0.9 is applied to the two throughput counters from the same run; `vs_cp` and `median_us` are
// reported but have no goal here.
[[maybe_unused]] const bool kGoals = bench::declareGoals({
    {"BM_TetherIntake", "intake_MBps", bench::atLeastPeer(0.9), "cp_MBps"},
    {"BM_TetherIntake", "bookkeeping_median_ms", bench::atMost(1)},
    {"BM_TetherLogWrite", "p99_us", bench::atMost(2)},
});

}  // namespace
}  // namespace zelto

ZELTO_BENCHMARK_MAIN()
