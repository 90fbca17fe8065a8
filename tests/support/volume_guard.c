/* tests/support/volume_guard.c: finds calls that touch a watched volume on
 * the GUI thread.
 *
 * A library built with the tests only: linked into every test program
 * ahead of the C library, and preloaded (LD_PRELOAD) by the journeys into
 * the program they start. It stands in front of
 * the C library's calls that reach a file system by path (the stat family
 * and statx, statvfs and statfs, opendir, the open family, access,
 * realpath). When one of them runs on the main thread (the GUI thread) of a
 * watched program, on a path inside a watched root, it writes the call, its
 * path and the thread's stack, its frames named by addr2line, before the
 * call goes on: a call that then waits on a volume that does not answer is
 * on record all the same. Any other call costs a thread id and nothing
 * more; the program's own files (its data folder, cache, Qt's files) are
 * never named unless they lie inside a watched root.
 *
 * Set up by the environment:
 *   ZELTO_VOLUME_GUARD_ROOTS    the watched roots, absolute paths separated
 *                               by ':';
 *   ZELTO_VOLUME_GUARD_PROGRAM  the program whose roots those are (its short
 *                               name; "zelto" when unset), so that the tools
 *                               a journey runs beside it are left alone;
 *   ZELTO_VOLUME_GUARD_REPORT   the file each finding is appended to (the
 *                               journey reads it as it ends); when unset,
 *                               findings are written on stderr;
 *   ZELTO_VOLUME_GUARD_FROM     a file: calls are judged only once it
 *                               exists (a journey makes it as it stops a
 *                               share that the program's start may read,
 *                               such as its data folder);
 *   ZELTO_VOLUME_GUARD_ALLOW    more known findings, beside those the build
 *                               names (ZELTO_VOLUME_GUARD_KNOWN), each a
 *                               text a frame's function name holds,
 *                               separated by ':': such a finding is written
 *                               as "allowed" and fails nothing.
 * A test program adds a root at run time with zelto_volume_guard_watch,
 * drops it with zelto_volume_guard_forget and reads how many findings (not
 * allowed ones) were made with zelto_volume_guard_findings, all found by
 * dlsym, whatever its name: FuseMount does so, and fails the test that
 * made one. The guard never stops the program itself: a program ended
 * while a thread of it waits on a stopped FUSE server would not end, as
 * the test that would continue the server is that program.
 * Calls on a descriptor (read, write, fsync, locks: a database's pages, a
 * settings file's lines) are not judged: the open that gave it is.
 * Each stack is written once. Paths are compared as given (a relative one
 * joined to the working folder or the descriptor's folder), without
 * resolving links: resolving would itself touch the volume.
 *
 * Example (a journey):
 *   LD_PRELOAD=libzelto_volume_guard.so ZELTO_VOLUME_GUARD_ROOTS=$home/nas \
 *     ZELTO_VOLUME_GUARD_REPORT=$home/guard.txt zelto
 */
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdarg.h>
#include <sys/types.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

enum { kMaxRoots = 32, kMaxFrames = 40, kMaxSeen = 512 };

static char roots[kMaxRoots][PATH_MAX];
static size_t rootLengths[kMaxRoots];
static int rootCount;
static int reportFd = -1;
static char programPath[PATH_MAX]; /* the executable, for the frames of the program itself */
static char allowList[4096];
static char armFile[PATH_MAX];
static uint64_t seen[kMaxSeen];
static int seenCount;
static int findings;
static __thread int inside; /* the guard's own work: nothing of it is judged */

static void writeAll(int fd, const char* text, size_t length);

static void addRoot(const char* root, size_t length) {
  while (length > 1 && root[length - 1] == '/') --length;
  if (length == 0 || length >= PATH_MAX || rootCount == kMaxRoots || root[0] != '/') return;
  memcpy(roots[rootCount], root, length);
  roots[rootCount][length] = '\0';
  rootLengths[rootCount] = length;
  ++rootCount;
}

