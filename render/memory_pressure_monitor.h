// render/memory_pressure_monitor.h: the system's memory-pressure notifications.
//
// Linux reports memory pressure as pressure stall information: where
// /proc/pressure/memory accepts triggers, the monitor arms two of them (some
// tasks stalled 150 ms in a 2 s window: warning; all tasks stalled 150 ms
// in 2 s: critical) and waits for them with poll(). Elsewhere (older
// kernels, no PSI, triggers refused) it reads MemAvailable and MemTotal from
// /proc/meminfo every `interval`: below 10 % available is a warning, below
// 5 % critical. A level is reported when it is entered or worsens, not for
// every sample that stays there, so one episode costs one purge. A source
// that cannot be read reports nothing.
//
// The handler runs on the monitor's thread. It holds the engine weakly
// where the engine is the target, so a notification after the engine is
// gone does nothing. Destroying the monitor stops its thread.
//
// Example:
//   MemoryPressureMonitor m;
//   m.start([](MemoryPressureLevel l) { relieve(l); });
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zelto {

class RenderEngine;

enum class MemoryPressureLevel { warning, critical };

/// The level of available memory `available` of `total` (both bytes): none
/// at 10 % or more, warning below 10 %, critical below 5 %.
std::optional<MemoryPressureLevel> levelOfAvailableMemory(std::uint64_t available, std::uint64_t total);
/// MemAvailable and MemTotal in bytes from meminfo text; none when either is missing.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parseMemInfo(const std::string& text);

/// Bytes a frame of w x h may need: ten cached full-size stage outputs at 8
/// bytes per pixel, a half-size image with its mip chain and one more
/// half-size image.
std::int64_t estimateFrameFootprint(std::int64_t width, std::int64_t height);

class MemoryPressureMonitor {
 public:
  using Handler = std::function<void(MemoryPressureLevel)>;
  struct Options {
    std::string pressurePath = "/proc/pressure/memory";  // empty: do not try PSI triggers
    std::string memInfoPath = "/proc/meminfo";
    std::chrono::milliseconds interval{2000};            // meminfo polling period
  };

  MemoryPressureMonitor() = default;
  ~MemoryPressureMonitor();
  MemoryPressureMonitor(const MemoryPressureMonitor&) = delete;
  MemoryPressureMonitor& operator=(const MemoryPressureMonitor&) = delete;

  /// Starts watching; a second start while watching installs nothing new.
  void start(Handler handler, Options options);
  void start(Handler handler) { start(std::move(handler), Options{}); }
  /// Watches for `engine`: a warning or critical level purges its caches and
  /// empties its texture pool. Holds the engine weakly.
  void start(const std::shared_ptr<RenderEngine>& engine);
  bool isRunning() const;
  /// True when the PSI triggers were armed (else meminfo is polled).
  bool usesPressureTriggers() const;

 private:
  void runTriggers(int someFd, int fullFd);
  void runPolling();
  bool sleepFor(std::chrono::milliseconds d);  // false when stopping

  Handler handler_;
  Options options_;
  mutable std::mutex m_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool running_ = false;
  bool triggers_ = false;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace zelto
