// platform/fs/mount_change_waiter.h: waits for the kernel to say that the
// mount table changed.
//
// There are no mount notifications on this desktop; /proc/self/mountinfo
// signals POLLPRI (with POLLERR) on every mount and unmount in the
// process's namespace. The waiter keeps the file open and blocks in `wait`
// until that signal, a time-out or `interrupt` (callable from any thread).
// The caller reads the table afresh afterwards.
//
// Example:
//   MountChangeWaiter waiter;
//   while (waiter.wait(std::chrono::seconds(1)) != MountChangeWaiter::Result::interrupted) rescan();
#pragma once

#include <chrono>

namespace zelto {

class MountChangeWaiter {
 public:
  enum class Result { changed, timedOut, interrupted };

  explicit MountChangeWaiter(const char* path = "/proc/self/mountinfo");
  ~MountChangeWaiter();
  MountChangeWaiter(const MountChangeWaiter&) = delete;
  MountChangeWaiter& operator=(const MountChangeWaiter&) = delete;

  /// False when the table could not be opened; `wait` then only times out.
  bool isOpen() const { return fd_ >= 0; }
  Result wait(std::chrono::milliseconds timeout);
  void interrupt();

 private:
  int fd_ = -1;
  int wakeFd_ = -1;
};

}  // namespace zelto
