// The intake side of TetherSession: announcements, the RAW+JPEG pair
// policy, downloads into ".tether-incoming" and naming into the session folder.
#include <cerrno>
#include <filesystem>

#include "platform/core/uuid.h"
#include "platform/fs/no_replace_rename.h"
#include "platform/fs/safe_path.h"
#include "tether/session/tether_session.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

// The folder sits inside the session folder, so the finished download can be moved into place with
// a rename.
constexpr const char* kIncoming = ".tether-incoming";
// This counts the first try too: a short delivery is downloaded three times in all before it is
// reported as failed.
constexpr int kAttempts = 3;
constexpr int kNamingTries = 1000;
// At 201 remembered stems, or 401 recorded writes, receiveFile starts to prune those outside the
// pair window.
constexpr std::size_t kStemPruneAbove = 200;

// Joining the camera ID to the object ID keeps equal object IDs on two cameras apart.
std::string announcementKey(const IncomingFile& f) { return f.cameraID + "|" + f.objectID; }

// Both halves of a pair must give one key, so ASCII capitals are lowered by adding 32:
// "DSC_0001.NEF" and "dsc_0001.jpg" on cam1 both become "cam1|dsc_0001". Other bytes stay as they
// are.
std::string stemKey(const IncomingFile& f) {
  std::string stem = f.stem();
  for (char& c : stem)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return f.cameraID + "|" + stem;
}

struct Policy {
  std::optional<IncomingFile::Kind> preferred;
  std::optional<IncomingFile::Kind> dropped;
  const char* word = "";
};

Policy policyOf(TetherSettings::PairPolicy p) {
  switch (p) {
    case TetherSettings::PairPolicy::rawOnly:
      return {IncomingFile::Kind::raw, IncomingFile::Kind::jpeg, "RAW"};
    case TetherSettings::PairPolicy::jpegOnly:
      return {IncomingFile::Kind::jpeg, IncomingFile::Kind::raw, "JPEG"};
    case TetherSettings::PairPolicy::both:
      break;
  }
  // With neither kind set, the comparisons in processWorkItem match no file, so nothing is held or
  // dropped.
  return {};
}

// The error-code overload keeps a failed removal from replacing the download error that is about
// to be thrown.
void removeQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Other errors end at the first attempt; a full disk or an unwritable folder is not tried again.
bool retriable(const TetherError& e) {
  return e.kase == TetherError::Case::downloadFailed ||
         e.kase == TetherError::Case::incompleteDownload || e.kase == TetherError::Case::cameraBusy;
}

// Symbolic links and dot segments are resolved so that two spellings of one folder compare equal.
// If that fails, the path is cleaned up by its text alone.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : out;
}

}  // namespace

// The number goes between stem and extension: "IMG_1.JPG" with 1 gives "IMG_1-1.JPG". A stem as
// long as the name means there is no extension, so "README" with 3 gives "README-3".
std::string TetherSession::numberedFileName(const std::string& name, std::int64_t number) {
  const IncomingFile f{"", "", name, std::nullopt, std::nullopt, std::nullopt};
  const std::string stem = f.stem();
  if (stem.size() == name.size()) return name + "-" + std::to_string(number);
  return stem + "-" + std::to_string(number) + name.substr(stem.size());
}

// Every ".part" file goes, whoever wrote it, so this must not run while a download is under way. A
// folder that does not exist sets ec and the loop is not entered.
void TetherSession::removeStaleParts() {
  const fs::path incoming = currentSettings().folder / kIncoming;
  std::error_code ec;
  for (fs::directory_iterator it(incoming, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".part") removeQuietly(it->path());
  }
}

