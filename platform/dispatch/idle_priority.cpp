// platform/dispatch/idle_priority.cpp
#include "platform/dispatch/idle_priority.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zelto {

namespace {

// From the kernel's I/O priority interface (linux/ioprio.h is not part of
// every installation's headers).
constexpr int kIoprioWhoProcess = 1;  // with 0: the calling thread
constexpr int kIoprioClassIdle = 3;
constexpr int kIoprioClassShift = 13;

}  // namespace

bool lowerCallingThreadToIdle() noexcept {
  sched_param none{};
  const bool cpu = sched_setscheduler(0, SCHED_IDLE, &none) == 0;
  const bool io = syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioClassIdle << kIoprioClassShift) == 0;
  return cpu && io;
}

}  // namespace zelto
