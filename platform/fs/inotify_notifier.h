// platform/fs/inotify_notifier.h: recursive change notifications for one
// folder tree over inotify.
//
// The notifier puts a watch on every folder of the tree (symbolic links are
// not followed) and hands the paths that may have changed to a callback on
// its own reader thread. Nothing is said about what happened to a path: the
// receiver looks at the file system itself. Folders that appear or move in
// get watches and are reported as paths (their files may predate the
// watch, so the receiver lists the subtree); after a folder moves the
// watch-to-path map follows it. `rescan` is set when the kernel dropped
// events (IN_Q_OVERFLOW) or the root itself was deleted, moved or
// unmounted. When the per-user watch limit (fs.inotify.max_user_watches)
// is reached, folders beyond it are left unwatched, `watchLimitReached`
// turns true and one line says so on stderr; the receiver's periodic
// rescan then covers them.
//
// Example:
//   auto n = InotifyNotifier::start("/photos", [&](auto paths, bool rescan) { ... });
//   if (!n) /* could not watch */;
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zelto {

class InotifyNotifier {
 public:
  /// Called on the reader thread with the paths of one batch of events.
  using Callback = std::function<void(std::vector<std::string> paths, bool rescan)>;

  /// Watches the tree under `root` (an absolute, resolved path). nullptr
  /// when inotify cannot be set up or the root cannot be watched.
  static std::unique_ptr<InotifyNotifier> start(const std::string& root, Callback callback);

  /// Stops the reader thread; no callback runs after it returns.
  ~InotifyNotifier();
  InotifyNotifier(const InotifyNotifier&) = delete;
  InotifyNotifier& operator=(const InotifyNotifier&) = delete;

  bool watchLimitReached() const { return limitReached_.load(); }

 private:
  InotifyNotifier(int fd, int stopFd, std::string root, Callback callback);
  void watchTree(const std::string& folder);
  void forgetTree(const std::string& folder);
  void read(std::stop_token stop);
  void handleBuffer(const char* data, long length, std::vector<std::string>& paths, bool& rescan);

  int fd_;
  int stopFd_;
  std::string root_;
  int rootWatch_ = -1;
  Callback callback_;
  std::map<int, std::string> paths_;  // touched only by start and the reader thread
  std::atomic<bool> limitReached_{false};
  std::jthread thread_;
};

}  // namespace zelto
