// The backend's objects: announcement, transfer outcomes, capture targets
// and downloads.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stop_token>
#include <system_error>

#include "platform/core/uuid.h"
#include "tether/ptp/ptp.h"
#include "tether/ptp/ptp_object_info.h"
#include "tether/wifi/ptpip_backend.h"

namespace zelto {

namespace {

// Stands in for the handle when an SDRAM event arrives with no parameters. It is above 0xFFFF0000,
// so objectID() adds a time to ids built from it.
constexpr std::uint32_t sdramHandle = 0xFFFF0001;

std::int64_t millisSince1970(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::string sizeText(const std::optional<std::int64_t>& size) { return size ? std::to_string(*size) : "?"; }

}  // namespace

// MARK: Announcement

void PTPIPBackend::consumeObjectEvents(std::weak_ptr<PTPIPBackend> weak, Receiver<PTPIPEvent> queue,
                                       std::shared_ptr<PTPIPLinkSession> session, std::string cameraID,
                                       Sender<CameraEvent> events) {
  try {
    while (auto event = queue.next()) {
      // The backend is locked for one event at a time, so a waiting queue does not keep it alive.
      // Once it is gone, remaining events are taken off the queue and dropped.
      if (auto self = weak.lock()) self->handleObjectEvent(*event, session, cameraID, events);
    }
  } catch (const Cancelled&) {
  }
}

// Works out which object an event is about and picks the route: with a wireless transfer for this
// camera the transfer resolves the handle, otherwise the object's ObjectInfo is read directly.
// Both routes end in publishRecord() when there is something to announce.
void PTPIPBackend::handleObjectEvent(const PTPIPEvent& event, const std::shared_ptr<PTPIPLinkSession>& session,
                                     const std::string& cameraID, const Sender<CameraEvent>& events) {
  std::optional<std::uint32_t> handle;
  if (!event.params.empty()) {
    // A first parameter of 0 counts as no handle, even for an SDRAM event; the fixed SDRAM handle
    // is used only when the parameter list is empty.
    if (event.params[0] != 0) handle = event.params[0];
  } else if (event.code == PTP::Event::objectAddedInSdram) {
    handle = sdramHandle;
  }
  if (!handle) {
    if (logging()) write("ptpip", "object event without a handle");
    return;
  }
  std::shared_ptr<NikonWirelessTransfer> transfer;
  {
    // Only the pointer is copied under the lock. The shared_ptr keeps the transfer alive while
    // resolve() runs unlocked, even if the table entry is removed meanwhile.
    std::lock_guard lock(mutex_);
    if (auto t = transfers_.find(cameraID); t != transfers_.end()) transfer = t->second;
  }
  if (!transfer) return readObjectInfo(*handle, event, session, cameraID, events);
  // The key joins camera and handle, since two cameras can use the same handle number. This test
  // also records the announcement, so it must run once per event and before resolve().
  if (wasJustAnnounced(cameraID + "|" + std::to_string(*handle))) {
    if (logging())
      write("xfer", "[" + TetherLog::escaped(cameraID) + "] handle " + hexLower(*handle) +
                        " was just announced already: not handled twice");
    return;
  }
  publishOutcome(transfer->resolve(*handle), *handle, event.code, event.params, session, cameraID, events);
}

// Announces an object from its ObjectInfo alone, for cameras without a transfer. An object that
// cannot be read is logged and dropped; only an access-denied reply also reaches the user as a
// warning.
void PTPIPBackend::readObjectInfo(std::uint32_t handle, const PTPIPEvent& event,
                                  const std::shared_ptr<PTPIPLinkSession>& session, const std::string& cameraID,
                                  const Sender<CameraEvent>& events) {
  PTPIPTransaction t;
  try {
    t = session->send(PTP::Op::getObjectInfo, {handle}, std::nullopt, {}, std::nullopt);
  } catch (const TetherError& error) {
    if (logging()) write("ptpip", "[" + TetherLog::escaped(cameraID) + "] could not read object info: " + error.plainText());
    return;
  }
  const auto& reply = t.reply;
  if (reply.code == PTP::Response::ok && reply.data) {
    if (auto info = PTPObjectInfo::parse(*reply.data)) {
      // Objects of format 0x3001 and objects without a name are skipped silently: no announcement,
      // no log line.
      if (info->format == 0x3001 || info->filename.empty()) return;
      PTPIPLinkSession::ObjectRecord record{handle, info->filename, std::nullopt, info->captureDate};
      // 0xFFFFFFFF is not taken as a real size. The size then stays unset, which makes
      // downloadObject() accept whatever length arrives, report no progress until the end and
      // never resume part-way.
      if (info->compressedSize != 0xFFFFFFFF) record.size = info->compressedSize;
      return publishRecord(record, objectID(handle, event.code, event.params), session, cameraID, events, "", std::nullopt);
    }
  }
  if (logging()) {
    char line[160];
    std::snprintf(line, sizeof line, "GetObjectInfo 0x%X failed: response 0x%04X, %zu bytes", handle, reply.code,
                  reply.data ? reply.data->size() : std::size_t{0});
    write("ptpip", line);
  }
  if (reply.code == PTP::Response::accessDenied) events.send(CameraEvent::warning(TetherError::wirelessDownloadBlocked(true)));
}

// Test and record in one locked step, so two threads asking about the same key cannot both get
// false. A repeat within 3 seconds does not renew the time: with calls at 0, 2 and 4 s, the first
// is new, the second a repeat, and the third new again.
bool PTPIPBackend::wasJustAnnounced(const std::string& key) {
  const double t = now();
  std::lock_guard lock(mutex_);
  if (auto it = recentAnnounce_.find(key); it != recentAnnounce_.end() && t - it->second < 3) return true;
  recentAnnounce_[key] = t;
  // Old entries are swept only once the table holds 65 or more. Entries younger than 30 seconds
  // survive the sweep, well beyond the 3 second window, so sweeping cannot let a repeat through.
  if (recentAnnounce_.size() < 65) return false;
  std::erase_if(recentAnnounce_, [&](const auto& entry) { return !(t - entry.second < 30); });
  return false;
}

// MARK: Outcomes

std::string PTPIPBackend::objectID(std::uint32_t handle, std::uint16_t eventCode,
                                   const std::optional<std::vector<std::uint32_t>>& params) {
  std::string id = std::to_string(handle);
  // SDRAM handles are reused from shot to shot, so the handle alone would give two frames the same
  // id and the later record would replace the earlier one in the session's known objects. The time
  // in milliseconds keeps them apart: 0xFFFF0001 becomes "4294901761@" plus the time, while a card
  // object 0x1234 is plainly "4660".
  if ((eventCode == PTP::Event::objectAddedInSdram && params) || handle >= 0xFFFF0000)
    id += "@" + std::to_string(millisSince1970(std::chrono::system_clock::now()));
  return id;
}

// The target of the last shot, if it was taken less than 60 seconds ago. Past that, an arriving
// object is no longer credited to the shot, and publishOutcome() teaches the transfer nothing
// about targets.
std::optional<WirelessCaptureTarget> PTPIPBackend::recentCaptureTarget(const std::string& cameraID) {
  const double t = now();
  std::lock_guard lock(mutex_);
  auto it = lastCapture_.find(cameraID);
  if (it == lastCapture_.end() || !(t - it->second.at < 60)) return std::nullopt;
  return it->second.target;
}

bool PTPIPBackend::noteBlocked(const std::string& cameraID) {
  const double t = now();
  std::lock_guard lock(mutex_);
  // The blocked mark is set on every call, even when the warning is held back, because
  // transferDescription() reads it. The return value only says whether to warn: at most once per
  // camera in 5 seconds.
  blockedCameras_.insert(cameraID);
  if (auto it = lastBlockedWarning_.find(cameraID); it != lastBlockedWarning_.end() && t - it->second < 5) return false;
  lastBlockedWarning_[cameraID] = t;
  return true;
}

void PTPIPBackend::publishRecord(const PTPIPLinkSession::ObjectRecord& record, const std::string& id,
                                 const std::shared_ptr<PTPIPLinkSession>& session, const std::string& cameraID,
                                 const Sender<CameraEvent>& events, const std::string& suffix,
                                 const std::optional<std::filesystem::path>& localURL) {
  // The record must be stored before the event is sent: a receiver may start a download at once,
  // and downloadObject() looks the id up in this table.
  session->withKnownObjects([&](auto& known) { known[id] = record; });
  if (logging())
    write("ptpip", "[" + TetherLog::escaped(cameraID) + "] new object " + hexLower(record.handle) + " " +
                       TetherLog::escaped(record.name) + " " + sizeText(record.size) + " bytes" + suffix);
  events.send(CameraEvent::newFile({cameraID, id, record.name, record.size, record.date, localURL}));
}

// Turns a transfer's result into what the user sees, and feeds back to the transfer whether the
// recent capture target worked. Success clears the blocked mark, denial sets it; failed and
// ignored outcomes leave both the mark and the target memory alone.
void PTPIPBackend::publishOutcome(const XferOutcome& outcome, std::uint32_t handle, std::uint16_t eventCode,
                                  const std::vector<std::uint32_t>& params,
                                  const std::shared_ptr<PTPIPLinkSession>& session, const std::string& cameraID,
                                  const Sender<CameraEvent>& events) {
  const auto target = recentCaptureTarget(cameraID);
  std::shared_ptr<NikonWirelessTransfer> transfer;
  {
    std::lock_guard lock(mutex_);
    if (auto t = transfers_.find(cameraID); t != transfers_.end()) transfer = t->second;
  }
  auto worked = [&](bool works) {
    // Without a recent shot there is no telling which target produced the object, so nothing is
    // noted.
    if (target && transfer) transfer->noteTarget(*target, works);
  };
  switch (outcome.kase) {
    case XferOutcome::Case::info: {
      {
        std::lock_guard lock(mutex_);
        blockedCameras_.erase(cameraID);
      }
      worked(true);
      PTPIPLinkSession::ObjectRecord record = outcome.info;
      // The record is filed under the handle the event named, whatever handle the outcome's own
      // info carries, so that it agrees with the id built from the same handle.
      record.handle = handle;
      const std::string id = objectID(handle, eventCode, params);
      return publishRecord(record, id, session, cameraID, events, "", std::nullopt);
    }
    case XferOutcome::Case::fetched: {
      {
        std::lock_guard lock(mutex_);
        blockedCameras_.erase(cameraID);
      }
      worked(true);
      return publishFetched(outcome.fetched, session, cameraID, events);
    }
    case XferOutcome::Case::denied: {
      // The target is noted on every denial, while the warning below is limited by noteBlocked().
      worked(false);
      const bool warn = noteBlocked(cameraID);
      if (logging()) {
        std::string tried;
        for (const auto& a : outcome.attempts) tried += (tried.empty() ? "" : "; ") + a;
        write("xfer", "[" + TetherLog::escaped(cameraID) + "] DOWNLOAD BLOCKED for " + hexLower(handle) +
                          "; tried: " + TetherLog::escaped(tried));
      }
      if (warn)
        events.send(CameraEvent::warning(TetherError::wirelessDownloadBlocked(target != WirelessCaptureTarget::memory)));
      return;
    }
    case XferOutcome::Case::failed:
      if (outcome.error) events.send(CameraEvent::warning(*outcome.error));
      return;
    case XferOutcome::Case::ignored:
      return;
  }
}

// Announces an object whose bytes are already on this computer. The local path travels with the
// event, and download() then moves that file instead of asking the camera.
void PTPIPBackend::publishFetched(const FetchedObject& object, const std::shared_ptr<PTPIPLinkSession>& session,
                                  const std::string& cameraID, const Sender<CameraEvent>& events) {
  // Six random hex digits separate objects that share both handle and date, as can happen with a
  // burst through one reused SDRAM handle. An id looks like "4294901761@1700000000000-3FA9C1".
  std::string random = newUUIDString().substr(0, 6);
  for (auto& c : random) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string id = std::to_string(object.handle) + "@" + std::to_string(millisSince1970(object.date)) + "-" + random;
  PTPIPLinkSession::ObjectRecord record{object.handle, object.name, object.size, object.date};
  // The namespace is spelled out because the class has its own displayName(), which would hide the
  // free function here.
  publishRecord(record, id, session, cameraID, events, " (fetched via " + zelto::displayName(object.strategy) + ")",
                object.url);
}

// Fetches whatever the camera still has waiting and announces it, returning how many objects were
// found. The result is also 0 when the camera lacks a session, a transfer or an event stream.
int PTPIPBackend::checkQueue(const std::string& cameraID) {
  std::shared_ptr<PTPIPLinkSession> session;
  std::shared_ptr<NikonWirelessTransfer> transfer;
  Sender<CameraEvent> events;
  {
    std::lock_guard lock(mutex_);
    auto s = sessions_.find(cameraID);
    auto t = transfers_.find(cameraID);
    auto e = streams_.find(cameraID);
    if (s == sessions_.end() || t == transfers_.end() || e == streams_.end()) return 0;
    session = s->second;
    transfer = t->second;
    events = e->second;
    // Marks the camera as watched for the length of the check, in the same locked step that copies
    // the pointers. The lock is released before the transfer talks to the camera and taken again
    // to clear the mark.
    watching_.insert(cameraID);
  }
  const auto found = transfer->checkQueue(20);
  for (const auto& object : found) publishFetched(object, session, cameraID, events);
  if (found.empty() && logging())
    write("xfer", "[" + TetherLog::escaped(cameraID) +
                      "] check queue: nothing was waiting (or the camera does not hand out a queue)");
  std::lock_guard lock(mutex_);
  watching_.erase(cameraID);
  return static_cast<int>(found.size());
}

// MARK: Capture targets

WirelessCaptureTarget PTPIPBackend::captureTarget(const std::string& cameraID) const {
  return XferMemoryStore{*defaults_}.captureTarget(cameraID);
}

void PTPIPBackend::setCaptureTarget(WirelessCaptureTarget target, const std::string& cameraID) {
  XferMemoryStore{*defaults_}.setCaptureTarget(target, cameraID);
}

XferMemory PTPIPBackend::transferMemory(const std::string& cameraID) const {
  return XferMemoryStore{*defaults_}.load(cameraID);
}

void PTPIPBackend::forgetTransferMemory(const std::string& cameraID) {
  XferMemoryStore{*defaults_}.forget(cameraID);
  // The lock covers only the blocked mark. The time of the last warning is kept, so a new denial
  // within its 5 seconds is marked but not warned about again.
  std::lock_guard lock(mutex_);
  blockedCameras_.erase(cameraID);
}

// Settles the automatic setting in order: the user's explicit choice, then the remembered target,
// then a guess from denials. Memory is chosen only if the card was denied and memory was not; with
// both denied, or neither, the answer is the card.
WirelessCaptureTarget PTPIPBackend::effectiveCaptureTarget(const std::string& cameraID) const {
  const auto setting = captureTarget(cameraID);
  if (setting != WirelessCaptureTarget::automatic) return setting;
  const XferMemory memory = transferMemory(cameraID);
  if (memory.target) return *memory.target;
  auto denied = [&](WirelessCaptureTarget t) {
    return std::find(memory.deniedTargets.begin(), memory.deniedTargets.end(), t) != memory.deniedTargets.end();
  };
  if (denied(WirelessCaptureTarget::card) && !denied(WirelessCaptureTarget::memory)) return WirelessCaptureTarget::memory;
  return WirelessCaptureTarget::card;
}

std::optional<std::string> PTPIPBackend::transferDescription(const std::string& cameraID) {
  bool blocked = false;
  {
    // The lock must end before the calls below, which read the stored settings and need none of
    // the tables.
    std::lock_guard lock(mutex_);
    if (!transfers_.contains(cameraID)) return std::nullopt;
    blocked = blockedCameras_.contains(cameraID);
  }
  const auto target = effectiveCaptureTarget(cameraID);
  std::string first = std::string("Shoots to ") + (target == WirelessCaptureTarget::memory ? "camera memory" : "the card");
  if (captureTarget(cameraID) == WirelessCaptureTarget::automatic) first += " (automatic)";
  const XferMemory memory = transferMemory(cameraID);
  const std::string second = blocked            ? "downloads blocked by the camera"
                             : !memory.strategy ? "download method not found yet"
                                                : "downloads via " + zelto::displayName(*memory.strategy);
  return first + "; " + second;
}

// MARK: Downloads

struct PTPIPBackend::Sink {
  // Guards written and failure, which the download loop reads while chunks may be arriving. The
  // descriptor is set once, before the first request, and is not guarded.
  std::mutex mutex;
  int fd = -1;
  // Counts whole chunks only, so after a failed write the file may hold more bytes than this says.
  // That does no harm to resuming, because a failed write ends the download.
  std::int64_t written = 0;
  std::optional<int> failure;  // errno of the last failed write

