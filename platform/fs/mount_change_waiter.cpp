/*
 * Waits with one poll on two descriptors, the watched file and an eventfd that interrupt writes
 * to. The eventfd keeps its count until wait reads it, so an interrupt sent between two waits ends
 * the next one.
 */
#include "platform/fs/mount_change_waiter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace zelto {

MountChangeWaiter::MountChangeWaiter(const char* path)
    : fd_(open(path, O_RDONLY | O_CLOEXEC)), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

MountChangeWaiter::~MountChangeWaiter() {
  if (fd_ >= 0) close(fd_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

void MountChangeWaiter::interrupt() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
}

MountChangeWaiter::Result MountChangeWaiter::wait(std::chrono::milliseconds timeout) {
  // poll skips negative descriptors, so a failed open still leaves the time-out and the wake-up.
  pollfd fds[2] = {{fd_, POLLPRI, 0}, {wakeFd_, POLLIN, 0}};
  int n = poll(fds, 2, static_cast<int>(timeout.count()));
  if (n < 0 && errno != EINTR) return Result::timedOut;
  if (n <= 0) return Result::timedOut;
  if (fds[1].revents & POLLIN) {
    std::uint64_t value = 0;
    // One read resets the counter to zero, so several interrupts before a wait yield a single
    // interrupted result.
    [[maybe_unused]] auto r = read(wakeFd_, &value, sizeof value);
    return Result::interrupted;
  }
  if (fds[0].revents & (POLLPRI | POLLERR)) {
    // Reading to the end re-arms the signal for the next change.
    char buffer[4096];
    lseek(fd_, 0, SEEK_SET);
    while (read(fd_, buffer, sizeof buffer) > 0) {
    }
    return Result::changed;
  }
  return Result::timedOut;
}

}  // namespace zelto
