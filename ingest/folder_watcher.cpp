/*
 * Turns hints about changed paths into settled events. The notifier's callback only fills a
 * DirtyBuffer; WatchEngine::step drains it, compares the paths with the file system and moves a
 * file from candidates_ to emittedByPath_ once it has held still. The engine has no lock of its
 * own: the FolderWatchStream constructor runs the first step, and from then on only the step
 * thread drives it. Events reach readers through buffer_ under m_, and the thread is joined before
 * the stream is marked closed, so events from a last step are still delivered.
 */
#include "ingest/folder_watcher.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/dispatch/clock.h"
#include "platform/fs/inotify_notifier.h"

namespace zelto {
namespace {

// Works on the text alone, so the path need not exist: "/photos/hot/" becomes "/photos/hot", while
// "/" stays as it is.
std::string standardized(const std::filesystem::path& path) {
  std::string s = path.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// realpath fails for a path that does not exist, such as an already seen file since deleted; the
// cleaned text is used then.
std::string resolvedPath(const std::filesystem::path& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer)) return buffer;
  return standardized(path);
}

// The slash test keeps "/a/bc" from counting as under "/a/b". The size test comes first so the
// index is in range, and it also means a folder is not under itself.
bool isUnder(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

// A regular file's fingerprint; nothing for anything else. A symbolic link
// is not followed: a link named like a photo may point at any file the
// program can read, and what it points at is no new shot in this folder.
std::optional<FileFingerprint> regularFile(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The path is not part of the fingerprint, so it survives a rename within one file system;
  // processDirty relies on this to recognise moves.
  return FileFingerprint{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                         static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                         static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

TimePoint modifiedOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return TimePoint::min();
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// What a name that is there but is neither a regular file nor a folder is
// ("a symbolic link", "a named pipe", ...); nothing for anything else.
std::optional<std::string> specialKind(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return std::nullopt;
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISFIFO(st.st_mode)) return "a named pipe";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "a device";
}

bool isHiddenName(const std::string& path) {
  auto slash = path.rfind('/');
  return path.compare(slash == std::string::npos ? 0 : slash + 1, 1, ".") == 0;
}

// Every path below `folder`, hidden entries skipped and not entered,
// symbolic links listed but never entered; an unreadable folder lists
// nothing.
void listTree(const std::string& folder, std::vector<std::string>& out) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> subfolders;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::string child = folder + "/" + e->d_name;
    bool isDir = e->d_type == DT_DIR;
    // Some file systems do not give the type in the directory entry. lstat keeps a link to a
    // folder from being entered here too.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      isDir = lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back(child);
    if (isDir) subfolders.push_back(std::move(child));
  }
  closedir(dir);
  // Subfolders are entered only after closedir, so one directory handle is open at a time however
  // deep the tree is.
  for (const auto& sub : subfolders) listTree(sub, out);
}

double nowSeconds() { return static_cast<double>(monotonicNanos()) / 1e9; }

}  // namespace

void DirtyBuffer::add(std::vector<std::string> paths, bool rescan) {
  std::lock_guard lock(m_);
  for (auto& p : paths) paths_.insert(std::move(p));
  // Once asked for, a rescan stays asked for until drained; a later add without the flag must not
  // cancel it.
  rescan_ = rescan_ || rescan;
}

void DirtyBuffer::clear() {
  std::lock_guard lock(m_);
  paths_.clear();
  rescan_ = false;
}

std::pair<std::set<std::string>, bool> DirtyBuffer::drain() {
  std::lock_guard lock(m_);
  std::pair<std::set<std::string>, bool> out{std::move(paths_), rescan_};
  // A moved-from set has no specified content, so it is emptied explicitly.
  paths_.clear();
  rescan_ = false;
  return out;
}

WatchEngine::WatchEngine(std::filesystem::path folder, FolderWatcherConfiguration config,
                         const std::set<std::string>& alreadySeen,
                         std::function<bool(const std::filesystem::path&)> isKnown)
    : folder_(std::move(folder)),
      config_(std::move(config)),
      isKnown_(std::move(isKnown)),
      root_(standardized(folder_)),
      existingPending_(config_.reportExistingFiles) {
  // Resolved so that they compare equal to the canonical paths found below root_.
  for (const auto& p : alreadySeen) knownPaths_.insert(resolvedPath(p));
}

// Defined here, where InotifyNotifier is a complete type, as the unique_ptr needs that to delete
// it.
WatchEngine::~WatchEngine() { stop(); }

void WatchEngine::stop() { notifier_.reset(); }

std::optional<FileFingerprint> WatchEngine::eligible(const std::string& path) const {
  if (!considered(path)) return std::nullopt;
  return regularFile(path);
}

// Paths in either map are turned away, so a rescan cannot restart a candidate's wait or announce a
// file twice.
bool WatchEngine::considered(const std::string& path) const {
  if (isHiddenName(path)) return false;
  if (config_.filter && !config_.filter(path)) return false;
  return !emittedByPath_.count(path) && !candidates_.count(path);
}

