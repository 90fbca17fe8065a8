/*
 * Confines the calling process: loads the time zone, caps memory and core dumps, then loads a
 * seccomp allow-list. The filter has to come last. It grants no call that opens a path, which the
 * time zone needs, and lets prlimit64 read limits but not set them, so limitMemory would be
 * refused afterwards. The steps share no state, and the last two report failure by their result
 * alone.
 */
#include "raw/raw_helper_sandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace zelto {
namespace {


// Calls allowed whatever their arguments.
constexpr int kAllowed[] = {
    SCMP_SYS(read),          SCMP_SYS(write),        SCMP_SYS(readv),
    SCMP_SYS(writev),        SCMP_SYS(pread64),      SCMP_SYS(lseek),
    SCMP_SYS(close),         SCMP_SYS(fstat),        SCMP_SYS(munmap),
    SCMP_SYS(mremap),        SCMP_SYS(madvise),      SCMP_SYS(brk),
    SCMP_SYS(futex),         SCMP_SYS(exit),         SCMP_SYS(exit_group),
    SCMP_SYS(rt_sigreturn),  SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction),
    SCMP_SYS(sigaltstack),   SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres),
    SCMP_SYS(gettimeofday),  SCMP_SYS(time),         SCMP_SYS(clock_nanosleep),
    SCMP_SYS(nanosleep),     SCMP_SYS(getpid),       SCMP_SYS(gettid),
    SCMP_SYS(getppid),       SCMP_SYS(getrandom),    SCMP_SYS(sendmsg),
    SCMP_SYS(recvmsg),       SCMP_SYS(vmsplice),     SCMP_SYS(fcntl),
    SCMP_SYS(sched_getaffinity), SCMP_SYS(sched_yield), SCMP_SYS(set_robust_list),
    SCMP_SYS(rseq),          SCMP_SYS(getrlimit),    SCMP_SYS(sysinfo),
    SCMP_SYS(restart_syscall), SCMP_SYS(membarrier), SCMP_SYS(memfd_create),
    SCMP_SYS(ftruncate),
};

bool allow(scmp_filter_ctx ctx, int call, unsigned count = 0, scmp_arg_cmp a = {}) {
  return (count == 0 ? seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0)
                     : seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 1, a)) == 0;
}

bool addRules(scmp_filter_ctx ctx) {
  bool ok = true;
  for (int call : kAllowed) ok = ok && allow(ctx, call);
  // Memory, never executable.
  ok = ok && allow(ctx, SCMP_SYS(mmap), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
  // The mask picks out the PROT_EXEC bit (4) of argument 2: read and write (3) gives 3 & 4 = 0 and
  // passes, read and execute (5) gives 4 and is refused.
  ok = ok && allow(ctx, SCMP_SYS(mprotect), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
  // fstat of a held descriptor (glibc's fstat), never a path.
  ok = ok && allow(ctx, SCMP_SYS(newfstatat), 1, SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH));
  // Threads (LibRaw's OpenMP workers), never processes; clone3's flags
  // cannot be inspected, so it reports itself missing and glibc uses clone.
  ok = ok && allow(ctx, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
  ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
  // Reading limits, never setting them; signals only to itself (abort).
  ok = ok && allow(ctx, SCMP_SYS(prlimit64), 1, SCMP_A2(SCMP_CMP_EQ, 0));
  // The process id is fixed into the filter as the rules are built, so this has to run in the very
  // process to be confined, after any fork.
  ok = ok && allow(ctx, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(getpid())));
  return ok;
}

}  // namespace

void RawHelperSandbox::prepareTimeZone() {
  if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 1);
  tzset();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  (void)localtime_r(&now, &local);
}

bool RawHelperSandbox::limitMemory(std::uint64_t bytes) {
  const rlimit none{0, 0};
  // Set ahead of the sanitizer check, so core dumps are turned off in those builds too, although
  // the result is then false.
  const bool noCore = setrlimit(RLIMIT_CORE, &none) == 0;
  if (RawHelperSandbox::kSanitized) return false;
  const rlimit limit{bytes, bytes};
  return setrlimit(RLIMIT_AS, &limit) == 0 && noCore;
}

bool RawHelperSandbox::filterSystemCalls() {
  if (RawHelperSandbox::kSanitized) return false;
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (!ctx) return false;
  // The rules reach the kernel only with seccomp_load, and one failed rule prevents that, so a
  // partial list is never in force. A loaded filter covers this thread and those it starts later,
  // so call this before starting others.
  const bool ok = addRules(ctx) && seccomp_load(ctx) == 0;
  seccomp_release(ctx);
  return ok;
}

}  // namespace zelto
