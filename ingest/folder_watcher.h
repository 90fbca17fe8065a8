// ingest/folder_watcher.h: reports files that newly show up in a folder
// tree once they have stopped changing, moves and removals of files it
// knows, and the folder's own disappearance and return.
//
// Notifications (inotify, through platform/fs) only say which paths may
// have changed; each polling step looks at the file system with `lstat`,
// keeps a new file as a candidate until its fingerprint (device, inode,
// size, modification time) has been steady for `stability` seconds on the
// monotonic clock, and recognises a known file that reappears under another
// path as moved. Only regular files count: a symbolic link, a named pipe or
// a device the filter would take is reported once as passed over, never
// followed or opened. A full rescan runs at the start, after lost
// notifications and every `safetyRescanInterval`. Every reported path is canonical
// (symbolic links of the watched folder resolved).
//
// `FolderWatcher::events` starts one independent watch: a step thread and
// an inotify reader, feeding a stream that buffers without limit. Its first
// step runs before it returns, so the files present then are known. Dropping
// or closing the stream ends the watch.
//
// Example:
//   FolderWatcher w{"/photos/hot", {.reportExistingFiles = false, .filter = isRaw}};
//   auto events = w.events();
//   while (auto e = events->next()) handle(*e);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/dates.h"

namespace zelto {

struct WatchedFile {
  std::filesystem::path url;
  std::int64_t size = 0;
  TimePoint modified{};
  bool operator==(const WatchedFile&) const = default;
};

struct FolderWatchEvent {
  /// passedOver: a name the filter takes that is no regular file (a
  /// symbolic link, a named pipe, a device), reported once per path.
  enum class Kind { newFile, fileMoved, fileRemoved, folderUnavailable, folderAvailable, passedOver };
  Kind kind = Kind::newFile;
  WatchedFile file;             // newFile
  std::filesystem::path from;   // fileMoved, fileRemoved, passedOver
  std::filesystem::path to;     // fileMoved
  std::string reason;           // passedOver: "a symbolic link, not a regular file"

  static FolderWatchEvent newFile(WatchedFile f) { return {Kind::newFile, std::move(f), {}, {}, {}}; }
  static FolderWatchEvent moved(std::filesystem::path a, std::filesystem::path b) {
    return {Kind::fileMoved, {}, std::move(a), std::move(b), {}};
  }
  static FolderWatchEvent removed(std::filesystem::path a) { return {Kind::fileRemoved, {}, std::move(a), {}, {}}; }
  static FolderWatchEvent unavailable() { return {Kind::folderUnavailable, {}, {}, {}, {}}; }
  static FolderWatchEvent available() { return {Kind::folderAvailable, {}, {}, {}, {}}; }
  static FolderWatchEvent passedOver(std::filesystem::path a, std::string why) {
    return {Kind::passedOver, {}, std::move(a), {}, std::move(why)};
  }
  bool operator==(const FolderWatchEvent&) const = default;
};

struct FolderWatcherConfiguration {
  /// Kept for callers that set it; inotify delivers events as they happen,
  /// so nothing here waits on it (bursts are coalesced by the step).
  double debounce = 0.5;
  double stability = 2.0;
  double pollInterval = 0.25;  // never less than 0.02 is used
  double safetyRescanInterval = 30.0;
  bool reportExistingFiles = false;
  /// Only files it accepts are considered; called on the step thread.
  std::function<bool(const std::filesystem::path&)> filter;
};

/// Device, inode, size and modification time of a regular file.
struct FileFingerprint {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtimeSeconds = 0;
  std::int64_t mtimeNanos = 0;
  bool operator==(const FileFingerprint&) const = default;
};

/// Paths and the rescan request gathered between two steps.
class DirtyBuffer {
 public:
  void add(std::vector<std::string> paths, bool rescan);
  void clear();
  /// Takes the gathered paths and flag, leaving the buffer empty.
  std::pair<std::set<std::string>, bool> drain();

 private:
  std::mutex m_;
  std::set<std::string> paths_;
  bool rescan_ = false;
};

class InotifyNotifier;

/// The state of one watch. `step` is called by one thread at a time.
class WatchEngine {
 public:
  WatchEngine(std::filesystem::path folder, FolderWatcherConfiguration config,
              const std::set<std::string>& alreadySeen,
              std::function<bool(const std::filesystem::path&)> isKnown);
  ~WatchEngine();

  /// One polling step at monotonic time `now` (seconds); the events found.
  std::vector<FolderWatchEvent> step(double now);
  std::vector<FolderWatchEvent> step();
  void stop();

 private:
  struct Candidate {
    FileFingerprint print;
    TimePoint modified;
    double lastChange = 0;
  };
  bool considered(const std::string& path) const;
  std::optional<FileFingerprint> eligible(const std::string& path) const;
  /// `eligible`, noting a considered name that is no regular file as passed over.
  std::optional<FileFingerprint> take(const std::string& path);
  void record(const std::string& path, const FileFingerprint& print, double now);
  void rescan(bool baseline, double now);
  std::vector<FolderWatchEvent> processDirty(const std::set<std::string>& paths, double now);
  std::vector<std::pair<std::string, FileFingerprint>> eligibleUnder(const std::string& folder) const;
  void checkCandidates(double now, std::vector<FolderWatchEvent>& events);

  std::filesystem::path folder_;
  FolderWatcherConfiguration config_;
  std::set<std::string> knownPaths_;
  std::function<bool(const std::filesystem::path&)> isKnown_;
  std::shared_ptr<DirtyBuffer> dirty_ = std::make_shared<DirtyBuffer>();
  std::string root_;
  bool available_ = false;
  bool started_ = false;
  bool existingPending_;
  double lastRescan_ = 0;
  std::map<std::string, FileFingerprint> emittedByPath_;
  std::map<std::string, Candidate> candidates_;
  std::set<std::string> passedOver_;
  std::vector<FolderWatchEvent> passedOverEvents_;  // found since the step began
  std::unique_ptr<InotifyNotifier> notifier_;
};

/// One running watch: events in order, waiting for the step thread.
class FolderWatchStream {
 public:
  explicit FolderWatchStream(std::unique_ptr<WatchEngine> engine, double pollInterval);
  ~FolderWatchStream();
  FolderWatchStream(const FolderWatchStream&) = delete;
  FolderWatchStream& operator=(const FolderWatchStream&) = delete;

  /// The next event; nullopt once closed.
  std::optional<FolderWatchEvent> next();
  /// The next event within `timeout`; nullopt when none came or closed.
  std::optional<FolderWatchEvent> next(std::chrono::milliseconds timeout);
  /// Ends the watch; a step already running finishes first. Safe to call
  /// from several threads at once.
  void close();

 private:
  void run(std::stop_token stop);
  std::unique_ptr<WatchEngine> engine_;
  std::chrono::duration<double> pause_;
  std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable_any sleep_;
  std::deque<FolderWatchEvent> buffer_;
  bool closed_ = false;
  std::mutex closeMutex_;
  std::jthread thread_;
};

struct FolderWatcher {
  std::filesystem::path folder;
  FolderWatcherConfiguration configuration;
  std::set<std::string> alreadySeen;
  std::function<bool(const std::filesystem::path&)> isKnown;

  /// Starts a new, independent watch.
  std::unique_ptr<FolderWatchStream> events() const;
};

}  // namespace zelto