  std::int64_t count() {
    std::lock_guard lock(mutex);
    return written;
  }
  std::optional<int> failed() {
    std::lock_guard lock(mutex);
    return failure;
  }
  // Writes the whole chunk, going round again after a short write or an interrupted call. A write
  // that returns 0 is treated as EIO, since errno says nothing then and the loop could spin. The
  // error is stored as well as thrown, so that downloadObject() can recognise it whatever
  // exception comes back through the session.
  void write(ByteView chunk) {
    std::size_t done = 0;
    while (done < chunk.size()) {
      const ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int code = n < 0 ? errno : EIO;
        std::lock_guard lock(mutex);
        failure = code;
        throw std::system_error(code, std::generic_category(), "writing the download");
      }
      done += static_cast<std::size_t>(n);
    }
    std::lock_guard lock(mutex);
    written += static_cast<std::int64_t>(chunk.size());
  }
  /// Empties the file; returns errno on failure.
  std::optional<int> reset() {
    // Truncating does not move the file offset. Without the seek, the next write would land at the
    // old position and leave a gap of zeros at the start.
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return errno;
    std::lock_guard lock(mutex);
    written = 0;
    return std::nullopt;
  }
  ~Sink() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

TetherError fileError(int code, const std::filesystem::path& destination) {
  const std::string folder = destination.parent_path().string();
  return code == ENOSPC ? TetherError::diskFull(folder) : TetherError::destinationUnwritable(folder);
}

/// Moves a file the transfer fetched into place; copies (then deletes the
/// fetched file) across file systems. Throws TetherError.
void moveFetched(const std::filesystem::path& from, const std::filesystem::path& destination) {
  std::error_code ignored;
  // Errors here are ignored, including a destination that does not exist; a real obstacle shows up
  // in the rename or the copy.
  std::filesystem::remove(destination, ignored);
  std::error_code moved;
  std::filesystem::rename(from, destination, moved);
  if (!moved) return;
  std::error_code copied;
  std::filesystem::copy_file(from, destination, std::filesystem::copy_options::overwrite_existing, copied);
  // Thrown before the source is removed, so a failed copy leaves the fetched file where it was.
  if (copied) throw fileError(copied.value(), destination);
  std::filesystem::remove(from, ignored);
}

// The failures worth waiting out: downloadObject() retries after these and passes any other on to
// the caller.
bool isLinkError(const TetherError& e) {
  using C = TetherError::Case;
  return e.kase == C::networkUnreachable || e.kase == C::networkTimeout || e.kase == C::connectionFailed ||
         e.kase == C::notConnected;
}

}  // namespace

void PTPIPBackend::download(const IncomingFile& file, const std::filesystem::path& destination,
                            const std::function<void(double)>& progress) {
  if (file.localURL) {
    // The transfer fetched it already: no camera traffic, so a camera that
    // has gone since cannot lose a frame that exists only on this computer.
    moveFetched(*file.localURL, destination);
    if (progress) progress(1.0);
    return;
  }
  auto session = sessionOf(file.cameraID);
  if (!session) throw TetherError::notConnected();
  downloadObject(file, destination, progress, session);
}

// Downloads one object over a link that may drop. Each pass of the loop sends one request; a link
// failure keeps the bytes written so far, waits for the link and goes on, by GetPartialObject
// where possible and from the start otherwise. The descriptor closes with the sink on every way
// out.
void PTPIPBackend::downloadObject(const IncomingFile& file, const std::filesystem::path& destination,
                                  const std::function<void(double)>& progress,
                                  const std::shared_ptr<PTPIPLinkSession>& session) {
  std::optional<PTPIPLinkSession::ObjectRecord> found;
  // Copies the record out, so the table is not held during the transfer and the handle can be
  // replaced locally if the camera renumbers its objects.
  session->withKnownObjects([&](auto& known) {
    if (auto it = known.find(file.objectID); it != known.end()) found = it->second;
  });
  if (!found) throw TetherError::downloadFailed("the camera no longer lists " + file.name);
  PTPIPLinkSession::ObjectRecord record = *found;

  Sink sink;
  // The file starts empty on every call, so resuming works only between passes of this loop, not
  // from one call to the next.
  sink.fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (sink.fd < 0) throw TetherError::destinationUnwritable(destination.parent_path().string());
  const auto started = std::chrono::steady_clock::now();
  const bool partial = session->info().operations.contains(PTP::Op::getPartialObject);
  const std::string prefix = "[" + TetherLog::escaped(file.cameraID) + "] ";
  const std::string name = TetherLog::escaped(record.name);
  int resumes = 0;

  // A request blocked on the network does not look at the stop flag. Dropping the connection makes
  // it fail, and the handlers below turn that failure into Cancelled. The hook holds its own
  // reference to the session.
  std::stop_callback hook(currentCancellation(), [session] { session->dropConnection(); });
  for (;;) {
    checkCancellation();
    const std::int64_t written = sink.count();
    // GetPartialObject carries 32-bit offsets and counts: an object of 4 GiB
    // or more starts over with GetObject rather than resume at a wrong offset.
    const bool resume = written > 0 && partial && record.size && *record.size < 0xFFFFFFFFll;
    std::uint16_t op = PTP::Op::getObject;
    std::vector<std::uint32_t> params{record.handle};
    if (resume) {
      op = PTP::Op::getPartialObject;
      // Asks for the rest only: with 4,000,000 of 10,000,000 bytes written, the offset is
      // 4,000,000 and the count 6,000,000. The file offset already stands there, so new chunks
      // simply append.
      params = {record.handle, static_cast<std::uint32_t>(written),
                static_cast<std::uint32_t>(std::max<std::int64_t>(*record.size - written, 0))};
    } else if (written > 0) {
      if (auto code = sink.reset()) throw fileError(*code, destination);
    }
    if (logging())
      write("ptpip", prefix + "downloading " + name + " from byte " + std::to_string(resume ? written : 0) +
                         (resumes > 0 ? " (resume " + std::to_string(resumes) + ")" : ""));
    std::optional<TetherError> failure;
    try {
      const PTPIPTransaction t = session->send(op, params, std::nullopt,
                                               [&](ByteView chunk) {
                                                 sink.write(chunk);
                                                 // The size must be at least 1 because it is the
                                                 // divisor. The fraction is capped at 1 in case the
                                                 // camera sends more than it announced.
                                                 if (progress && record.size && *record.size >= 1)
                                                   progress(std::min(double(sink.count()) / double(*record.size), 1.0));
                                               },
                                               std::nullopt);
      const std::uint16_t code = t.reply.code;
      // The handle may have gone stale, so the object is searched for by name and size and the
      // request repeated at once. These tries share the counter with link failures, so both
      // together are limited to three.
      if (code == PTP::Response::invalidObjectHandle && resumes <= 2) {
        ++resumes;
        auto handle = refindObject(record, *session);
        if (!handle) throw TetherError::downloadFailed("the camera no longer has " + file.name);
        record.handle = *handle;
        continue;
      }
      if (auto error = PTP::error(code)) {
        if (error->kase == TetherError::Case::cameraBusy) throw *error;
        throw TetherError::downloadFailed(file.name + ": " + error->message());
      }
      const std::int64_t got = sink.count();
      // The count covers all passes, not just the last one. With no known size, an OK reply is the
      // only sign of completion.
      if (!record.size || got == *record.size) {
        if (progress) progress(1.0);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (logging()) {
          char line[256];
          // The floor of 0.001 s keeps a near-instant download from dividing by zero.
          std::snprintf(line, sizeof line, " %" PRId64 " bytes in %.1f s (%.1f MB/s)", got, elapsed,
                        double(got) / 1048576.0 / std::max(elapsed, 0.001));
          write("ptpip", prefix + "downloaded " + name + line);
        }
        return;
      }
      throw TetherError::incompleteDownload(*record.size, got);
    } catch (const Cancelled&) {
      throw;
    } catch (const TetherError& e) {
      // A failed disk write is checked first: even if it surfaces as a link error, waiting for the
      // camera would not help, and the user needs to hear about the folder.
      if (!isLinkError(e) || sink.failed()) {
        if (auto code = sink.failed()) throw fileError(*code, destination);
        throw;
      }
      failure = e;
    } catch (...) {
      // Order matters: a stop drops the connection, so the error in hand may be only its side
      // effect and must not be reported as a link failure.
      if (currentCancellation().stop_requested()) throw Cancelled();
      if (auto code = sink.failed()) throw fileError(*code, destination);
      failure = linkTetherError(std::current_exception(), "downloading " + file.name);
      if (!isLinkError(*failure)) throw *failure;
    }
    if (currentCancellation().stop_requested()) throw Cancelled();
    // Three retries are allowed, so a fourth interruption throws the link error itself.
    if (resumes > 2) throw *failure;
    ++resumes;
    if (logging())
      write("ptpip", prefix + "download interrupted at " + std::to_string(sink.count()) + " bytes (" +
                         failure->plainText() + "); waiting for the link");
    session->connection();
  }
}

// Finds an object again by name, and by size when known, after its handle stopped working. Returns
// nothing if the list cannot be read or no match turns up; one unreadable entry is merely skipped.
std::optional<std::uint32_t> PTPIPBackend::refindObject(const PTPIPLinkSession::ObjectRecord& record,
                                                         PTPIPLinkSession& session) {
  PTPIPTransaction list;
  try {
    list = session.send(PTP::Op::getObjectHandles, {0xFFFFFFFF, 0, 0}, std::nullopt, {}, std::nullopt);
  } catch (const TetherError&) {
    return std::nullopt;
  }
  if (list.reply.code != PTP::Response::ok || !list.reply.data || list.reply.data->size() < 4) return std::nullopt;
  const Bytes& data = *list.reply.data;
  // The count the camera states is capped by what the reply can hold, so no read goes past its
  // end. A 44-byte reply holds at most 10 handles, even if it claims 500.
  const std::size_t n = std::min<std::size_t>(leU32(data, 0), (data.size() - 4) / 4);
  for (std::size_t k = 0; k < std::min<std::size_t>(n, 64); ++k) {
    // Walks from the end of the list, and through 64 handles at most, to bound the number of
    // requests. With 100 handles, it reads entry 99 at byte 400 first and stops after entry 36.
    const std::uint32_t handle = leU32(data, 4 + 4 * (n - 1 - k));
    try {
      const auto t = session.send(PTP::Op::getObjectInfo, {handle}, std::nullopt, {}, std::nullopt);
      if (t.reply.code != PTP::Response::ok || !t.reply.data) continue;
      auto info = PTPObjectInfo::parse(*t.reply.data);
      if (info && info->filename == record.name && (!record.size || *record.size == info->compressedSize)) return handle;
    } catch (const TetherError&) {
    }
  }
  return std::nullopt;
}

}  // namespace zelto