std::optional<FileFingerprint> WatchEngine::take(const std::string& path) {
  if (!considered(path)) return std::nullopt;
  if (auto print = regularFile(path)) return print;
  // The insert succeeds only the first time, which gives one event per path. The event is queued
  // here and handed out at the end of the step.
  if (auto kind = specialKind(path); kind && passedOver_.insert(path).second) {
    passedOverEvents_.push_back(FolderWatchEvent::passedOver(path, *kind + ", not a regular file"));
  }
  return std::nullopt;
}

void WatchEngine::record(const std::string& path, const FileFingerprint& print, double now) {
  if (knownPaths_.count(path) || (isKnown_ && isKnown_(path))) {
    // Known files get no event but are still tracked, so that their later move or removal can be
    // reported.
    emittedByPath_[path] = print;
    return;
  }
  candidates_[path] = Candidate{print, modifiedOf(path), now};
}

void WatchEngine::rescan(bool baseline, double now) {
  std::vector<std::string> paths;
  listTree(root_, paths);
  for (const auto& path : paths) {
    auto print = baseline ? eligible(path) : take(path);
    if (!print) continue;
    if (baseline) {
      // A baseline scan enters files as if already reported, so they are never announced as new.
      emittedByPath_[path] = *print;
    } else {
      record(path, *print, now);
    }
  }
}

std::vector<std::pair<std::string, FileFingerprint>> WatchEngine::eligibleUnder(
    const std::string& folder) const {
  std::vector<std::string> paths;
  listTree(folder, paths);
  std::vector<std::pair<std::string, FileFingerprint>> out;
  for (const auto& path : paths) {
    if (auto print = eligible(path)) out.emplace_back(path, *print);
  }
  return out;
}

// A rename arrives as two paths in either order, so all paths are sorted into appeared and
// vanished before the two are matched by fingerprint. If IMG_1 is gone and IMG_2 has its
// fingerprint, the result is one move instead of a removal and a new file.
std::vector<FolderWatchEvent> WatchEngine::processDirty(const std::set<std::string>& paths, double now) {
  std::vector<std::pair<std::string, FileFingerprint>> appeared;
  std::map<std::string, FileFingerprint> vanished;
  for (const auto& d : paths) {
    struct stat st {};
    // A folder moved in may bring files that had no notification of their own, so everything below
    // it is looked at.
    if (lstat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      auto under = eligibleUnder(d);
      appeared.insert(appeared.end(), under.begin(), under.end());
      continue;
    }
    if (auto print = take(d)) {
      appeared.emplace_back(d, *print);
      continue;
    }
    if (regularFile(d)) continue;  // present but hidden, filtered, known or a candidate
    // The missing path may have been a folder, so known files below it are checked as well.
    for (const auto& [e, print] : emittedByPath_) {
      if ((e == d || isUnder(e, d)) && !regularFile(e)) vanished.emplace(e, print);
    }
    // Candidates were never announced, so they are dropped without an event.
    for (auto it = candidates_.begin(); it != candidates_.end();) {
      it = (it->first == d || isUnder(it->first, d)) ? candidates_.erase(it) : std::next(it);
    }
  }
  std::vector<FolderWatchEvent> events;
  std::vector<std::string> kept;
  for (const auto& [p, print] : appeared) {
    auto match = vanished.end();
    for (auto it = vanished.begin(); it != vanished.end(); ++it) {
      if (it->second == print) {
        match = it;
        break;
      }
    }
    if (match == vanished.end()) {
      kept.push_back(p);
      continue;
    }
    events.push_back(FolderWatchEvent::moved(match->first, p));
    emittedByPath_.erase(match->first);
    emittedByPath_[p] = print;
    // Each vanished file is used for one move only. If two hard links to it appear, the first is
    // the move and the second is treated as new.
    vanished.erase(match);
  }
  for (const auto& [e, print] : vanished) {
    emittedByPath_.erase(e);
    events.push_back(FolderWatchEvent::removed(e));
  }
  for (const auto& p : kept) {
    // Looked at again because a path can appear twice, by itself and through its dirty folder. If
    // the first entry was matched as a move, the path is now tracked and the second is rejected
    // here.
    if (auto print = eligible(p)) record(p, *print, now);
  }
  return events;
}

void WatchEngine::checkCandidates(double now, std::vector<FolderWatchEvent>& events) {
  for (auto it = candidates_.begin(); it != candidates_.end();) {
    auto print = regularFile(it->first);
    if (!print) {
      it = candidates_.erase(it);
      continue;
    }
    Candidate& c = it->second;
    if (*print != c.print) {
      // Any difference restarts the wait from this step.
      c = Candidate{*print, modifiedOf(it->first), now};
      ++it;
      continue;
    }
    // With a stability of 2.0 and a last change at 10.0, a step at 11.9 keeps waiting and one at
    // 12.0 reports. An empty file stays a candidate until it has content.
    if (now - c.lastChange >= config_.stability && print->size >= 1) {
      events.push_back(FolderWatchEvent::newFile({it->first, print->size, c.modified}));
      emittedByPath_[it->first] = *print;
      it = candidates_.erase(it);
      continue;
    }
    ++it;
  }
}

