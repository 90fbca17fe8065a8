/*
 * Puts tether waits either on the monotonic clock or on a time line moved by hand. In the manual
 * clock, sleep() lists an entry with its deadline and blocks; advance() takes due entries off the
 * list, marks them resumed and wakes the sleepers, all under one mutex.
 */
#include "tether/core/tether_clock.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/dispatch/clock.h"
#include "tether/core/task.h"

namespace zelto {

double SystemTetherClock::now() const { return static_cast<double>(monotonicNanos()) / 1e9; }

void SystemTetherClock::sleep(double seconds) {
  if (seconds <= 0) return;
  sleepMonotonic(seconds);
}

double ManualTetherClock::now() const {
  std::lock_guard guard(lock_);
  return current_;
}

void ManualTetherClock::sleep(double seconds) {
  if (seconds <= 0) return;
  const std::stop_token token = currentCancellation();
  std::unique_lock guard(lock_);
  ++nextID_;
  // Checked before the entry is listed, so a task cancelled earlier never shows up in
  // sleeperCount().
  if (token.stop_requested()) throw Cancelled();
  auto sleeper = std::make_shared<Sleeper>(Sleeper{nextID_, current_ + seconds, false});
  sleepers_.push_back(sleeper);
  changed_.notify_all();
  changed_.wait(guard, token, [&] { return sleeper->resumed; });
  // Resumption wins over cancellation: advance() has already removed the entry, so the sleep
  // counts as complete. Otherwise the entry is still listed and must be taken off here before
  // throwing.
  if (sleeper->resumed) return;
  sleepers_.remove(sleeper);
  changed_.notify_all();
  throw Cancelled();
}

void ManualTetherClock::advance(double seconds) {
  std::lock_guard guard(lock_);
  current_ += seconds;
  std::vector<std::shared_ptr<Sleeper>> due;
  for (auto it = sleepers_.begin(); it != sleepers_.end();) {
    if ((*it)->deadline <= current_) {
      due.push_back(*it);
      it = sleepers_.erase(it);
    } else {
      ++it;
    }
  }
  std::stable_sort(due.begin(), due.end(),
                   [](const auto& a, const auto& b) { return a->deadline < b->deadline; });
  for (auto& s : due) s->resumed = true;
  changed_.notify_all();
}

std::size_t ManualTetherClock::sleeperCount() const {
  std::lock_guard guard(lock_);
  return sleepers_.size();
}

bool ManualTetherClock::waitForSleepers(std::size_t count, double timeout) const {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(timeout));
  for (;;) {
    // The count is read before the time, so a count of 0 succeeds even with a zero timeout.
    if (sleeperCount() >= count) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace zelto