void TetherSession::enqueue(const IncomingFile& file) {
  std::lock_guard lock(mutex_);
  const std::string key = announcementKey(file);
  if (seenObjects_.count(key)) {
    emit({TetherEvent::Skipped{file.name, "already received"}});
    return;
  }
  // A camera may give a known file a new object ID after a reconnect, which the fingerprint
  // catches. A file with neither size nor date skips this test and is recognised by its object key
  // alone.
  if ((file.byteCount || file.captureDate) && seenFingerprints_.count(file.fingerprint())) {
    seenObjects_.insert(key);
    log("frame", "duplicate announcement ignored: " + TetherLog::escaped(file.name));
    emit({TetherEvent::Skipped{file.name, "already received"}});
    return;
  }
  // The key is recorded at the announcement, not after the save, so a repeat during the download
  // is ignored. receiveFile takes it out again when the download fails.
  seenObjects_.insert(key);
  log("frame", "announced " + TetherLog::escaped(file.name) + " (" +
                   (file.byteCount ? std::to_string(*file.byteCount) : std::string("?")) +
                   " bytes) id=" + TetherLog::escaped(file.objectID));
  if (work_) work_.send(WorkItem{file, false});
}

// One queued file is skipped, held for its partner or saved. The decision is made under the lock;
// the download in receiveFile runs after the lock is given up.
void TetherSession::processWorkItem(const WorkItem& item) {
  const IncomingFile& file = item.file;
  const std::string key = stemKey(file);
  const IncomingFile::Kind kind = file.kind();
  std::optional<IncomingFile> held;
  Policy policy;
  {
    std::lock_guard lock(mutex_);
    policy = policyOf(settings_.pairPolicy);
    const double window = settings_.pairWindow;
    // A released file has already waited out its window. Without that test it would be held again
    // instead of being saved.
    if (policy.dropped == kind && !item.released) {
      const auto stem = recentStems_.find(key);
      // With a window of 1.5 s and a preferred copy saved at 10.0, a companion handled at 11.2 is
      // skipped, while one at 12.0 is held.
      if (stem != recentStems_.end() && stem->second.kept &&
          clock_->now() - stem->second.at <= window) {
        emit({TetherEvent::Skipped{file.name, std::string(policy.word) + " copy already kept"}});
        seenFingerprints_.insert(file.fingerprint());
        return;
      }
      heldFiles_[key] = file;
      // The sleeping task holds a weak pointer, so a pending hold does not keep the session alive.
      std::weak_ptr<TetherSession> weak = weak_from_this();
      auto clock = clock_;
      // Finished holds are cleared here, before a new one is added, so the list does not grow with
      // the length of the session.
      std::erase_if(holdTasks_, [](const Task& t) { return t.isDone(); });
      holdTasks_.emplace_back([weak, clock, window, key] {
        clock->sleep(window);
        if (auto self = weak.lock()) self->releaseHeld(key);
      });
      return;
    }
    // The held partner leaves the map under the lock, so when its timer fires releaseHeld finds
    // nothing and the file is not queued a second time.
    if (policy.preferred == kind) {
      const auto h = heldFiles_.find(key);
      if (h != heldFiles_.end()) {
        held = h->second;
        heldFiles_.erase(h);
      }
    }
  }
  const bool saved = receiveFile(file);
  if (!held) return;
  std::lock_guard lock(mutex_);
  if (saved) {
    emit({TetherEvent::Skipped{held->name, std::string(policy.word) + " copy kept instead"}});
    seenFingerprints_.insert(held->fingerprint());
  } else if (work_) {
    // The preferred copy could not be saved, so its partner goes back into the queue marked as
    // released and is saved in its place.
    work_.send(WorkItem{*held, true});
  }
}

// A missing entry means the preferred file arrived first and took it. Otherwise the file returns
// to the queue instead of being downloaded on the timer's task.
void TetherSession::releaseHeld(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto h = heldFiles_.find(key);
  if (h == heldFiles_.end()) return;
  IncomingFile file = h->second;
  heldFiles_.erase(h);
  if (work_) work_.send(WorkItem{std::move(file), true});
}

