/*
 * Keeps one inotify watch per folder and a map from watch descriptor to path, since an event
 * carries only the descriptor and a name. The map is filled before the reader thread starts and
 * afterwards changed only on that thread, so it needs no lock. The thread sleeps in poll, drains
 * the queued events into one batch, adds or drops watches as folders come and go, then calls the
 * callback once. An eventfd wakes it to stop.
 */
#include "platform/fs/inotify_notifier.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zelto {
namespace {

// The last two flags limit what is watched: adding a watch fails if the name is no longer a folder
// or is a symbolic link.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR | IN_DONT_FOLLOW;

// The slash check keeps siblings apart: "/a/bc" starts with "/a/b" but is not under it.
bool isUnder(const std::string& path, const std::string& folder) {
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          path[folder.size()] == '/');
}

}  // namespace

std::unique_ptr<InotifyNotifier> InotifyNotifier::start(const std::string& root, Callback callback) {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  int stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd < 0) {
    close(fd);
    return nullptr;
  }
  std::unique_ptr<InotifyNotifier> n(new InotifyNotifier(fd, stopFd, root, std::move(callback)));
  n->rootWatch_ = inotify_add_watch(fd, root.c_str(), kMask);
  // The destructor closes both descriptors here; no thread has started, so it skips the join.
  if (n->rootWatch_ < 0) return nullptr;
  n->paths_[n->rootWatch_] = root;
  n->watchTree(root);
  n->thread_ = std::jthread([p = n.get()](std::stop_token stop) { p->read(stop); });
  return n;
}

InotifyNotifier::InotifyNotifier(int fd, int stopFd, std::string root, Callback callback)
    : fd_(fd), stopFd_(stopFd), root_(std::move(root)), callback_(std::move(callback)) {}

InotifyNotifier::~InotifyNotifier() {
  if (thread_.joinable()) {
    thread_.request_stop();
    std::uint64_t one = 1;
    // The stop request alone would not end a poll that waits without a timeout; this write does.
    [[maybe_unused]] auto w = write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  close(fd_);
  close(stopFd_);
}

// Adds watches on every folder below `folder` (which is watched already).
void InotifyNotifier::watchTree(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> children;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    std::string child = folder + "/" + e->d_name;
    bool isDir = e->d_type == DT_DIR;
    // Some file systems do not fill in the entry type, so it is looked up, without following
    // links.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      isDir = lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (isDir) children.push_back(std::move(child));
  }
  // Closed before the recursion, so a deep tree does not hold one open directory per level.
  closedir(dir);
  for (const auto& child : children) {
    int wd = inotify_add_watch(fd_, child.c_str(), kMask);
    if (wd < 0) {
      if (errno == ENOSPC && !limitReached_.exchange(true)) {
        std::fprintf(stderr,
                     "Folder watch: the inotify watch limit is reached under %s; folders beyond "
                     "it are found by the periodic rescan\n",
                     root_.c_str());
      }
      continue;
    }
    paths_[wd] = child;
    watchTree(child);
  }
}

void InotifyNotifier::forgetTree(const std::string& folder) {
  for (auto it = paths_.begin(); it != paths_.end();) {
    if (it->first != rootWatch_ && isUnder(it->second, folder)) {
      inotify_rm_watch(fd_, it->first);
      it = paths_.erase(it);
    } else {
      ++it;
    }
  }
}

void InotifyNotifier::handleBuffer(const char* data, long length, std::vector<std::string>& paths,
                                   bool& rescan) {
  for (long offset = 0; offset < length;) {
    inotify_event ev{};
    std::memcpy(&ev, data + offset, sizeof ev);
    const char* name = data + offset + sizeof(inotify_event);
    offset += static_cast<long>(sizeof(inotify_event) + ev.len);
    // Checked before the lookup, as an overflow event has descriptor -1 and belongs to no watch.
    if (ev.mask & IN_Q_OVERFLOW) {
      rescan = true;
      continue;
    }
    auto it = paths_.find(ev.wd);
    if (it == paths_.end()) continue;  // a watch already given up
    const std::string folder = it->second;
    if (ev.wd == rootWatch_ && (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))) {
      rescan = true;
      if (ev.mask & IN_IGNORED) paths_.erase(it);
      continue;
    }
    if (ev.mask & IN_IGNORED) {
      paths_.erase(it);
      continue;
    }
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) continue;  // the parent reports the name
    std::string path = ev.len > 0 ? folder + "/" + std::string(name) : folder;
    if (ev.mask & IN_ISDIR) {
      // A watch follows the folder itself, not its name, so it would go on reporting under the old
      // path.
      if (ev.mask & IN_MOVED_FROM) forgetTree(path);
      if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
        // Must come before the new watch is recorded under this same path, or it would drop that
        // one too.
        forgetTree(path);
        // Watched before it is listed: a subfolder made in between shows up in the listing, as an
        // event, or both.
        int wd = inotify_add_watch(fd_, path.c_str(), kMask);
        if (wd >= 0) {
          paths_[wd] = path;
          watchTree(path);
        }
      }
    }
    paths.push_back(std::move(path));
  }
}

void InotifyNotifier::read(std::stop_token stop) {
  alignas(inotify_event) char buffer[64 * 1024];
  while (!stop.stop_requested()) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Stopping wins over events that are waiting, which are dropped without a callback.
    if (fds[1].revents) return;
    std::vector<std::string> paths;
    bool rescan = false;
    for (;;) {
      // The descriptor is non-blocking, so the loop ends once the queue is empty.
      long n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      handleBuffer(buffer, n, paths, rescan);
    }
    if (!paths.empty() || rescan) callback_(std::move(paths), rescan);
  }
}

}  // namespace zelto
