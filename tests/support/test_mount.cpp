/*
 * Puts real mounts under a test (tmpfs, ext4 on a loop device, read-only binds, FUSE shares) and
 * takes them away when their objects go. The factories return null where the system refuses the
 * mount or lacks a tool. The FUSE shares all start through serve(), which forks the server and
 * waits for the mount to appear; after that the test steers the server with signals and reads what
 * it did from files in the temporary folder. Between stopServer() and the next unwatch(), the
 * volume guard watches the mount.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include "tests/support/test_mount.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/command_output.h"
#include "tests/support/wait_limits.h"

namespace zelto {

namespace fs = std::filesystem;

// The object is made only after the mount succeeded, so a refused mount leaves nothing to detach.
std::unique_ptr<TestMount> TestMount::tmpfs(const fs::path& folder, std::size_t bytes, const std::string& source) {
  fs::create_directories(folder);
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount(source.c_str(), folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) return nullptr;
  return std::unique_ptr<TestMount>(new TestMount(folder));
}

// Needs root for the loop device and the mount, and both tools on the PATH; otherwise null.
std::unique_ptr<TestMount> TestMount::ext4(const fs::path& image, const fs::path& folder, std::size_t bytes) {
  if (::geteuid() != 0 || std::system("command -v mkfs.ext4 >/dev/null 2>&1 && command -v losetup >/dev/null 2>&1") != 0)
    return nullptr;
  fs::create_directories(folder);
  // resize_file works only on a file that exists, so the lambda creates an empty image (or empties
  // an old one) before the size is set.
  fs::resize_file([&] {
    std::FILE* f = std::fopen(image.c_str(), "wb");
    if (f) std::fclose(f);
    return image;
  }(), bytes);
  const std::string quoted = "'" + image.string() + "'";
  if (std::system(("mkfs.ext4 -q -F " + quoted + " >/dev/null 2>&1").c_str()) != 0) return nullptr;
  // losetup picks a free loop device and prints its name with a line end, which has to go before
  // the name can serve as a path.
  std::string loop = commandOutput("losetup -f --show " + quoted + " 2>/dev/null");
  while (!loop.empty() && (loop.back() == '\n' || loop.back() == ' ')) loop.pop_back();
  if (loop.empty()) return nullptr;
  // Made before the mount, so that a refused mount still gives the loop device back through the
  // destructor.
  std::unique_ptr<TestMount> mounted(new TestMount(folder, loop));
  if (::mount(loop.c_str(), folder.c_str(), "ext4", MS_NOSUID | MS_NODEV, nullptr) != 0) return nullptr;
  return mounted;
}

// Binds the folder onto itself, so only this view of it turns read-only and the file system
// beneath stays as it was.
std::unique_ptr<TestMount> TestMount::readOnly(const fs::path& folder) {
  if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return nullptr;
  std::unique_ptr<TestMount> bound(new TestMount(folder));
  // A second call is needed because Linux ignores MS_RDONLY in the call that makes a bind. If it
  // is refused, `bound` takes the writable bind away again.
  if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) return nullptr;
  return bound;
}

// The detach is lazy, so it works even while files in the mount are open. It comes before the loop
// device is released, which the mounted file system still uses.
TestMount::~TestMount() {
  ::umount2(at_.c_str(), MNT_DETACH);
  if (!loop_.empty()) std::system(("losetup -d '" + loop_ + "' >/dev/null 2>&1").c_str());
}

namespace {

// Sets or clears the immutable flag of `folder`; false when refused.
bool setImmutable(const fs::path& folder, bool on) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // The flags are read first and written back with one bit changed, so the folder's other
  // attributes survive.
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

}  // namespace

std::unique_ptr<ImmutableFolder> ImmutableFolder::mark(const fs::path& folder) {
  if (!setImmutable(folder, true)) return nullptr;
  return std::unique_ptr<ImmutableFolder>(new ImmutableFolder(folder));
}

// An immutable folder can neither lose entries nor be removed, so the flag has to go before the
// test's folder is deleted.
ImmutableFolder::~ImmutableFolder() { setImmutable(at_, false); }

namespace {

// A mounted file system has another device number than the folder that holds its mount point. A
// bind within one file system would not be noticed this way.
bool isMountedAt(const fs::path& at) {
  struct stat inner {}, outer {};
  return ::stat(at.c_str(), &inner) == 0 && ::stat(at.parent_path().c_str(), &outer) == 0 &&
         inner.st_dev != outer.st_dev;
}

}  // namespace

std::unique_ptr<FuseMount> FuseMount::bindfs(const fs::path& real, const fs::path& at, const std::string& options) {
  if (std::system("command -v bindfs >/dev/null 2>&1") != 0) return nullptr;
  // -f keeps bindfs in the foreground, so the forked pid stays the server's and signals and
  // waitpid reach it.
  std::vector<std::string> argv{"bindfs", "-f"};
  if (!options.empty()) argv.insert(argv.end(), {"-o", options});
  argv.insert(argv.end(), {real.string(), at.string()});
  return serve(argv, at);
}

namespace {

// A file of this process's own in the temporary folder, for one share's server.
fs::path shareFile(const char* ending) {
  // The pid keeps test processes apart and the counter the files within one: the first slow share
  // of process 4711 gets 4711-1.opens and 4711-2.asked.
  static std::atomic<int> files{0};
  return fs::temp_directory_path() /
         ("zelto-slow-share-" + std::to_string(::getpid()) + "-" + std::to_string(++files) + ending);
}

}  // namespace

std::unique_ptr<FuseMount> FuseMount::slow(const fs::path& real, const fs::path& at, std::chrono::milliseconds fastest,
                                           std::chrono::milliseconds slowest, const std::string& neverAnswered) {
  std::vector<std::string> names;
  // An empty name means that no file is held back.
  if (!neverAnswered.empty()) names.push_back(neverAnswered);
  return slow(real, at, fastest, slowest, names);
}

std::unique_ptr<FuseMount> FuseMount::slow(const fs::path& real, const fs::path& at, std::chrono::milliseconds fastest,
                                           std::chrono::milliseconds slowest,
                                           const std::vector<std::string>& neverAnswered) {
  return slow(real, at, fastest, slowest, neverAnswered, {});
}

std::unique_ptr<FuseMount> FuseMount::crawling(const fs::path& real, const fs::path& at,
                                               std::chrono::milliseconds fastest, std::chrono::milliseconds slowest) {
  return slow(real, at, fastest, slowest, {}, {"--slow-folder-opens"});
}

std::unique_ptr<FuseMount> FuseMount::slow(const fs::path& real, const fs::path& at, std::chrono::milliseconds fastest,
                                           std::chrono::milliseconds slowest,
                                           const std::vector<std::string>& neverAnswered,
                                           const std::vector<std::string>& options) {
  const fs::path report = shareFile(".opens");
  const fs::path log = shareFile(".asked");
  std::vector<std::string> argv{ZELTO_SLOW_FUSE_SERVER, "--report=" + report.string(), "--log=" + log.string()};
  // The server reads options only up to the first argument without leading dashes, so they go
  // before the folders. Whatever follows the two delays is taken as a held file's name.
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {real.string(), at.string(), std::to_string(fastest.count()), std::to_string(slowest.count())});
  argv.insert(argv.end(), neverAnswered.begin(), neverAnswered.end());
  auto mount = serve(argv, at);
  if (mount) {
    mount->report_ = report;
    mount->log_ = log;
  } else {
    // The server may have created both files before it gave up, and no FuseMount knows of them yet
    // to remove them.
    std::error_code ec;
    fs::remove(report, ec);
    fs::remove(log, ec);
  }
  return mount;
}

std::unique_ptr<FuseMount> FuseMount::losingUnsynced(const fs::path& real, const fs::path& at, FolderSyncs folderSyncs) {
  static std::atomic<int> shares{0};
  const fs::path report = fs::temp_directory_path() / ("zelto-unsynced-share-" + std::to_string(::getpid()) + "-" +
                                                       std::to_string(++shares) + ".cut");
  std::error_code ec;
  // cutPower() takes any number in this file as the server's answer, so one left by an earlier
  // process with the same pid must not remain.
  fs::remove(report, ec);
  std::vector<std::string> argv{ZELTO_SLOW_FUSE_SERVER, "--power-cut=" + report.string()};
  if (folderSyncs == FolderSyncs::failWithEIO) argv.push_back("--failing-folder-syncs");
  if (folderSyncs == FolderSyncs::unsupported) argv.push_back("--unsupported-folder-syncs");
  argv.insert(argv.end(), {real.string(), at.string(), "0", "0"});
  auto mount = serve(argv, at);
  if (mount) mount->cutReport_ = report;
  return mount;
}

// Returns the number of items lost, or -1 when there is no server, the share was not made by
// losingUnsynced(), or no count came.
int FuseMount::cutPower() {
  if (server_ <= 0 || cutReport_.empty()) return -1;
  ::kill(server_, SIGUSR2);
  int lost = -1;
  // The server empties the file before it writes the count. Reading an empty file fails and leaves
  // `lost` at -1, so the polling goes on.
  testing_support::pollUntil([&] {
    std::ifstream in(cutReport_);
    return static_cast<bool>(in >> lost);
  });
  std::error_code ec;
  // Removed so that a further cut waits for its own count.
  fs::remove(cutReport_, ec);
  return lost;
}

// `linkError` is a positive errno: EROFS (30) becomes --refused-links=30. For 0 the server exits
// over an unknown option and the result is null.
std::unique_ptr<FuseMount> FuseMount::refusingLinks(const fs::path& real, const fs::path& at, int linkError) {
  return serve({ZELTO_SLOW_FUSE_SERVER, "--refused-links=" + std::to_string(linkError), real.string(), at.string(), "0",
                "0"},
               at);
}

std::unique_ptr<FuseMount> FuseMount::grantingLocks(const fs::path& real, const fs::path& at) {
  return serve({ZELTO_SLOW_FUSE_SERVER, "--granting-locks", real.string(), at.string(), "0", "0"}, at);
}

// Opens are not delayed and no report is kept, so pathsAsked() works here while mostOpensAtOnce()
// gives 0.
std::unique_ptr<FuseMount> FuseMount::recording(const fs::path& real, const fs::path& at) {
  const fs::path log = shareFile(".asked");
  auto mount = serve({ZELTO_SLOW_FUSE_SERVER, "--log=" + log.string(), real.string(), at.string(), "0", "0"}, at);
  if (mount) {
    mount->log_ = log;
  } else {
    std::error_code ec;
    fs::remove(log, ec);
  }
  return mount;
}

int FuseMount::mostOpensAtOnce() const {
  if (report_.empty()) return 0;
  std::ifstream in(report_);
  int most = 0;
  // The file is still empty before the first open, which counts as 0.
  return in >> most ? most : 0;
}

std::vector<std::string> FuseMount::pathsAsked() const {
  std::vector<std::string> paths;
  if (log_.empty()) return paths;
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line)) {
    // Cuts at the first space only, so "open /my photo.dng" gives "/my photo.dng". Repeated
    // requests stay in the list, in the order written.
    const auto space = line.find(' ');
    if (space != std::string::npos) paths.push_back(line.substr(space + 1));
  }
  return paths;
}

std::unique_ptr<FuseMount> FuseMount::serve(const std::vector<std::string>& argv, const fs::path& at) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return nullptr;
  fs::create_directories(at);
  // Built before the fork, as the child of a process with several threads may call little more
  // than exec and _exit. The pointers lead into `argv`, which outlives their use.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t server = ::fork();
  if (server == 0) {
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  // From here the object owns the server, so a return without a mount also kills and reaps it.
  std::unique_ptr<FuseMount> mount(new FuseMount(at, server));
  testing_support::pollUntil([&] {
    // This waitpid reaps the server, after which its pid may go to another process; -1 keeps later
    // signals from it.
    if (::waitpid(server, nullptr, WNOHANG) == server) mount->server_ = -1;  // it gave up
    return mount->server_ < 0 || isMountedAt(at);
  });
  if (mount->server_ < 0 || !isMountedAt(at)) return nullptr;
  return mount;
}

namespace {

// The volume guard's calls (volume_guard.c), none where it is not linked in.
template <class Call>
Call guardCall(const char* name) {
  // dlsym gives null for a name that is not linked in, so callers test the pointer before calling.
  return reinterpret_cast<Call>(::dlsym(RTLD_DEFAULT, name));
}

int guardFindings() {
  const auto findings = guardCall<int (*)()>("zelto_volume_guard_findings");
  return findings ? findings() : 0;
}

}  // namespace

FuseMount::~FuseMount() {
  unwatch();
  // The test for a positive pid matters: kill() with -1 would signal every process this one may
  // signal, and with 0 its own group.
  if (server_ > 0) {
    ::kill(server_, SIGCONT);
    ::kill(server_, SIGKILL);
    ::waitpid(server_, nullptr, 0);
  }
  ::umount2(at_.c_str(), MNT_DETACH);
  // The files go last, when the server can no longer write to them.
  std::error_code ec;
  if (!report_.empty()) fs::remove(report_, ec);
  if (!cutReport_.empty()) fs::remove(cutReport_, ec);
  if (!log_.empty()) fs::remove(log_, ec);
}

namespace {

bool everyThreadStopped(pid_t pid) {
  std::error_code ec;
  bool any = false;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The line reads like "4711 (name) T ...", with the state two characters after the closing
    // bracket. The name may hold brackets itself, hence the search from the end.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T') return false;
    any = true;
  }
  // False when no thread was listed, as when the process is gone.
  return any;
}

}  // namespace

// Releases held files for the rest of the server's life. Waiting opens look every 20 ms and then
// still take their normal delay.
void FuseMount::answerHeldFile() {
  if (server_ > 0) ::kill(server_, SIGUSR1);
}

void FuseMount::stopServer() {
  // While the server is stopped, a call that touches the mount on the GUI
  // thread (it would wait there) is found by the volume guard, and fails
  // the test as the server goes on or ends.
  if (!watched_) {
    if (const auto watch = guardCall<void (*)(const char*)>("zelto_volume_guard_watch")) watch(at_.c_str());
    watched_ = true;
    // The count so far is the baseline, so earlier findings are not charged to this stop. A second
    // stop without a continue keeps the first baseline.
    guardFindings_ = guardFindings();
  }
  if (server_ > 0) {
    ::kill(server_, SIGSTOP);
    // A thread of the server that runs late would still take the next
    // request and leave it unanswered for good, a wait no signal ends; the
    // test goes on once every thread is stopped.
    testing_support::pollUntil([&] { return everyThreadStopped(server_); });
  }
}

// Ends the watch and reports what it found, once per watch however many callers come. With 3
// findings at the stop and 5 now, it reports 2.
void FuseMount::unwatch() {
  if (!watched_) return;
  watched_ = false;
  if (const auto forget = guardCall<void (*)(const char*)>("zelto_volume_guard_forget")) forget(at_.c_str());
  if (const int found = guardFindings() - guardFindings_; found > 0) {
    ADD_FAILURE() << "the volume guard found " << found << " call(s) touching " << at_.string()
                  << " on the GUI thread while its server was stopped; each is written above with its stack";
  }
}

void FuseMount::continueServer() {
  // Comes before SIGCONT, so that calls made once the server answers again are not counted.
  unwatch();
  if (server_ > 0) ::kill(server_, SIGCONT);
}

// wchan names the kernel function a thread sleeps in, and request_wait_answer is where a caller
// waits for a FUSE reply. So this is true when the server itself waits on another FUSE mount, such
// as one holding its real folder.
bool FuseMount::serverWaits() const {
  if (server_ <= 0) return false;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(server_) + "/task", ec)) {
    std::ifstream wchan(task.path() / "wchan");
    std::string line;
    if (std::getline(wchan, line) && line == "request_wait_answer") return true;
  }
  return false;
}

void FuseMount::endServer() {
  unwatch();  // accesses fail at once from now on
  if (server_ <= 0) return;
  ::kill(server_, SIGKILL);
  ::waitpid(server_, nullptr, 0);
  // The mount stays attached without a server until the destructor detaches it.
  server_ = -1;
}

// Takes all space left on the file system of `folder`, so that should be a small one, such as a
// tmpfs with a size.
void fillFileSystem(const fs::path& folder) {
  const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::vector<char> block(64 * 1024, '\0');
  for (std::size_t size = block.size(); size > 0;) {
    const ssize_t n = ::write(fd, block.data(), size);
    if (n < 0 && errno == ENOSPC) {
      // Halving goes from 65536 bytes down to 1 and then 0, which ends the loop after 17 ENOSPC
      // answers. An interrupted write is tried again at the same size.
      size /= 2;  // the last blocks go in smaller pieces
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  ::close(fd);
}

}  // namespace zelto