/* Adds a watched root while the program runs (a test's new mount). */
__attribute__((visibility("default"))) void zelto_volume_guard_watch(const char* root) {
  if (root) addRoot(root, strlen(root));
}

/* The findings so far, those allowed not counted. */
__attribute__((visibility("default"))) int zelto_volume_guard_findings(void) { return findings; }

/* Stops watching `root` (the test's mount went, its folder is removed). */
__attribute__((visibility("default"))) void zelto_volume_guard_forget(const char* root) {
  for (int i = 0; root && i < rootCount; ++i) {
    if (strcmp(roots[i], root) != 0) continue;
    --rootCount;
    memmove(roots[i], roots[rootCount], sizeof roots[i]);
    rootLengths[i] = rootLengths[rootCount];
    --i;
  }
}

__attribute__((constructor)) static void setUp(void) {
  const char* program = getenv("ZELTO_VOLUME_GUARD_PROGRAM");
  if (!program || !*program) program = "zelto";
  inside = 1;
  const char* given = strcmp(program, program_invocation_short_name) == 0 ? getenv("ZELTO_VOLUME_GUARD_ROOTS") : NULL;
  const char* list = given;
  while (list && *list) {
    const char* end = strchrnul(list, ':');
    addRoot(list, (size_t)(end - list));
    list = *end ? end + 1 : end;
  }
  const char* from = getenv("ZELTO_VOLUME_GUARD_FROM");
  if (from) snprintf(armFile, sizeof armFile, "%s", from);
#ifndef ZELTO_VOLUME_GUARD_KNOWN
#define ZELTO_VOLUME_GUARD_KNOWN ""
#endif
  const char* allow = getenv("ZELTO_VOLUME_GUARD_ALLOW");
  snprintf(allowList, sizeof allowList, "%s:%s", ZELTO_VOLUME_GUARD_KNOWN, allow ? allow : "");
  const char* report = getenv("ZELTO_VOLUME_GUARD_REPORT");
  if (given && report && *report) reportFd = open(report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (reportFd >= 0 && given && *given) {
    /* Said first, so that a journey knows its program ran watched. */
    char line[PATH_MAX + 64];
    const int length = snprintf(line, sizeof line, "watching %s in process %d\n", given, (int)getpid());
    writeAll(reportFd, line, (size_t)(length < (int)sizeof line ? length : (int)sizeof line - 1));
  }
  const ssize_t n = readlink("/proc/self/exe", programPath, sizeof programPath - 1);
  programPath[n > 0 ? n : 0] = '\0';
  void* frames[2];
  backtrace(frames, 2); /* loads the unwinder now, not inside a call judged */
  inside = 0;
}

static int onGuiThread(void) { return (pid_t)syscall(SYS_gettid) == getpid(); }

/* The absolute form of `path` as seen from `dirfd`, in `out`; 0 when unknown. */
static int absolute(int dirfd, const char* path, char* out, size_t size) {
  if (!path) return 0;
  if (path[0] == '/') return snprintf(out, size, "%s", path) < (int)size;
  char base[PATH_MAX];
  if (dirfd == AT_FDCWD) {
    if (!getcwd(base, sizeof base)) return 0;
  } else {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    const ssize_t n = readlink(link, base, sizeof base - 1);
    if (n <= 0) return 0;
    base[n] = '\0';
  }
  const size_t length = strlen(base);
  return snprintf(out, size, "%s%s%s", base, length > 0 && base[length - 1] == '/' ? "" : "/", path) < (int)size;
}

static int insideRoot(const char* path) {
  for (int i = 0; i < rootCount; ++i) {
    const size_t n = rootLengths[i];
    if (strncmp(path, roots[i], n) == 0 && (path[n] == '\0' || path[n] == '/' || n == 1)) return 1;
  }
  return 0;
}

static void writeAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, text, length);
    if (n <= 0) return;
    text += n;
    length -= (size_t)n;
  }
}

