/*
 * Measures export runs and labels their destinations. `finish` closes a run on the caller's thread
 * and hands the slow part, `recordThroughput` with its volume lookup through `destinationKind`, to
 * the worker pool.
 */
#include "export/export_metrics.h"

#include <time.h>

#include <map>
#include <mutex>

#include "perf/perf.h"
#include "perf/volume_kind.h"
#include "platform/dispatch/worker_pool.h"

namespace zelto::ExportMetrics {

std::uint64_t now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

void finish(Run& run) {
  // Reset before the checks, so a run that does not qualify is closed too.
  const Run ended = run;
  run = Run{};
  if (!ended.started || !ended.destination || ended.exported < 5 || ended.interrupted) return;
  const double seconds = static_cast<double>(now() - *ended.started) / 1e9;
  if (seconds <= 0) return;
  const double rate = static_cast<double>(ended.exported) / seconds;
  WorkerPool::shared().submit([destination = *ended.destination, rate] { recordThroughput(destination, rate); },
                              Priority::utility);
}

std::string destinationKind(const std::filesystem::path& folder) {
  static std::mutex lock;
  static std::map<std::string, std::string> cache;
  const std::string key = folder.lexically_normal().string();
  {
    std::lock_guard guard(lock);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
  }
  // Classified without the lock, so a slow volume holds up no other lookup; two threads may then
  // both classify one folder, and the later result stays.
  std::string kind(VolumeKind::classify(key).rawValue());
  std::lock_guard guard(lock);
  cache[key] = kind;
  return kind;
}

void recordThroughput(const std::filesystem::path& destination, double imagesPerSecond) {
  Perf::record("export.throughput", destinationKind(destination), imagesPerSecond, "img/s");
}

}  // namespace zelto::ExportMetrics
