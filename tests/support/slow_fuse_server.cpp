// tests/support/slow_fuse_server.cpp: a FUSE file system of the tests' own
// that serves a real folder as a share whose server is slow or hangs on some
// files: every open answers after a delay drawn from a range, and the opens
// of the files named never answer (until SIGUSR1 tells the server to answer
// them from then on, the opens that wait first), while everything else
// answers at once.
// Reads, writes, renames and the rest pass straight to the real folder, so
// the program can write its sidecars there. With --slow-folder-opens the
// open of a folder (a look at its status, a listing) waits as long as a
// file's does, as on a share whose every call is slow.
//
// It can also stand for a share on a failing disk. With --failing-folder-syncs
// every sync of a folder (fsync of its descriptor) answers EIO; with
// --unsupported-folder-syncs EINVAL, as a file system that cannot sync
// folders answers. With --refused-links=<errno> every hard link answers that
// errno, as a share that refuses links does (some answer EROFS, though they
// take new files). With
// --power-cut=<file> it keeps what a disk that makes a name durable only with
// its folder's sync would: the names made (created, linked, renamed to,
// folders made) since their folder's last sync that succeeded, and the files
// written since their last sync. SIGUSR2 then cuts the power: every such name
// goes from the real folder (a folder with all it holds), every such file is
// emptied, and <file> gets the number of items lost (a decimal number).
// Removals are taken as durable at once, and a folder renamed keeps nothing
// of its contents' names.
//
// Usage: zelto_slow_fuse_server [--report=<file>] [--log=<file>] [--slow-folder-opens]
//          [--failing-folder-syncs | --unsupported-folder-syncs] [--refused-links=<errno>]
//          [--power-cut=<file>] [--granting-locks] <real-folder> <mount-point> <min-ms> <max-ms> [<never-answered-name>...]
// With --granting-locks every lock asked for is granted, and no lock is
// ever found held, as on a share whose locks are each machine's own (sshfs;
// NFS without its lock service; CIFS without byte-range locks) seen from two
// machines at once.
// It stays in the foreground until it is killed; the test detaches the mount.
// With --report, <file> holds the most opens it had under way at once (a
// decimal number), rewritten each time that figure grows. With --log, each
// path the server is asked about (a look up or status, an open, a listing,
// an access check) is added to <file> as it is asked, one line each: the
// operation, a space, the path within the share ("/IMG_0001.dng").
#define FUSE_USE_VERSION 312

