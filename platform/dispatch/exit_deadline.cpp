/*
 * A watcher thread and the destructor share one flag under a mutex: whichever comes first, the
 * flag or the end time, decides between a quiet return and a forced end of the process.
 */
#include "platform/dispatch/exit_deadline.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zelto {

ExitDeadline::ExitDeadline(std::chrono::milliseconds limit, int status, std::string note, std::function<void()> lastly) {
  const auto end = std::chrono::steady_clock::now() + limit;
  watch_ = std::thread([this, end, status, note = std::move(note), lastly = std::move(lastly)] {
    std::unique_lock lock(m_);
    // The predicate is also tested before the first wait, so a destructor that got the lock
    // earlier still disarms the deadline.
    if (cv_.wait_until(lock, end, [this] { return done_; })) return;
    const std::string line = note + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    std::fflush(nullptr);  // what the program printed before stays printed
    if (lastly) lastly();
    std::_Exit(status);
  });
}

ExitDeadline::~ExitDeadline() {
  {
    std::lock_guard lock(m_);
    done_ = true;
  }
  cv_.notify_all();
  watch_.join();
}

}  // namespace zelto