/* addr2line's "function\nfile:line\n" for each offset of one module, appended to `out`. */
static void nameFrames(const char* module, const uintptr_t* offsets, int count, char* out, size_t size) {
  char* argv[kMaxFrames + 6];
  char numbers[kMaxFrames][24];
  int a = 0;
  argv[a++] = (char*)"addr2line";
  argv[a++] = (char*)"-f";
  argv[a++] = (char*)"-C";
  argv[a++] = (char*)"-e";
  argv[a++] = (char*)module;
  for (int i = 0; i < count; ++i) {
    snprintf(numbers[i], sizeof numbers[i], "0x%lx", (unsigned long)offsets[i]);
    argv[a++] = numbers[i];
  }
  argv[a] = NULL;
  int pipes[2];
  if (pipe2(pipes, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
  static char* const plainEnvironment[] = {(char*)"PATH=/usr/bin:/bin", NULL};
  pid_t child;
  const int spawned = posix_spawnp(&child, "addr2line", &actions, NULL, argv, plainEnvironment);
  posix_spawn_file_actions_destroy(&actions);
  close(pipes[1]);
  size_t used = strlen(out);
  if (spawned == 0) {
    ssize_t n;
    while (used + 1 < size && (n = read(pipes[0], out + used, size - used - 1)) > 0) used += (size_t)n;
    waitpid(child, NULL, 0);
  }
  out[used] = '\0';
  close(pipes[0]);
}

static int insideRootAt(int dirfd, const char* path) {
  char where[PATH_MAX];
  return absolute(dirfd, path, where, sizeof where) && insideRoot(where);
}

static void judge(const char* call, int dirfd, const char* path) {
  char where[PATH_MAX];
  if (inside || rootCount == 0 || !onGuiThread()) return;
  if (!absolute(dirfd, path, where, sizeof where) || !insideRoot(where)) return;
  inside = 1;
  if (armFile[0] && access(armFile, F_OK) != 0) {
    inside = 0;
    return;
  }
  void* frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  uint64_t hash = 1469598103934665603ull;
  for (int i = 0; i < count; ++i) hash = (hash ^ (uintptr_t)frames[i]) * 1099511628211ull;
  for (int i = 0; i < seenCount; ++i) {
    if (seen[i] == hash) {
      inside = 0;
      return;
    }
  }
  if (seenCount < kMaxSeen) seen[seenCount++] = hash;
  /* The frames, each named in its module (a return address names the call before it). */
  static char names[65536];
  names[0] = '\0';
  const char* modules[kMaxFrames];
  uintptr_t offsets[kMaxFrames];
  for (int i = 1; i < count; ++i) {
    Dl_info info;
    if (!dladdr(frames[i], &info) || !info.dli_fname) {
      modules[i] = NULL;
      continue;
    }
    modules[i] = info.dli_fname[0] == '/' || !programPath[0] ? info.dli_fname : programPath;
    offsets[i] = (uintptr_t)frames[i] - (uintptr_t)info.dli_fbase - 1;
  }
  for (int i = 1; i < count; ++i) {
    if (!modules[i]) continue;
    uintptr_t group[kMaxFrames];
    int n = 0;
    const char* module = modules[i];
    for (int j = i; j < count; ++j) {
      if (modules[j] && strcmp(modules[j], module) == 0) {
        group[n++] = offsets[j];
        if (j != i) modules[j] = NULL;
      }
    }
    /* Named one module at a time, then put back in the stack's order below. */
    char line[256];
    snprintf(line, sizeof line, "@%s\n", module);
    strncat(names, line, sizeof names - strlen(names) - 1);
    nameFrames(module, group, n, names, sizeof names);
  }
  /* Allowed when a frame's function holds one of the allowed texts. */
  int allowed = 0;
  for (const char* item = allowList; *item && !allowed;) {
    const char* end = strchrnul(item, ':');
    char text[256];
    const size_t length = (size_t)(end - item) < sizeof text - 1 ? (size_t)(end - item) : sizeof text - 1;
    memcpy(text, item, length);
    text[length] = '\0';
    if (length > 0 && strstr(names, text)) allowed = 1;
    item = *end ? end + 1 : end;
  }
  char head[PATH_MAX + 128];
  const int headLength = snprintf(head, sizeof head, "%s: %s(\"%s\") on the GUI thread\n",
                                  allowed ? "allowed" : "found", call, where);
  const int fd = reportFd >= 0 ? reportFd : 2;
  writeAll(fd, head, (size_t)headLength);
  writeAll(fd, names, strlen(names));
  writeAll(fd, "\n", 1);
  if (!allowed) ++findings;
  inside = 0;
}

/* The C library's own `name`, looked up once. */
#define REAL(name)                           \
  static __typeof__(&name) real_##name;      \
  if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

/* Declared by the C library's headers only where sources ask for checked calls. */
int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dirfd, const char* path, int flags);
int __openat64_2(int dirfd, const char* path, int flags);

int stat(const char* path, struct stat* out) {
  REAL(stat);
  judge("stat", AT_FDCWD, path);
  return real_stat(path, out);
}
int stat64(const char* path, struct stat64* out) {
  REAL(stat64);
  judge("stat", AT_FDCWD, path);
  return real_stat64(path, out);
}
int lstat(const char* path, struct stat* out) {
  REAL(lstat);
  judge("lstat", AT_FDCWD, path);
  return real_lstat(path, out);
}
int lstat64(const char* path, struct stat64* out) {
  REAL(lstat64);
  judge("lstat", AT_FDCWD, path);
  return real_lstat64(path, out);
}
int fstatat(int dirfd, const char* path, struct stat* out, int flags) {
  REAL(fstatat);
  if (!(flags & AT_EMPTY_PATH) || (path && *path)) judge("fstatat", dirfd, path);
  return real_fstatat(dirfd, path, out, flags);
}
int fstatat64(int dirfd, const char* path, struct stat64* out, int flags) {
  REAL(fstatat64);
  if (!(flags & AT_EMPTY_PATH) || (path && *path)) judge("fstatat", dirfd, path);
  return real_fstatat64(dirfd, path, out, flags);
}
int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* out) {
  REAL(statx);
  if (!(flags & AT_EMPTY_PATH) || (path && *path)) judge("statx", dirfd, path);
  return real_statx(dirfd, path, flags, mask, out);
}
int statvfs(const char* path, struct statvfs* out) {
  REAL(statvfs);
  judge("statvfs", AT_FDCWD, path);
  return real_statvfs(path, out);
}
int statvfs64(const char* path, struct statvfs64* out) {
  REAL(statvfs64);
  judge("statvfs", AT_FDCWD, path);
  return real_statvfs64(path, out);
}
int statfs(const char* path, struct statfs* out) {
  REAL(statfs);
  judge("statfs", AT_FDCWD, path);
  return real_statfs(path, out);
}
int statfs64(const char* path, struct statfs64* out) {
  REAL(statfs64);
  judge("statfs", AT_FDCWD, path);
  return real_statfs64(path, out);
}
DIR* opendir(const char* path) {
  REAL(opendir);
  judge("opendir", AT_FDCWD, path);
  return real_opendir(path);
}
int access(const char* path, int mode) {
  REAL(access);
  judge("access", AT_FDCWD, path);
  return real_access(path, mode);
}
int faccessat(int dirfd, const char* path, int mode, int flags) {
  REAL(faccessat);
  judge("faccessat", dirfd, path);
  return real_faccessat(dirfd, path, mode, flags);
}
char* realpath(const char* path, char* resolved) {
  REAL(realpath);
  judge("realpath", AT_FDCWD, path);
  return real_realpath(path, resolved);
}