std::vector<FolderWatchEvent> WatchEngine::step() { return step(nowSeconds()); }

std::vector<FolderWatchEvent> WatchEngine::step(double now) {
  std::vector<FolderWatchEvent> events;
  struct stat st {};
  // stat follows links, so the watched folder itself may be a symbolic link.
  bool isDirectory = stat(folder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (!isDirectory) {
    if (available_) {
      stop();
      available_ = false;
      // emittedByPath_ is kept, so files already reported are not announced again when the folder
      // returns.
      candidates_.clear();
      dirty_->clear();
      return {FolderWatchEvent::unavailable()};
    }
    // If the folder is missing at the first step, its later arrival is announced and its files are
    // treated as new, not as a baseline.
    started_ = true;
    return {};
  }
  if (!available_) {
    root_ = resolvedPath(folder_);
    dirty_->clear();
    // The callback does not keep the buffer alive; a notification arriving after the engine is
    // gone finds nothing to fill.
    std::weak_ptr<DirtyBuffer> weak = dirty_;
    // Watching starts before the scan below, so a file created in between shows up in the listing,
    // the buffer or both. The other order would leave a gap.
    notifier_ = InotifyNotifier::start(root_, [weak](std::vector<std::string> paths, bool rescan) {
      if (auto buffer = weak.lock()) buffer->add(std::move(paths), rescan);
    });
    available_ = notifier_ != nullptr;
    if (available_) {
      if (started_) {
        events.push_back(FolderWatchEvent::available());
        rescan(false, now);
      } else {
        rescan(!existingPending_, now);
      }
      lastRescan_ = now;
    }
    started_ = true;
    if (!available_) return events;
  }
  auto [paths, rescanRequested] = dirty_->drain();
  if (rescanRequested || now - lastRescan_ >= config_.safetyRescanInterval) {
    rescan(false, now);
    lastRescan_ = now;
  }
  if (!paths.empty()) {
    auto more = processDirty(paths, now);
    events.insert(events.end(), more.begin(), more.end());
  }
  // Runs after the dirty paths, so a candidate renamed or removed in this batch is dropped before
  // it could be reported under its old name.
  checkCandidates(now, events);
  for (auto& e : passedOverEvents_) events.push_back(std::move(e));
  passedOverEvents_.clear();
  return events;
}

FolderWatchStream::FolderWatchStream(std::unique_ptr<WatchEngine> engine, double pollInterval)
    : engine_(std::move(engine)), pause_(std::max(pollInterval, 0.02)) {
  // The first step runs here, so what the folder holds when watching starts
  // is settled before the caller goes on: a file written right afterwards is new.
  for (auto& e : engine_->step()) buffer_.push_back(std::move(e));
  // Started last, so the first step and the filling of buffer_ above need no lock.
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

FolderWatchStream::~FolderWatchStream() { close(); }

void FolderWatchStream::run(std::stop_token stop) {
  for (;;) {
    {
      std::unique_lock lock(m_);
      // The predicate is never true, so the wait ends only by timeout or by a stop request, which
      // wakes it at once.
      sleep_.wait_for(lock, stop, pause_, [] { return false; });
    }
    if (stop.stop_requested()) break;
    // Runs without m_, so a long scan does not block readers taking buffered events.
    auto events = engine_->step();
    {
      std::lock_guard lock(m_);
      for (auto& e : events) buffer_.push_back(std::move(e));
    }
    if (!events.empty()) cv_.notify_all();
  }
  engine_->stop();
}

// Joins the step thread, so it must not be called from filter or isKnown, which run on that
// thread.
void FolderWatchStream::close() {
  std::lock_guard closing(closeMutex_);  // a second caller waits for the first to finish
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard lock(m_);
    // Set under m_, so a reader cannot miss it between testing the condition and going to sleep.
    closed_ = true;
  }
  cv_.notify_all();
}

std::optional<FolderWatchEvent> FolderWatchStream::next() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [&] { return closed_ || !buffer_.empty(); });
  // Events still buffered at closing are handed out first; nullopt comes only when nothing is
  // left.
  if (buffer_.empty()) return std::nullopt;
  auto e = std::move(buffer_.front());
  buffer_.pop_front();
  return e;
}

std::optional<FolderWatchEvent> FolderWatchStream::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_);
  cv_.wait_for(lock, timeout, [&] { return closed_ || !buffer_.empty(); });
  // An empty result does not tell a timeout from a closed stream.
  if (buffer_.empty()) return std::nullopt;
  auto e = std::move(buffer_.front());
  buffer_.pop_front();
  return e;
}

std::unique_ptr<FolderWatchStream> FolderWatcher::events() const {
  return std::make_unique<FolderWatchStream>(
      std::make_unique<WatchEngine>(folder, configuration, alreadySeen, isKnown), configuration.pollInterval);
}

}  // namespace zelto
