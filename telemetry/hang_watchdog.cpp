// telemetry/hang_watchdog.cpp
#include "telemetry/hang_watchdog.h"

#include <execinfo.h>
#include <signal.h>

#include "platform/dispatch/clock.h"
#include "telemetry/stack_frames.h"

namespace zelto {
namespace {

// Static because a signal handler gets no context of its own. This storage is shared by the whole
// process, which is why only one watchdog may exist.
void* hungFrames[kMaxStackFrames];
std::atomic<int> hungFrameCount{-1};  // -1 until the handler has run

// A function rather than a constant, since SIGRTMIN is determined at run time on Linux.
int sampleSignal() { return SIGRTMIN + 4; }

void onSample(int) {
  // The signal can arrive between a failed call and the interrupted code's look at errno, so the
  // handler must leave errno unchanged.
  const int saved = errno;
  // The frames are filled in before the count is stored, so a count of 0 or more tells the waiting
  // thread that they are complete.
  hungFrameCount.store(backtrace(hungFrames, kMaxStackFrames));
  errno = saved;
}

}  // namespace

HangWatchdog::HangWatchdog(DiagnosticsHub& hub, std::chrono::nanoseconds hangThreshold)
    : hub_(hub), hangThreshold_(hangThreshold) {
  // The first `backtrace` call may load a library and allocate memory, which must not happen
  // inside a signal handler, so it is made here.
  void* warm[1];
  (void)backtrace(warm, 1);
  struct sigaction action{};
  action.sa_handler = onSample;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(sampleSignal(), &action, nullptr);
  // Started last, when the handler is installed and all the fields that `run` reads are set.
  thread_ = std::thread([this] { run(); });
}

HangWatchdog::~HangWatchdog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void HangWatchdog::loopWoke() noexcept {
  // Read before taking the lock, so that waiting for the lock does not shorten the measured
  // stretch.
  const std::int64_t now = monotonicNanos();
  {
    std::lock_guard lock(mutex_);
    guiThread_ = pthread_self();
    stretchStart_ = now;
    ++stretch_;
  }
  wake_.notify_all();
}

void HangWatchdog::loopAboutToWait() {
  const std::int64_t now = monotonicNanos();
  bool notify = false;
  {
    std::lock_guard lock(mutex_);
    // No stretch is open, for example when the loop goes to sleep before its first wake.
    if (stretchStart_ == 0) return;
    const std::int64_t duration = now - stretchStart_;
    stretchStart_ = 0;
    if (duration >= hangThreshold_.count()) {
      endedDuration_ = duration;
      notify = true;
    }
  }
  if (notify) wake_.notify_all();
}

void HangWatchdog::run() {
  std::unique_lock lock(mutex_);
  std::uint64_t sampled = 0;  // the stretch whose frames were taken
  // Stays empty when a stretch ends before its frames were taken; the hang is then reported
  // without frames.
  std::string frames = callStackJSON({});
  while (!stopping_) {
    if (endedDuration_ != 0) {
      const auto duration = std::chrono::nanoseconds(endedDuration_);
      endedDuration_ = 0;
      // Delivery runs unlocked, as the GUI thread needs this mutex at every wake and sleep.
      lock.unlock();
      DiagnosticPayload payload;
      payload.timeStampEnd = std::chrono::system_clock::now();
      payload.hangDiagnostics.push_back({hub_.appVersion(), frames, duration});
      hub_.deliver({payload});
      // Reset so that the next hang cannot be reported with the frames of this one.
      frames = callStackJSON({});
      lock.lock();
      continue;
    }
    if (stretchStart_ != 0 && sampled != stretch_) {
      const std::int64_t due = stretchStart_ + hangThreshold_.count();
      const std::int64_t now = monotonicNanos();
      if (now >= due) {
        // Marked before unlocking, so each stretch is sampled at most once, even if the GUI thread
        // never answers.
        sampled = stretch_;
        const pthread_t target = guiThread_;
        lock.unlock();
        ModuleTable::refresh();
        hungFrameCount.store(-1);
        pthread_kill(target, sampleSignal());
        // Polls for about 200 ms at most. If the handler has not run by then, the count is still
        // -1 and the frames stay empty.
        for (int i = 0; i < 200 && hungFrameCount.load() < 0; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const int n = hungFrameCount.load();
        frames = callStackJSON(n > 0 ? resolveFrames(hungFrames, n) : std::vector<StackFrame>{});
        lock.lock();
        continue;
      }
      // Sleeps until the open stretch would become a hang. Any earlier wake-up just runs the
      // loop's checks again.
      wake_.wait_for(lock, std::chrono::nanoseconds(due - now));
      continue;
    }
    wake_.wait(lock);
  }
}

}  // namespace zelto