// Returns false once a failure has been reported as an event. Cancellation is passed on to the
// caller without an event.
bool TetherSession::receiveFile(const IncomingFile& file) {
  const std::string key = stemKey(file);
  std::int64_t counter = 0;
  bool companion = false;
  std::string cameraName;
  {
    std::lock_guard lock(mutex_);
    const double now = clock_->now();
    const auto stem = recentStems_.find(key);
    // A file that follows its stem within the pair window reuses that stem's counter, so the NEF
    // and JPG of one shot share 0001 and use up one number.
    if (stem != recentStems_.end() && now - stem->second.at <= settings_.pairWindow &&
        file.kind() != IncomingFile::Kind::other) {
      counter = stem->second.counter;
      companion = true;
    } else {
      counter = nextCounter_;
    }
    if (connected_) {
      cameraName = connected_->name;
    } else if (const auto c = cameras_.find(file.cameraID); c != cameras_.end()) {
      cameraName = c->second.name;
    }
  }
  std::optional<TetherFrame> frame;
  for (int attempt = 1; !frame; ++attempt) {
    try {
      frame = downloadFile(file, counter, companion, cameraName);
    } catch (const Cancelled&) {
      throw;
    } catch (...) {
      const TetherError error = TetherError::wrap(std::current_exception());
      log("frame", "attempt " + std::to_string(attempt) + " for " + TetherLog::escaped(file.name) +
                       " failed: " + error.plainText());
      if (attempt < kAttempts && retriable(error)) {
        try {
          // This pause does not run on clock_, so retries go ahead even when a test's manual clock
          // stands still.
          sleepMonotonic(0.2);
        } catch (const Cancelled&) {
          // An interrupted pause between attempts is no reason to give up.
        }
        continue;
      }
      std::lock_guard lock(mutex_);
      // Forgetting the key lets a later announcement of the same object be downloaded.
      seenObjects_.erase(announcementKey(file));
      emit({TetherEvent::Failure{error}});
      return false;
    }
  }
  FrameHandler handler;
  {
    std::lock_guard lock(mutex_);
    seenFingerprints_.insert(file.fingerprint());
    // The next number follows the one asked for, not the one a collision led to: asked for 1 and
    // saved as 2, the next frame starts at 2 and moves to 3 if that name is taken.
    if (!companion) nextCounter_ = counter + 1;
    const Policy policy = policyOf(settings_.pairPolicy);
    const auto existing = recentStems_.find(key);
    // Under a one-kind policy this is true just for the preferred kind, so a lone companion that
    // was saved does not cause later ones to be skipped.
    const bool kept = policy.preferred ? policy.preferred == file.kind()
                                       : (existing != recentStems_.end() && existing->second.kept);
    const double now = clock_->now();
    // The record keeps the counter the frame was saved under, so its
    // companion shares the final name even after a collision moved it on.
    recentStems_[key] = StemRecord{frame->counter, now, kept};
    stemWrites_.emplace_back(now, key);
    // Also when one stem is written again and again, so its old writes do not pile up.
    if (recentStems_.size() > kStemPruneAbove || stemWrites_.size() > 2 * kStemPruneAbove) pruneRecentStemsLocked(now);
    log("frame", "saved " + TetherLog::escaped(file.name) + " as " + TetherLog::escaped(frame->url.filename().string()));
    emit({TetherEvent::FrameReceived{*frame}});
    handler = frameHandler_;
  }
  // The handler was copied under the lock and is called without it, so it may call back into the
  // session.
  if (handler) handler(*frame);
  return true;
}

void TetherSession::pruneRecentStemsLocked(double now) {
  // Stems are written in clock order, so those outside the pair window are
  // the oldest writes: pruning visits only them, not every stem of a long
  // session (a write the stem has had since is not the stem's own any more).
  while (!stemWrites_.empty() && now - stemWrites_.front().first > settings_.pairWindow) {
    const auto& [at, key] = stemWrites_.front();
    // Both records hold the same stored time, so exact comparison works. A stem written at 3 and
    // again at 9 survives the pruning of its first write.
    if (const auto it = recentStems_.find(key); it != recentStems_.end() && it->second.at == at) recentStems_.erase(it);
    stemWrites_.pop_front();
  }
}

