// bench/photo/photo_bench.cpp: the photo facts that run while the user waits.
//
// Goals:
//  - EventDetector::detect on a 10,000-photo card (with small events to
//    merge and undated photos) ≤ 20 ms: it runs on the main thread while the
//    import window prepares its event list.
//  - parseMountInfo of a 200-line table ≤ 100 µs, and MountInfo::volumeRoot
//    (which reads this process's mount table each call) ≤ 500 µs: the
//    archive front end asks it for every folder it shows.
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include "photo/event_detector.h"
#include "photo/mount_info.h"

namespace {

using namespace zelto;

std::vector<EventPhoto> card(int n) {
  std::mt19937_64 rng(42);
  std::vector<EventPhoto> photos;
  photos.reserve(static_cast<size_t>(n));
  TimePoint t = std::chrono::sys_days{std::chrono::year{2026} / 10 / 10};
  for (int i = 0; i < n; ++i) {
    // Bursts a few seconds apart, a break of hours now and then, and one
    // photo in fifty without a date.
    std::uint64_t r = rng();
    t += std::chrono::seconds(r % 97 == 0 ? 4 * 3600 + static_cast<int>(r % 7200)
                                          : 1 + static_cast<int>(r % 30));
    photos.push_back({i, r % 50 == 0 ? std::nullopt : std::optional<TimePoint>(t),
                      static_cast<std::int64_t>(20'000'000 + r % 10'000'000)});
  }
  std::shuffle(photos.begin(), photos.end(), rng);
  return photos;
}

void BM_DetectEvents(benchmark::State& state) {
  auto photos = card(static_cast<int>(state.range(0)));
  EventDetectionOptions options{6 * 3600.0, 7200.0, 3};
  for (auto _ : state) benchmark::DoNotOptimize(EventDetector::detect(photos, options));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DetectEvents)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ParseMountInfo(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 200; ++i) {
    text += std::to_string(100 + i) + " 28 8:" + std::to_string(i) + " / /media/ann/Card\\040" +
            std::to_string(i) +
            " rw,nosuid,nodev,relatime shared:220 - exfat /dev/sdb1 rw,uid=1000\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(parseMountInfo(text));
}
BENCHMARK(BM_ParseMountInfo)->Unit(benchmark::kMicrosecond);

void BM_VolumeRootOfThisSystem(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MountInfo::volumeRoot("/mnt/nas/archive/2026"));
}
BENCHMARK(BM_VolumeRootOfThisSystem)->Unit(benchmark::kMicrosecond);

}  // namespace

ZELTO_BENCHMARK_MAIN()