/* The open family: the mode is there only when the flags ask to create. */
static mode_t modeOf(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}
int open(const char* path, int flags, ...) {
  REAL(open);
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  judge("open", AT_FDCWD, path);
  return real_open(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  REAL(open64);
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  judge("open", AT_FDCWD, path);
  return real_open64(path, flags, mode);
}
int openat(int dirfd, const char* path, int flags, ...) {
  REAL(openat);
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  judge("openat", dirfd, path);
  return real_openat(dirfd, path, flags, mode);
}
int openat64(int dirfd, const char* path, int flags, ...) {
  REAL(openat64);
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  judge("openat", dirfd, path);
  return real_openat64(dirfd, path, flags, mode);
}
int __open_2(const char* path, int flags) {
  REAL(__open_2);
  judge("open", AT_FDCWD, path);
  return real___open_2(path, flags);
}
int __open64_2(const char* path, int flags) {
  REAL(__open64_2);
  judge("open", AT_FDCWD, path);
  return real___open64_2(path, flags);
}
int __openat_2(int dirfd, const char* path, int flags) {
  REAL(__openat_2);
  judge("openat", dirfd, path);
  return real___openat_2(dirfd, path, flags);
}
int __openat64_2(int dirfd, const char* path, int flags) {
  REAL(__openat64_2);
  judge("openat", dirfd, path);
  return real___openat64_2(dirfd, path, flags);
}

/* fopen opens inside the C library, past the open above. */
FILE* fopen(const char* path, const char* mode) {
  REAL(fopen);
  judge("fopen", AT_FDCWD, path);
  return real_fopen(path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
  REAL(fopen64);
  judge("fopen", AT_FDCWD, path);
  return real_fopen64(path, mode);
}
/* So does mkstemp, on the pattern's folder. */
int mkstemp(char* pattern) {
  REAL(mkstemp);
  judge("mkstemp", AT_FDCWD, pattern);
  return real_mkstemp(pattern);
}
int mkostemp(char* pattern, int flags) {
  REAL(mkostemp);
  judge("mkostemp", AT_FDCWD, pattern);
  return real_mkostemp(pattern, flags);
}
ssize_t readlink(const char* path, char* out, size_t size) {
  REAL(readlink);
  judge("readlink", AT_FDCWD, path);
  return real_readlink(path, out, size);
}

/* The calls that change a folder: each waits on the volume as an open does. */
int mkdir(const char* path, mode_t mode) {
  REAL(mkdir);
  judge("mkdir", AT_FDCWD, path);
  return real_mkdir(path, mode);
}
int mkdirat(int dirfd, const char* path, mode_t mode) {
  REAL(mkdirat);
  judge("mkdirat", dirfd, path);
  return real_mkdirat(dirfd, path, mode);
}
int rename(const char* from, const char* to) {
  REAL(rename);
  /* Once, on whichever end lies in a watched root. */
  if (insideRootAt(AT_FDCWD, from)) judge("rename", AT_FDCWD, from);
  else judge("rename", AT_FDCWD, to);
  return real_rename(from, to);
}
int renameat(int fromDir, const char* from, int toDir, const char* to) {
  REAL(renameat);
  if (insideRootAt(fromDir, from)) judge("renameat", fromDir, from);
  else judge("renameat", toDir, to);
  return real_renameat(fromDir, from, toDir, to);
}
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  REAL(renameat2);
  if (insideRootAt(fromDir, from)) judge("renameat2", fromDir, from);
  else judge("renameat2", toDir, to);
  return real_renameat2(fromDir, from, toDir, to, flags);
}
int unlink(const char* path) {
  REAL(unlink);
  judge("unlink", AT_FDCWD, path);
  return real_unlink(path);
}
int unlinkat(int dirfd, const char* path, int flags) {
  REAL(unlinkat);
  judge("unlinkat", dirfd, path);
  return real_unlinkat(dirfd, path, flags);
}
int rmdir(const char* path) {
  REAL(rmdir);
  judge("rmdir", AT_FDCWD, path);
  return real_rmdir(path);
}
int chmod(const char* path, mode_t mode) {
  REAL(chmod);
  judge("chmod", AT_FDCWD, path);
  return real_chmod(path, mode);
}
int truncate(const char* path, off_t length) {
  REAL(truncate);
  judge("truncate", AT_FDCWD, path);
  return real_truncate(path, length);
}
int utimensat(int dirfd, const char* path, const struct timespec times[2], int flags) {
  REAL(utimensat);
  if (path) judge("utimensat", dirfd, path);
  return real_utimensat(dirfd, path, times, flags);
}
