// render/memory_pressure_monitor.cpp: PSI triggers, the group's use, or meminfo.
#include "render/memory_pressure_monitor.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/core/warm_memory.h"
#include "render/render_engine.h"

namespace zelto {

namespace {

// A stall of 150 ms within a 2 s window: the shortest window unprivileged
// processes may arm, and a stall long enough to be felt in the viewport.
constexpr const char* kSomeTrigger = "some 150000 2000000";
// The "full" line fires when all tasks stall at once, which run() reports as critical, while the
// "some" line gives a warning.
constexpr const char* kFullTrigger = "full 150000 2000000";

// Returns a descriptor to poll for the trigger, or -1 when the file cannot be opened or refuses
// the trigger. The trigger lasts as long as the descriptor stays open, so the caller must keep it
// and close it.
int armTrigger(const std::string& path, const char* trigger) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // The extra byte sends the string's terminating null along with the text.
  if (::write(fd, trigger, std::strlen(trigger) + 1) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::optional<MemoryPressureLevel> levelOfAvailableMemory(std::uint64_t available, std::uint64_t total) {
  if (total == 0) return std::nullopt;
  // Multiplying avoids the rounding of an integer division. The stricter test comes first because
  // whatever is below 5 % is also below 10 %: 4 of 100 gives 80 < 100, critical; 5 of 100 gives
  // 100 < 100, false, and then 50 < 100, a warning.
  if (available * 20 < total) return MemoryPressureLevel::critical;
  if (available * 10 < total) return MemoryPressureLevel::warning;
  return std::nullopt;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> parseMemInfo(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::optional<std::uint64_t> avail, total;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string key;
    std::uint64_t kib = 0;
    // A line without a number after its first word is skipped. The key keeps its colon, and the
    // unit after the number is left unread.
    if (!(l >> key >> kib)) continue;
    if (key == "MemAvailable:") avail = kib * 1024;
    if (key == "MemTotal:") total = kib * 1024;
  }
  if (!avail || !total) return std::nullopt;
  return std::pair{*avail, *total};
}

std::optional<MemoryPressureLevel> levelOfGroup(const MemoryGroup& group) {
  const auto used = group.usedBytes();
  if (!used || group.limitBytes == 0) return std::nullopt;
  // Twice the machine's margins: a group has no swap to fall back on, and
  // a photo's decode takes a tenth of a small limit at once.
  const std::uint64_t available = group.limitBytes - std::min(*used, group.limitBytes);
  // The min above keeps the unsigned subtraction from wrapping when use exceeds the limit. With a
  // limit of 1000 and 850 used, 150 is left: 1500 is not below 1000, but 750 is, so a warning.
  if (available * 10 < group.limitBytes) return MemoryPressureLevel::critical;
  if (available * 5 < group.limitBytes) return MemoryPressureLevel::warning;
  return std::nullopt;
}

// Runs when both the monitor and its thread have let go of the state, so the pipe stays open for
// as long as the thread may poll it.
MemoryPressureMonitor::State::~State() {
  for (int fd : stopPipe)
    if (fd >= 0) ::close(fd);
}

MemoryPressureMonitor::~MemoryPressureMonitor() {
  {
    // Set under the lock that sleepFor() waits with, so the wakeup cannot fall between its check
    // of the flag and its wait.
    std::lock_guard g(state_->m);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  // A thread blocked in poll() does not hear the condition variable; the byte in the pipe wakes
  // it.
  if (state_->stopPipe[1] >= 0) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(state_->stopPipe[1], &c, 1);
  }
  if (!thread_.joinable()) return;
  // The handler may have dropped the last owner of this monitor's engine.
  if (thread_.get_id() == std::this_thread::get_id()) {
    // A thread cannot join itself. Once detached, it still owns the state through its own pointer,
    // sees `stopping` after the handler returns and ends.
    thread_.detach();
  } else {
    thread_.join();
  }
}

bool MemoryPressureMonitor::isRunning() const {
  std::lock_guard g(m_);
  return running_;
}

bool MemoryPressureMonitor::usesPressureTriggers() const {
  std::lock_guard g(m_);
  return triggers_;
}

void MemoryPressureMonitor::start(Handler handler, Options options) {
  std::lock_guard g(m_);
  if (running_) return;
  running_ = true;
  State& st = *state_;
  // Handler and options are stored before the thread exists, so the thread can read them without a
  // lock.
  st.handler = std::move(handler);
  st.options = std::move(options);
  int some = -1, full = -1;
  // Without the pipe a poll on triggers could not be interrupted, so triggers are tried only once
  // it exists.
  if (!st.options.pressurePath.empty() && ::pipe2(st.stopPipe, O_CLOEXEC) == 0) {
    some = armTrigger(st.options.pressurePath, kSomeTrigger);
    full = some >= 0 ? armTrigger(st.options.pressurePath, kFullTrigger) : -1;
    // Both triggers or neither: run() decides by `some` alone, and later polls and closes both.
    if (some >= 0 && full < 0) {
      ::close(some);
      some = -1;
    }
  }
  triggers_ = some >= 0;
  // Captures the state and not `this`, since the monitor may be destroyed while the thread still
  // runs.
  thread_ = std::thread([s = state_, some, full] { run(s, some, full); });
}

void MemoryPressureMonitor::start(const std::shared_ptr<RenderEngine>& engine, Options options) {
  std::weak_ptr<RenderEngine> weak = engine;
  start(
      [weak](MemoryPressureLevel level) {
        if (auto e = weak.lock()) e->handleMemoryPressure(level);
      },
      std::move(options));
}

bool MemoryPressureMonitor::State::sleepFor(std::chrono::milliseconds d) {
  std::unique_lock l(m);
  // wait_for returns the predicate's value, so a timeout gives true and a stop gives false, even
  // one requested before the wait.
  return !wake.wait_for(l, d, [&] { return stopping; });
}

std::optional<MemoryPressureLevel> MemoryPressureMonitor::State::sample() const {
  // A group that cannot be read yields no level; there is no fallback to meminfo.
  if (options.group) return levelOfGroup(*options.group);
  std::ifstream in(options.memInfoPath);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  const auto mem = parseMemInfo(text.str());
  return mem ? levelOfAvailableMemory(mem->first, mem->second) : std::nullopt;
}

void MemoryPressureMonitor::State::report(MemoryPressureLevel level) {
  // Called with the state's mutex free, because the handler may destroy the monitor, whose
  // destructor takes that mutex.
  handler(level);
  giveFreedMemoryBack();  // what the handler let go of, the kernel gets
}

void MemoryPressureMonitor::run(const std::shared_ptr<State>& s, int someFd, int fullFd) {
  const bool triggers = someFd >= 0;
  const bool sampling = !triggers || s->options.group;
  // With triggers alone poll() waits without limit; with a group as well it wakes each interval to
  // take a sample.
  const int timeout = sampling ? static_cast<int>(s->options.interval.count()) : -1;
  std::optional<MemoryPressureLevel> last;
  for (;;) {
    if (sampling) {
      // Report entering a level or a worse one; a calm sample re-arms.
      const auto level = s->sample();
      if (level && (!last || *level > *last)) s->report(*level);
      // Follows falls too: after critical then warning, a new critical is reported again. Trigger
      // reports leave it untouched.
      last = level;
    }
    if (!triggers) {
      if (!s->sleepFor(s->options.interval)) break;
      continue;
    }
    pollfd fds[3] = {{someFd, POLLPRI, 0}, {fullFd, POLLPRI, 0}, {s->stopPipe[0], POLLIN, 0}};
    const int n = ::poll(fds, 3, timeout);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[2].revents & POLLIN)) break;
    if ((fds[0].revents | fds[1].revents) & (POLLERR | POLLNVAL)) break;
    // When both triggers fire together, only the critical level is reported.
    if (fds[1].revents & POLLPRI) {
      s->report(MemoryPressureLevel::critical);
    } else if (fds[0].revents & POLLPRI) {
      s->report(MemoryPressureLevel::warning);
    }
    // The handler may have destroyed the monitor during the report, so the flag is checked before
    // the next round.
    std::lock_guard g(s->m);
    if (s->stopping) break;
  }
  if (triggers) {
    ::close(someFd);
    ::close(fullFd);
  }
}

}  // namespace zelto
