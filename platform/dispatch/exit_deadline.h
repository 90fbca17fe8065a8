// platform/dispatch/exit_deadline.h: a bound on how long a process takes to
// end once it has decided to.
//
// After the user quits, the program ends its models in order (edits written,
// catalogs closed), and some of that waits for worker threads. A worker can
// be held by the kernel without end (an open on a stopped FUSE volume, a
// share whose server is gone); no thread can cut that short. While an
// `ExitDeadline` lives, a thread of its own watches the clock: if the
// object is not gone by `limit`, it writes `note` on stderr, runs `lastly`
// (what the next start needs let go, such as a lock; it must not wait on
// a volume itself), and ends the process with `status` at once (no
// destructor runs). Every file the
// program writes goes to a temporary name first or through SQLite, so being
// cut short loses nothing written before.
//
// Example:
//   {
//     ExitDeadline deadline(std::chrono::seconds(5), status, "Zelto: ending without waiting for ...");
//     app.reset();  // ends the models; the process ends within 5 s either way
//   }
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zelto {

class ExitDeadline {
 public:
  ExitDeadline(std::chrono::milliseconds limit, int status, std::string note, std::function<void()> lastly = {});
  /// Disarms the deadline and waits for its thread (which is only waiting).
  ~ExitDeadline();
  ExitDeadline(const ExitDeadline&) = delete;
  ExitDeadline& operator=(const ExitDeadline&) = delete;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watch_;
};

}  // namespace zelto