// The session's state is copied under the lock and the slow work runs without it. The bytes go to
// a part file, are checked for size and are then renamed to the first free name.
TetherFrame TetherSession::downloadFile(const IncomingFile& file, std::int64_t counter,
                                        bool companion, const std::string& cameraName) {
  fs::path folder;
  std::shared_ptr<TetherBackend> backend;
  std::optional<TetherTemplate> tmpl;
  {
    std::lock_guard lock(mutex_);
    folder = settings_.folder;
    tmpl = template_;
    if (const auto c = cameras_.find(file.cameraID); c != cameras_.end())
      backend = backendLocked(c->second.backendID);
    // The file's own camera decides the backend; the connected camera and then the first
    // registered backend are fallbacks.
    if (!backend && connected_) backend = backendLocked(connected_->backendID);
    if (!backend && !backendOrder_.empty()) backend = backends_.at(backendOrder_.front());
  }
  TetherFrame frame{{}, file.name, counter, cameraName, file.kind(), companion, {}};
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder)) throw TetherError::destinationUnwritable(folder.string());
  // A file already in the session folder keeps its name and is not copied. This comes before the
  // backend check, so it needs no camera.
  if (file.localURL && resolved(file.localURL->parent_path()) == resolved(folder)) {
    frame.url = *file.localURL;
    frame.receivedAt = std::chrono::system_clock::now();
    return frame;
  }
  if (!backend) throw TetherError::notConnected();
  const fs::path incoming = folder / kIncoming;
  fs::create_directories(incoming, ec);
  if (ec || !fs::is_directory(incoming)) throw TetherError::destinationUnwritable(incoming.string());
  const fs::path part = incoming / (newUUIDString() + ".part");
  try {
    // The callback owns copies of the sender and the name, so it depends on neither the session
    // nor this call's locals.
    Sender<TetherEvent> events = emit_;
    const std::string name = file.name;
    backend->download(file, part, [events, name](double fraction) {
      events.send({TetherEvent::Progress{name, fraction}});
    });
  } catch (...) {
    removeQuietly(part);
    throw;
  }
  const auto size = fs::file_size(part, ec);
  if (ec) {
    removeQuietly(part);
    throw TetherError::downloadFailed(file.name + " was not written");
  }
  // An announced size of 1000 with 600 bytes on disk is an incomplete download, which receiveFile
  // tries again.
  if (file.byteCount && static_cast<std::int64_t>(size) != *file.byteCount) {
    removeQuietly(part);
    throw TetherError::incompleteDownload(*file.byteCount, static_cast<std::int64_t>(size));
  }
  const TemplateTimeZone zone = TemplateTimeZone::current();
  // Zone and time are read once, so all names tried for this file carry the same moment.
  const auto now = std::chrono::system_clock::now();
  std::int64_t n = counter;
  std::int64_t variant = 0;
  for (int attempt = 0; attempt < kNamingTries; ++attempt) {
    std::string name = tmpl->fileName(n, file, cameraName, now, zone);
    if (variant > 0) name = numberedFileName(name, variant);
    fs::path target;
    try {
      target = joinInside(folder, name);
    } catch (const Error&) {
      // A name that joinInside refuses is replaced by "frame-1", then "frame-2" and so on, since
      // the attempt number changes.
      target = joinInside(folder, numberedFileName("frame", attempt + 1));
    }
    int rc = EEXIST;
    // The link itself is examined, so a dangling link counts as a taken name. A file that appears
    // after this check is still not overwritten, because the rename refuses to replace.
    if (!fs::exists(fs::symlink_status(target, ec))) rc = renameNoReplaceErrno(part, target);
    if (rc == 0) {
      frame.url = target;
      frame.counter = n;
      frame.receivedAt = std::chrono::system_clock::now();
      return frame;
    }
    if (rc != EEXIST) {
      removeQuietly(part);
      if (rc == ENOSPC || rc == EDQUOT) throw TetherError::diskFull(folder.string());
      throw TetherError::destinationUnwritable(folder.string());
    }
    // A companion must keep its partner's number, so a taken "Studio_0002.JPG" becomes
    // "Studio_0002-1.JPG". A template without a counter would give the same name again and needs
    // the suffix too.
    if (tmpl->usesCounter() && !companion) {
      ++n;
    } else {
      ++variant;
    }
  }
  removeQuietly(part);
  throw TetherError::destinationUnwritable(folder.string());
}

}  // namespace zelto