#include <dirent.h>
#include <stdio.h>  // renameat2
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace {

struct Served {
  std::string real;
  int minMs = 0, maxMs = 0;
  std::set<std::string> never;  // the file names whose opens never answer
  int report = -1;     // the file that holds the most opens at once; -1 for none
  int folderSyncAnswer = 0;  // what every folder sync answers (an errno); 0: it syncs
  int linkAnswer = 0;        // what every hard link answers (an errno); 0: it links
  std::string powerCut;  // where the cut's count goes; empty: nothing kept
  int log = -1;        // the file each path asked about is added to; -1 for none
  bool slowFolderOpens = false;  // a folder's open waits as a file's does
};

Served served;

// What a power cut takes: names made since their folder's last sync, and
// files (by inode) written since their last sync.
struct Unsynced {
  std::mutex m;
  std::set<std::string> names;  // paths in the share, "/a/b"
  std::set<ino_t> files;
};
Unsynced unsynced;

std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

void nameMade(const char* path) {
  if (served.powerCut.empty()) return;
  const std::lock_guard lock(unsynced.m);
  unsynced.names.insert(path);
}

void nameGone(const char* path) {
  if (served.powerCut.empty()) return;
  const std::lock_guard lock(unsynced.m);
  unsynced.names.erase(path);
}

void fileWritten(int fd) {
  struct stat st {};
  if (served.powerCut.empty() || ::fstat(fd, &st) != 0) return;
  const std::lock_guard lock(unsynced.m);
  unsynced.files.insert(st.st_ino);
}

void fileSynced(int fd) {
  struct stat st {};
  if (served.powerCut.empty() || ::fstat(fd, &st) != 0) return;
  const std::lock_guard lock(unsynced.m);
  unsynced.files.erase(st.st_ino);
}

void folderSynced(const std::string& folder) {
  if (served.powerCut.empty()) return;
  const std::lock_guard lock(unsynced.m);
  std::erase_if(unsynced.names, [&](const std::string& name) { return parentOf(name) == folder; });
}
// Set by SIGUSR1: the files that never answered answer from now on.
std::atomic<bool> neverReleased{false};

void releaseNever(int) { neverReleased.store(true); }

std::atomic<int> opening{0};
std::atomic<int> mostOpening{0};
std::mutex reporting;

// Counts an open under way while it lives, and reports a new most.
class OpenUnderWay {
 public:
  OpenUnderWay() {
    const int now = ++opening;
    int most = mostOpening.load();
    while (now > most && !mostOpening.compare_exchange_weak(most, now)) {
    }
    if (now > most && served.report >= 0) {
      const std::lock_guard lock(reporting);
      const std::string text = std::to_string(mostOpening.load()) + "\n";
      if (::ftruncate(served.report, 0) == 0 && ::pwrite(served.report, text.data(), text.size(), 0) < 0) {
        // the count is for the test; the open goes on regardless
      }
    }
  }
  ~OpenUnderWay() { --opening; }
  OpenUnderWay(const OpenUnderWay&) = delete;
  OpenUnderWay& operator=(const OpenUnderWay&) = delete;
};

std::string realPath(const char* path) { return served.real + path; }

// Writes down that `path` was asked about; one write of the whole line to a
// file opened for appending, so that lines of threads side by side never mix.
void asked(const char* operation, const char* path) {
  if (served.log < 0) return;
  const std::string line = std::string(operation) + " " + path + "\n";
  if (::write(served.log, line.data(), line.size()) < 0) {
    // the log is for the test; the request goes on regardless
  }
}

int fail() { return -errno; }

// How long this open waits before it answers.
std::chrono::milliseconds openDelay() {
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> ms(served.minMs, served.maxMs);
  return std::chrono::milliseconds(ms(random));
}

bool neverAnswered(const char* path) {
  if (served.never.empty()) return false;
  const char* name = std::strrchr(path, '/');
  return served.never.contains(name ? name + 1 : path);
}

int getattrOf(const char* path, struct stat* st, fuse_file_info* fi) {
  asked("getattr", path);
  const int r = fi ? ::fstat(static_cast<int>(fi->fh), st) : ::lstat(realPath(path).c_str(), st);
  return r == 0 ? 0 : fail();
}

int readdirOf(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  asked("readdir", path);
  DIR* dir = ::opendir(realPath(path).c_str());
  if (!dir) return fail();
  while (const dirent* e = ::readdir(dir)) {
    struct stat st {};
    st.st_ino = e->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
    if (fill(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  ::closedir(dir);
  return 0;
}

int openOf(const char* path, fuse_file_info* fi) {
  asked("open", path);
  const OpenUnderWay counted;
  if (neverAnswered(path)) {
    while (!neverReleased.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(openDelay());
  // Direct reads are the share's to serve: the real folder is read through
  // its cache, as a NAS serves from its own (its buffers need no alignment).
  const int fd = ::open(realPath(path).c_str(), fi->flags & ~(O_NOFOLLOW | O_DIRECT));
  if (fd < 0) return fail();
  fi->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int opendirOf(const char* path, fuse_file_info*) {
  asked("opendir", path);
  std::this_thread::sleep_for(openDelay());
  return 0;
}

int createOf(const char* path, mode_t mode, fuse_file_info* fi) {
  const int fd = ::open(realPath(path).c_str(), fi->flags & ~O_DIRECT, mode);
  if (fd < 0) return fail();
  fi->fh = static_cast<std::uint64_t>(fd);
  nameMade(path);
  fileWritten(fd);
  return 0;
}

int readOf(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  const ssize_t n = ::pread(static_cast<int>(fi->fh), buf, size, offset);
  return n < 0 ? fail() : static_cast<int>(n);
}

int writeOf(const char*, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buf, size, offset);
  if (n < 0) return fail();
  fileWritten(static_cast<int>(fi->fh));
  return static_cast<int>(n);
}

int releaseOf(const char*, fuse_file_info* fi) {
  ::close(static_cast<int>(fi->fh));
  return 0;
}

int fsyncOf(const char*, int dataOnly, fuse_file_info* fi) {
  const int fd = static_cast<int>(fi->fh);
  if ((dataOnly ? ::fdatasync(fd) : ::fsync(fd)) != 0) return fail();
  fileSynced(fd);
  return 0;
}

int fsyncdirOf(const char* path, int, fuse_file_info*) {
  if (served.folderSyncAnswer != 0) return -served.folderSyncAnswer;
  const int fd = ::open(realPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail();
  const int r = ::fsync(fd) == 0 ? 0 : fail();
  ::close(fd);
  if (r == 0) folderSynced(path);
  return r;
}

int renameOf(const char* from, const char* to, unsigned int flags) {
  // A share that refuses links still moves a file without replacing one,
  // else nothing could be put in place there without a risk.
  if (flags != 0 && (served.linkAnswer == 0 || flags != RENAME_NOREPLACE)) return -EINVAL;
  if (::renameat2(AT_FDCWD, realPath(from).c_str(), AT_FDCWD, realPath(to).c_str(), flags) != 0) return fail();
  nameGone(from);
  nameMade(to);
  return 0;
}

int linkOf(const char* from, const char* to) {
  if (served.linkAnswer != 0) return -served.linkAnswer;
  if (::link(realPath(from).c_str(), realPath(to).c_str()) != 0) return fail();
  nameMade(to);
  return 0;
}

int unlinkOf(const char* path) {
  if (::unlink(realPath(path).c_str()) != 0) return fail();
  nameGone(path);
  return 0;
}
int mkdirOf(const char* path, mode_t mode) {
  if (::mkdir(realPath(path).c_str(), mode) != 0) return fail();
  nameMade(path);
  return 0;
}
int rmdirOf(const char* path) {
  if (::rmdir(realPath(path).c_str()) != 0) return fail();
  nameGone(path);
  return 0;
}
int chmodOf(const char* path, mode_t mode, fuse_file_info*) {
  return ::chmod(realPath(path).c_str(), mode) == 0 ? 0 : fail();
}
int chownOf(const char* path, uid_t uid, gid_t gid, fuse_file_info*) {
  return ::lchown(realPath(path).c_str(), uid, gid) == 0 ? 0 : fail();
}

int truncateOf(const char* path, off_t size, fuse_file_info* fi) {
  const int r = fi ? ::ftruncate(static_cast<int>(fi->fh), size) : ::truncate(realPath(path).c_str(), size);
  if (r != 0) return fail();
  if (fi) fileWritten(static_cast<int>(fi->fh));
  return 0;
}

int utimensOf(const char* path, const timespec times[2], fuse_file_info*) {
  return ::utimensat(AT_FDCWD, realPath(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : fail();
}

// Every lock is granted; a test for one finds none in its way.
int lockOf(const char*, struct fuse_file_info*, int cmd, struct flock* lock) {
  if (cmd == F_GETLK) lock->l_type = F_UNLCK;
  return 0;
}

int statfsOf(const char* path, struct statvfs* st) {
  asked("statfs", path);
  return ::statvfs(realPath(path).c_str(), st) == 0 ? 0 : fail();
}

int accessOf(const char* path, int mask) {
  asked("access", path);
  return ::access(realPath(path).c_str(), mask) == 0 ? 0 : fail();
}

void* initOf(fuse_conn_info*, fuse_config* config) {
  config->use_ino = 1;
  // Every look at a file goes to the server, as on a share that others change.
  config->entry_timeout = config->attr_timeout = config->negative_timeout = 0;
  return nullptr;
}

// The power cut: what was not synced goes from the real folder. Runs on a
// thread of its own, woken by SIGUSR2.
void cutPowerOnSignal(sigset_t signals) {
  for (int signal = 0; sigwait(&signals, &signal) == 0;) {
    const std::lock_guard lock(unsynced.m);
    std::uintmax_t lost = 0;
    std::error_code ec;
    for (const std::string& name : unsynced.names) {
      const std::uintmax_t removed = std::filesystem::remove_all(served.real + name, ec);
      if (!ec && removed != static_cast<std::uintmax_t>(-1)) lost += removed;
    }
    unsynced.names.clear();
    for (auto it = std::filesystem::recursive_directory_iterator(served.real, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && unsynced.files.count(st.st_ino) &&
          st.st_size > 0 && ::truncate(it->path().c_str(), 0) == 0) {
        ++lost;
      }
    }
    unsynced.files.clear();
    const std::string text = std::to_string(lost) + "\n";
    const int out = ::open(served.powerCut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out >= 0) {
      if (::write(out, text.data(), text.size()) < 0) {
        // the test waits for the count and fails without it
      }
      ::close(out);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argv[0];
  constexpr std::string_view kReport = "--report=", kFailingFolderSyncs = "--failing-folder-syncs",
                             kUnsupportedFolderSyncs = "--unsupported-folder-syncs", kPowerCut = "--power-cut=",
                             kLog = "--log=", kRefusedLinks = "--refused-links=", kGrantingLocks = "--granting-locks",
                             kSlowFolderOpens = "--slow-folder-opens";
  bool grantingLocks = false;
  for (; argc > 1 && std::string_view(argv[1]).starts_with("--"); --argc, ++argv) {
    const std::string_view option(argv[1]);
    if (option.starts_with(kReport)) {
      const std::string file(option.substr(kReport.size()));
      served.report = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (served.report < 0) {
        std::fprintf(stderr, "%s: cannot write the report %s: %s\n", program, file.c_str(), std::strerror(errno));
        return 2;
      }
    } else if (option.starts_with(kLog)) {
      const std::string file(option.substr(kLog.size()));
      served.log = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_APPEND, 0600);
      if (served.log < 0) {
        std::fprintf(stderr, "%s: cannot write the log %s: %s\n", program, file.c_str(), std::strerror(errno));
        return 2;
      }
    } else if (option == kSlowFolderOpens) {
      served.slowFolderOpens = true;
    } else if (option == kFailingFolderSyncs) {
      served.folderSyncAnswer = EIO;
    } else if (option == kUnsupportedFolderSyncs) {
      served.folderSyncAnswer = EINVAL;
    } else if (option.starts_with(kRefusedLinks) && std::atoi(argv[1] + kRefusedLinks.size()) > 0) {
      served.linkAnswer = std::atoi(argv[1] + kRefusedLinks.size());
    } else if (option == kGrantingLocks) {
      grantingLocks = true;
    } else if (option.starts_with(kPowerCut) && option.size() > kPowerCut.size()) {
      served.powerCut = std::string(option.substr(kPowerCut.size()));
    } else {
      std::fprintf(stderr, "%s: unknown option %s\n", program, argv[1]);
      return 2;
    }
  }
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: %s [--report=<file>] [--log=<file>] [--slow-folder-opens] "
                 "[--failing-folder-syncs | --unsupported-folder-syncs] "
                 "[--refused-links=<errno>] [--power-cut=<file>] [--granting-locks] <real-folder> <mount-point> <min-ms> <max-ms> [<never-answered-name>...]\n",
                 program);
    return 2;
  }
  served.real = argv[1];
  served.minMs = std::atoi(argv[3]);
  served.maxMs = std::max(served.minMs, std::atoi(argv[4]));
  for (int i = 5; i < argc; ++i) served.never.insert(argv[i]);
  std::signal(SIGUSR1, releaseNever);
  // SIGUSR2 is taken by the power cut's thread alone: every thread made
  // from here on has it blocked.
  sigset_t cut;
  sigemptyset(&cut);
  sigaddset(&cut, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &cut, nullptr);
  if (!served.powerCut.empty()) std::thread(cutPowerOnSignal, cut).detach();

  fuse_operations ops{};
  ops.init = initOf;
  ops.getattr = getattrOf;
  ops.readdir = readdirOf;
  if (served.slowFolderOpens) ops.opendir = opendirOf;
  ops.open = openOf;
  ops.create = createOf;
  ops.read = readOf;
  ops.write = writeOf;
  ops.release = releaseOf;
  ops.fsync = fsyncOf;
  ops.fsyncdir = fsyncdirOf;
  ops.rename = renameOf;
  ops.link = linkOf;
  ops.unlink = unlinkOf;
  ops.mkdir = mkdirOf;
  ops.rmdir = rmdirOf;
  ops.chmod = chmodOf;
  ops.chown = chownOf;
  ops.truncate = truncateOf;
  ops.utimens = utimensOf;
  ops.statfs = statfsOf;
  ops.access = accessOf;
  if (grantingLocks) ops.lock = lockOf;

  char name[] = "zelto_slow_fuse_server", o[] = "-o", options[] = "fsname=slowshare,subtype=slowshare";
  char* args[] = {name, o, options, nullptr};
  fuse_args fargs = FUSE_ARGS_INIT(3, args);
  fuse* f = fuse_new(&fargs, &ops, sizeof ops, nullptr);
  if (!f || fuse_mount(f, argv[2]) != 0) return 1;
  fuse_loop_config* config = fuse_loop_cfg_create();
  // Each open that waits holds a thread: enough for every caller at once.
  fuse_loop_cfg_set_max_threads(config, 256);
  fuse_loop_cfg_set_idle_threads(config, 64);
  const int r = fuse_loop_mt(f, config);
  fuse_loop_cfg_destroy(config);
  fuse_unmount(f);
  fuse_destroy(f);
  return r == 0 ? 0 : 1;
}
