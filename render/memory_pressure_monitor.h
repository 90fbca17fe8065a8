// render/memory_pressure_monitor.h: memory-pressure notifications, read
// where the process lives.
//
// Linux reports memory pressure as pressure stall information: where the
// PSI file of the process's own control group (its memory.pressure, else
// the machine's /proc/pressure/memory; see MemoryLimit) accepts triggers,
// the monitor arms two of them (some tasks stalled 150 ms in a 2 s window:
// warning; all tasks stalled 150 ms in 2 s: critical) and waits for them
// with poll(). Inside a control group that holds the process below the
// machine's memory, it also samples the group's use against its limit every
// `interval`: without swap the kernel kills at the limit before tasks stall
// for long, so stalls alone come too late. Elsewhere (no group, and no PSI
// or triggers refused) it reads MemAvailable and MemTotal from
// /proc/meminfo every `interval`. Of the machine, below 10 % available is a
// warning, below 5 % critical; of a group's limit, below 20 % and 10 %. A sampled
// level is reported when it is entered or worsens, not for every sample
// that stays there, so one episode costs one purge. A source that cannot be
// read reports nothing. After each report the allocator gives the memory
// the handler freed back to the kernel.
//
// The handler runs on the monitor's thread. It holds the engine weakly
// where the engine is the target, so a notification after the engine is
// gone does nothing; for an engine, a warning drops the cached stage
// outputs but the final one, the view's mip chain and lookup textures and
// the pool's free textures, and a critical level the final output and the
// cached source too. Destroying the monitor stops its thread (also when
// the handler itself let go of the monitor's last owner).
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

#include "platform/core/memory_limit.h"

namespace zelto {

class RenderEngine;

enum class MemoryPressureLevel { warning, critical };

/// The level of available memory `available` of `total` (both bytes): none
/// at 10 % or more, warning below 10 %, critical below 5 %.
std::optional<MemoryPressureLevel> levelOfAvailableMemory(std::uint64_t available, std::uint64_t total);
/// MemAvailable and MemTotal in bytes from meminfo text; none when either is missing.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parseMemInfo(const std::string& text);
/// The level of `group` now, from what its limit leaves of its use: below
/// 20 % a warning, below 10 % critical; none when unreadable.
std::optional<MemoryPressureLevel> levelOfGroup(const MemoryGroup& group);

class MemoryPressureMonitor {
 public:
  using Handler = std::function<void(MemoryPressureLevel)>;
  struct Options {
    std::string pressurePath = MemoryLimit::process().pressureFile;  // empty: do not try PSI triggers
    std::string memInfoPath = "/proc/meminfo";
    std::chrono::milliseconds interval{2000};  // sampling period
    /// The group holding the process: sampled in place of meminfo, beside
    /// the triggers.
    std::optional<MemoryGroup> group = MemoryLimit::process().group;
  };

  MemoryPressureMonitor() = default;
  ~MemoryPressureMonitor();
  MemoryPressureMonitor(const MemoryPressureMonitor&) = delete;
  MemoryPressureMonitor& operator=(const MemoryPressureMonitor&) = delete;

  /// Starts watching; a second start while watching installs nothing new.
  void start(Handler handler, Options options);
  void start(Handler handler) { start(std::move(handler), Options{}); }
  /// Watches for `engine`: each level runs RenderEngine::handleMemoryPressure.
  /// Holds the engine weakly.
  void start(const std::shared_ptr<RenderEngine>& engine, Options options);
  void start(const std::shared_ptr<RenderEngine>& engine) { start(engine, Options{}); }
  bool isRunning() const;
  /// True when the PSI triggers were armed (else the group or meminfo is sampled).
  bool usesPressureTriggers() const;

 private:
  // Shared with the thread, which may outlive the monitor by the end of a
  // handler call that destroyed it.
  struct State {
    Handler handler;
    Options options;
    std::mutex m;
    std::condition_variable wake;
    bool stopping = false;
    int stopPipe[2] = {-1, -1};
    ~State();
    bool sleepFor(std::chrono::milliseconds d);  // false when stopping
    std::optional<MemoryPressureLevel> sample() const;
    void report(MemoryPressureLevel level);
  };
  /// Waits for the triggers (none when `someFd` is -1) and samples as the
  /// options ask, until stopped.
  static void run(const std::shared_ptr<State>& s, int someFd, int fullFd);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  mutable std::mutex m_;
  bool running_ = false;
  bool triggers_ = false;
  std::thread thread_;
};

}  // namespace zelto
