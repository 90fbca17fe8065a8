// The backend's tables, the browser, discovery, sessions (open, catalogue,
// events, removal) and the mapping of USB failures.
#include "tether/imagecapture/image_capture_backend.h"

#include <gphoto2/gphoto2-port-result.h>
#include <gphoto2/gphoto2-result.h>

#include <condition_variable>

#include "platform/core/uuid.h"
#include "platform/fs/fs_error.h"
#include "tether/hotfolder/backend_catalogue.h"
#include "tether/ptp/ptp_bytes.h"
#include "tether/ptp/ptp_object_info.h"

namespace zelto {

namespace {
constexpr std::uint16_t associationFormat = 0x3001;  // a folder on the card
}  // namespace

// `kind` decides first: a vanished device or a missing permission gives its error whatever the
// code says. Only library errors go on to the code, where a claimed interface, a lock and a busy
// camera all become "in use by another app". Codes not listed keep the library's text in a
// downloadFailed.
TetherError tetherError(const CaptureError& error) {
  switch (error.kind) {
    case CaptureError::Kind::deviceGone: return TetherError::notConnected();
    case CaptureError::Kind::permissionDenied:
      return TetherError::connectionFailed(
          "this user may not open the camera (install libgphoto2-6, whose udev rules grant access, then "
          "reconnect the camera)");
    case CaptureError::Kind::library: break;
  }
  switch (error.code) {
    case GP_ERROR_IO_USB_CLAIM:
    case GP_ERROR_IO_LOCK:
    case GP_ERROR_CAMERA_BUSY: return TetherError::inUseByAnotherApp();
    case GP_ERROR_TIMEOUT: return TetherError::timedOut();
    case GP_ERROR_IO_USB_FIND: return TetherError::notConnected();
    default: return TetherError::downloadFailed(error.what());
  }
}

// `error` must not be null, because rethrowing a null pointer is undefined. The general handler
// stands last, or it would catch the specific types derived from it first. An exception that does
// not derive from std::exception and has no handler here leaves the function unmapped.
TetherError tetherError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const TetherError& e) {
    return e;
  } catch (const CaptureError& e) {
    return tetherError(e);
  } catch (const FsError& e) {
    // File system failures concern the place the frame is written to, not the camera: no space
    // becomes diskFull, while a forbidden or missing folder becomes destinationUnwritable.
    if (e.kase == FsError::Case::noSpace) return TetherError::diskFull("the download folder");
    if (e.kase == FsError::Case::permissionDenied || e.kase == FsError::Case::notFound)
      return TetherError::destinationUnwritable("the download folder");
    return TetherError::downloadFailed(e.what());
  } catch (const std::exception& e) {
    return TetherError::downloadFailed(e.what());
  }
}

std::shared_ptr<ImageCaptureBackend> ImageCaptureBackend::make(std::shared_ptr<TetherLog> log) {
  return make(std::move(log), Platform{});
}

// The object has to be owned by a shared_ptr from the start, because the browser, the
// subscriptions and the session tasks all take `weak_from_this()`.
std::shared_ptr<ImageCaptureBackend> ImageCaptureBackend::make(std::shared_ptr<TetherLog> log, Platform platform) {
  return std::shared_ptr<ImageCaptureBackend>(new ImageCaptureBackend(std::move(log), std::move(platform)));
}

ImageCaptureBackend::ImageCaptureBackend(std::shared_ptr<TetherLog> log, Platform platform)
    : identifier_(BackendCatalogue::imageCapture.identifier),
      displayName_(BackendCatalogue::imageCapture.displayName),
      log_(std::move(log)),
      platform_(std::move(platform)) {}

// Browser and sessions are moved out under the lock and shut down after it is released, so no
// teardown runs with `lock_` held. The browser goes first. The sessions end with nullopt, so their
// streams finish without a `disconnected` event.
ImageCaptureBackend::~ImageCaptureBackend() {
  std::unique_ptr<CameraBrowser> browser;
  std::map<std::string, SessionPtr> sessions;
  {
    std::lock_guard lock(lock_);
    browser = std::move(browser_);
    sessions = std::exchange(sessions_, {});
  }
  browser.reset();
  for (auto& [id, s] : sessions) endSession(s, std::nullopt);
}

std::string ImageCaptureBackend::identifier() const { return identifier_; }
std::string ImageCaptureBackend::displayName() const { return displayName_; }

void ImageCaptureBackend::write(const std::string& message, const char* tag) const {
  if (log_) log_->write(tag, message);
}

// A device without a serial number is known by its name and location: name "X" at location "L"
// gives "X-L", so the same camera at another location counts as a new one. Added and removed
// reports both go through here, so they must carry the same data for a removal to find its camera.
std::string ImageCaptureBackend::cameraID(const CaptureDeviceInfo& device) {
  if (device.serial && !device.serial->empty()) return *device.serial;
  return device.name.value_or("camera") + "-" + device.location;
}

TetherCamera ImageCaptureBackend::camera(const CaptureDeviceInfo& device, const std::string& backendID) {
  TetherCamera c;
  c.id = cameraID(device);
  c.name = device.name.value_or("Camera");
  // The USB vendor number is preferred; the name is used only when that number is 0. `c.name` has
  // to be set before this line because the fallback reads it.
  c.vendor = device.usbVendorID != 0 ? tetherVendorFromUSBVendorID(device.usbVendorID)
                                     : tetherVendorFromDeviceName(c.name);
  c.connection = device.usb ? TetherConnection::usb : TetherConnection::other;
  std::int64_t caps = TetherCapabilities::receivesFiles;
  if (device.acceptsPTP) {
    // This replaces the starting set instead of adding to it. `canTakePicture` is therefore looked
    // at only for devices that do not accept PTP, while deleting is added below for both kinds.
    caps = 0x2F;
    if (c.vendor == TetherVendor::nikon) caps |= TetherCapabilities::liveView;
  } else if (device.canTakePicture) {
    caps |= TetherCapabilities::capture;
  }
  if (device.canDeleteOneFile) caps |= TetherCapabilities::deleteFiles;
  c.capabilities = {caps};
  c.backendID = backendID;
  return c;
}

// --- Devices and discovery ------------------------------------------------------------

void ImageCaptureBackend::startBrowserIfNeeded() {
  CameraBrowser* started = nullptr;
  {
    std::lock_guard lock(lock_);
    if (browser_) return;
    // The backend owns the browser, so a callback holding a shared pointer would keep both alive
    // for good.
    std::weak_ptr<ImageCaptureBackend> weak = weak_from_this();
    browser_ = std::make_unique<CameraBrowser>(
        [weak](const CaptureDeviceInfo& d, bool added) {
          if (auto self = weak.lock()) self->deviceChanged(d, added);
        },
        platform_.detect, platform_.browseInterval);
    started = browser_.get();
  }
  // Started after the lock is released, since the browser's callback ends in `deviceChanged`,
  // which takes `lock_` itself.
  started->start();
  write("device browser started");
}

Receiver<DiscoveryEvent> ImageCaptureBackend::discoveredCameras() {
  auto [tx, rx] = makeChannel<DiscoveryEvent>();
  const std::string key = newUUIDString();
  std::vector<TetherCamera> snapshot;
  {
    // Subscribing and copying the known cameras happen under one lock. A camera entered before it
    // is in the snapshot, one entered later comes through `deviceChanged`, so none is missed or
    // announced twice.
    std::lock_guard lock(lock_);
    subscribers_[key] = tx;
    for (const auto& [id, c] : cameras_) snapshot.push_back(c);
  }
  for (auto& c : snapshot) tx.send(DiscoveryEvent::added(std::move(c)));
  std::weak_ptr<ImageCaptureBackend> weak = weak_from_this();
  // The random key lets a finished stream take out just its own entry. The weak pointer covers a
  // stream that outlives the backend.
  tx.onTermination([weak, key] {
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->lock_);
      self->subscribers_.erase(key);
    }
  });
  // Comes last so that the subscriber is already in the table when the browser makes its first
  // reports.
  startBrowserIfNeeded();
  return std::move(rx);
}

// Updates the tables under the lock, copies the senders and sends after releasing it, because the
// termination handler of a subscription takes the same lock. On removal the session also leaves
// the table here, which `endSession` relies on.
void ImageCaptureBackend::deviceChanged(const CaptureDeviceInfo& device, bool added) {
  const std::string id = cameraID(device);
  std::vector<Sender<DiscoveryEvent>> subscribers;
  if (added) {
    const TetherCamera c = camera(device, identifier_);
    write("added " + c.name + " id=" + id + " vendor=" + std::string(rawValue(c.vendor)) +
          " caps=" + hex4(static_cast<std::uint16_t>(c.capabilities.rawValue)) + (device.acceptsPTP ? " ptp" : ""));
    {
      std::lock_guard lock(lock_);
      devices_[id] = device;
      cameras_[id] = c;
      for (const auto& [k, s] : subscribers_) subscribers.push_back(s);
    }
    for (const auto& s : subscribers) s.send(DiscoveryEvent::added(c));
    return;
  }
  write("removed " + id);
  SessionPtr session;
  {
    std::lock_guard lock(lock_);
    devices_.erase(id);
    cameras_.erase(id);
    if (auto it = sessions_.find(id); it != sessions_.end()) {
      session = it->second;
      sessions_.erase(it);
    }
    for (const auto& [k, s] : subscribers_) subscribers.push_back(s);
  }
  // The argument is an outer optional that holds an empty inner one: a `disconnected` event is
  // sent, but without an error. A bare std::nullopt would send no such event. The session's stream
  // ends before subscribers hear of the removal.
  if (session) endSession(session, std::optional<TetherError>{});
  for (const auto& s : subscribers) s.send(DiscoveryEvent::removed(id));
}

// The caller holds `lock_`. The result is a copy, so it stays valid after the lock is released.
std::optional<CaptureDeviceInfo> ImageCaptureBackend::deviceLocked(const std::string& id) const {
  const auto it = devices_.find(id);
  if (it == devices_.end()) return std::nullopt;
  return it->second;
}

// The caller holds `lock_`; an unknown id gives null.
ImageCaptureBackend::SessionPtr ImageCaptureBackend::sessionLocked(const std::string& id) const {
  const auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

ImageCaptureBackend::SessionPtr ImageCaptureBackend::requireSession(const std::string& id) const {
  std::lock_guard lock(lock_);
  SessionPtr s = sessionLocked(id);
  // A session without a transport is refused as well. That is the case while the device is still
  // being opened, and for the whole life of a driver session, which sets `gphoto` instead.
  if (!s || !s->transport) throw TetherError::notConnected();
  return s;
}

/// Ends a session: its event thread stops, the camera's pipes close, and
/// the event stream finishes (after a `disconnected` when one is given).
void ImageCaptureBackend::endSession(const SessionPtr& session,
                                     std::optional<std::optional<TetherError>> disconnected) {
  std::shared_ptr<PTPUsbTransport> transport;
  Task events;
  Sender<CameraEvent> sender;
  {
    // The session is already out of the table; nobody else writes these now.
    transport = session->transport;
    events = session->eventTask;
    sender = session->events;
    session->closed = true;
  }
  // The event task is cancelled before the transport closes, and `disconnected` must go out before
  // `finish`, which ends the stream.
  events.cancel();
  if (transport) transport->close();
  if (disconnected) sender.send(CameraEvent::disconnected(*disconnected));
  sender.finish();
}

// --- Sessions -------------------------------------------------------------------------

Receiver<CameraEvent> ImageCaptureBackend::connect(const TetherCamera& cam) {
  std::optional<CaptureDeviceInfo> device;
  {
    std::lock_guard lock(lock_);
    device = deviceLocked(cam.id);
  }
  if (!device) throw TetherError::notConnected();
  auto session = std::make_shared<Session>();
  auto [tx, rx] = makeChannel<CameraEvent>();
  session->events = tx;
  {
    std::lock_guard lock(lock_);
    // The session enters the table before the camera is opened, so a removal during the opening
    // finds it and can end it.
    sessions_[cam.id] = session;
  }
  write("requestOpenSession " + cam.name);

  // The open runs on the device's own task; this call waits for it at most
  // `openTimeout` seconds.
  struct Outcome {
    std::mutex m;
    std::condition_variable_any cv;
    bool done = false;
    std::exception_ptr error;
  };
  auto outcome = std::make_shared<Outcome>();
  std::weak_ptr<ImageCaptureBackend> weak = weak_from_this();
  Task open([weak, id = cam.id, device = *device, session, outcome] {
    std::exception_ptr error;
    try {
      if (auto self = weak.lock()) self->openSession(id, device, session);
    } catch (const Cancelled&) {
      // Cancellation is turned into a timeout here, so the error handling in connect never sees
      // Cancelled from this task.
      error = std::make_exception_ptr(TetherError::timedOut());
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(outcome->m);
    outcome->done = true;
    outcome->error = error;
    outcome->cv.notify_all();
  });
  std::exception_ptr error;
  {
    std::unique_lock lock(outcome->m);
    // The wait also ends when the calling task is cancelled. `finished` is then false unless the
    // open was already done, so cancellation is reported as a timeout too.
    const bool finished = outcome->cv.wait_for(lock, currentCancellation(),
                                               std::chrono::duration<double>(platform_.openTimeout),
                                               [&] { return outcome->done; });
    if (finished)
      error = outcome->error;
    else
      error = std::make_exception_ptr(TetherError::timedOut());
  }
  if (!error) return std::move(rx);

  open.cancel();
  {
    std::lock_guard lock(lock_);
    // The entry is erased only if it is still this session; a disconnect or another connect may
    // have changed the table during the wait.
    if (sessionLocked(cam.id) == session) sessions_.erase(cam.id);
  }
  std::shared_ptr<PTPUsbTransport> transport;
  {
    // `closed` is set and the transport read in one locked step, matching the check in
    // `openSession`. Either the transport was stored in time and is closed here, or the open task
    // finds `closed` set and closes it itself.
    std::lock_guard lock(lock_);
    transport = session->transport;
    session->closed = true;
  }
  if (transport) transport->close();
  session->eventTask.cancel();
  const TetherError mapped = tetherError(error);
  write("open failed: " + mapped.plainText());
  throw mapped;
}

// Opens the transport, starts the PTP session and leaves the rest to an event task. Devices that
// do not accept PTP go through the gphoto driver instead. A failure is thrown and reaches the
// caller of connect through the shared outcome.
void ImageCaptureBackend::openSession(const std::string& id, const CaptureDeviceInfo& device,
                                      const SessionPtr& session) {
  if (!device.acceptsPTP) return openDriverSession(id, device, session);
  auto transport = std::make_shared<PTPUsbTransport>(platform_.open(device), platform_.commandTimeoutMs);
  {
    std::lock_guard lock(lock_);
    // Opening the device may have taken longer than connect was willing to wait. No one else knows
    // this transport yet, so it has to be closed here.
    if (session->closed) {
      transport->close();
      throw TetherError::timedOut();
    }
    session->transport = transport;
  }
  auto reply = transport->transact(PTP::Op::openSession, {1});
  // A camera that still has a session open, for example from an earlier connection, answers
  // sessionAlreadyOpen. That counts as success.
  if (reply.response.code != PTP::Response::ok && reply.response.code != PTP::Response::sessionAlreadyOpen) {
    write("didOpenSession error=" + hex4(reply.response.code));
    throw PTP::error(reply.response.code).value_or(TetherError::connectionFailed("the camera refused the session"));
  }
  write("didOpenSession error=none");
  std::weak_ptr<ImageCaptureBackend> weak = weak_from_this();
  Task events([weak, id, session] {
    // The catalogue runs first on the same task, so `ready` goes out before the loop reads its
    // first event. The strong pointer is dropped before the loop starts, so the loop does not keep
    // the backend alive.
    if (auto self = weak.lock()) self->catalogue(session, true);
    eventLoop(weak, id, session);
  });
  std::lock_guard lock(lock_);
  session->eventTask = events;
}

void ImageCaptureBackend::openDriverSession(const std::string& id, const CaptureDeviceInfo& device,
                                            const SessionPtr& session) {
  std::shared_ptr<GPhotoCamera> camera = platform_.openCamera(device);
  {
    std::lock_guard lock(lock_);
    // Connect may have given up while the camera was being opened; then the session is not set up
    // any further.
    if (session->closed) throw TetherError::timedOut();
    session->gphoto = camera;
  }
  write("didOpenSession error=none");
  std::weak_ptr<ImageCaptureBackend> weak = weak_from_this();
  Task events([weak, id, session, camera] {
    // The driver reports only files added from now on: nothing to skip.
    if (auto self = weak.lock()) self->catalogue(session, false);
    while (!currentCancellation().stop_requested()) {
      std::optional<GPhotoCamera::File> added;
      try {
        added = camera->waitForFile(200);
      } catch (const CaptureError&) {
        return;  // the camera is gone; the browser reports the removal
      }
      // The backend is locked for one round at a time and not during the wait, so it can be
      // destroyed while the loop is waiting for a file.
      auto self = weak.lock();
      if (!self) return;
      if (!added) continue;
      const auto seconds = added->modified.value_or(0);
      IncomingFile file;
      file.cameraID = id;
      file.name = added->name.empty() ? "unnamed" : added->name;
      // The hash covers folder and name, so two files of the same name, size and time in different
      // folders keep separate identifiers. An unknown size or time is written as 0 here, while the
      // matching field of the file stays empty.
      file.objectID = file.name + "|" + std::to_string(added->size.value_or(0)) + "|" + std::to_string(seconds) + "|" +
                      std::to_string(std::hash<std::string>{}(added->folder + "/" + added->name));
      if (added->size) file.byteCount = static_cast<std::int64_t>(*added->size);
      if (added->modified) file.captureDate = std::chrono::system_clock::from_time_t(*added->modified);
      // The driver has no PTP handle, so the item holds 0 and the driver's own file entry. Items
      // from the PTP path have a handle and no such entry.
      self->announce(session, std::move(file), Item{0, added});
    }
  });
  std::lock_guard lock(lock_);
  session->eventTask = events;
}

// Marks the session ready, after counting what is already on a PTP camera. The count serves the
// log alone: a failed request is logged, leaves it at 0 and does not prevent `ready`.
void ImageCaptureBackend::catalogue(const SessionPtr& session, bool ptp) {
  std::size_t count = 0;
  try {
    if (ptp) {
      auto reply = session->transport->transact(PTP::Op::getObjectHandles, {0xFFFFFFFF, 0, 0});
      // A PTP handle list starts with its length as a 32-bit little-endian number, so four bytes
      // are enough: 03 00 00 00 means 3 items. The handles themselves are not used.
      if (reply.data && reply.data->size() >= 4) count = leU32(*reply.data, 0);
    }
  } catch (const std::exception& e) {
    write(std::string("content catalogue failed: ") + e.what());
  }
  write("content catalogue complete; " + std::to_string(count) + " existing items ignored");
  Sender<CameraEvent> events;
  {
    std::lock_guard lock(lock_);
    // A session that was closed in the meantime is neither marked ready nor announced.
    if (session->closed) return;
    session->ready = true;
    events = session->events;
  }
  events.send(CameraEvent::ready());
}

void ImageCaptureBackend::eventLoop(const std::weak_ptr<ImageCaptureBackend>& weak, const std::string& id,
                                    const SessionPtr& session) {
  // A read that returns without an event starts the next round, which checks for cancellation and
  // for the backend again. A CaptureError ends the loop without an event of its own.
  while (!currentCancellation().stop_requested()) {
    std::optional<Bytes> event;
    try {
      event = session->transport->readEvent(200);
    } catch (const CaptureError&) {
      return;  // the pipes are gone; the browser reports the removal
    }
    auto self = weak.lock();
    if (!self) return;
    if (event) self->handleEvent(id, session, *event);
  }
}

void ImageCaptureBackend::handleEvent(const std::string& id, const SessionPtr& session, const Bytes& container) {
  // In a PTP USB container the code sits at bytes 6 and 7 and the first parameter at bytes 12 to
  // 15. Hence at least 8 bytes are needed here, and 16 before the object handle is read below.
  if (container.size() < 8) return;
  const std::uint16_t code = leU16(container, 6);
  write("PTP event " + hex4(code) + " (" + std::to_string(container.size()) + " bytes)");
  Sender<CameraEvent> events;
  bool ready = false;
  {
    std::lock_guard lock(lock_);
    if (session->closed) return;
    events = session->events;
    ready = session->ready;
  }
  switch (code) {
    case PTP::Event::objectAdded:
      // New objects count only once the catalogue is done; before that they belong to the existing
      // content.
      if (ready && container.size() >= 16) announceObject(id, session, leU32(container, 12));
      break;
    case PTP::Event::storeFull:
      // The card is full, the camera still here: the user frees the card and goes on.
      events.send(CameraEvent::warning(TetherError::cardFull()));
      break;
    case PTP::Event::devicePropChanged:
      events.send(CameraEvent::propertiesChanged());
      break;
    default:
      break;
  }
}

// Asks the camera about the new object and passes it on as a file. This runs on the session's
// event task, so the next event is not read until the camera has answered. A failed request is
// logged, and a refused one is dropped without an event.
void ImageCaptureBackend::announceObject(const std::string& id, const SessionPtr& session, std::uint32_t handle) {
  std::optional<PTPObjectInfo> info;
  try {
    auto reply = session->transport->transact(PTP::Op::getObjectInfo, {handle});
    if (reply.response.code == PTP::Response::ok && reply.data) info = PTPObjectInfo::parse(*reply.data);
  } catch (const std::exception& e) {
    write("object info " + std::to_string(handle) + " failed: " + e.what());
    return;
  }
  // Cameras report new folders as added objects too; they are not frames.
  if (!info || info->format == associationFormat) return;
  const std::string name = info->filename.empty() ? "unnamed" : info->filename;
  const std::int64_t seconds =
      info->captureDate
          ? std::chrono::duration_cast<std::chrono::seconds>(info->captureDate->time_since_epoch()).count()
          : 0;
  IncomingFile file;
  file.cameraID = id;
  // For example, "A.NEF|5000|1700000000|9" for handle 9. The handle separates files that agree in
  // name, size and time; without a capture date the time is 0.
  file.objectID = name + "|" + std::to_string(info->compressedSize) + "|" + std::to_string(seconds) + "|" +
                  std::to_string(handle);
  file.name = name;
  file.byteCount = info->compressedSize;
  file.captureDate = info->captureDate;
  announce(session, std::move(file), Item{handle, std::nullopt});
}

void ImageCaptureBackend::announce(const SessionPtr& session, IncomingFile file, Item item) {
  Sender<CameraEvent> events;
  {
    std::lock_guard lock(lock_);
    if (session->closed) return;
    // The item is stored before the event goes out, so a receiver that starts the download at once
    // finds it under the file's objectID. A second file with the same identifier replaces the
    // first entry.
    session->items[file.objectID] = std::move(item);
    events = session->events;
  }
  write("new item " + file.name + " " + std::to_string(file.byteCount.value_or(0)) + " bytes");
  events.send(CameraEvent::newFile(std::move(file)));
}

// Stops live view, takes the session out of the table and ends its stream without a `disconnected`
// event. Without a session there is nothing more to do, so a second call returns early.
void ImageCaptureBackend::disconnect(const std::string& id) {
  liveViews_->stop(id);
  std::optional<CaptureDeviceInfo> device;
  SessionPtr session;
  {
    std::lock_guard lock(lock_);
    device = deviceLocked(id);
    session = sessionLocked(id);
    sessions_.erase(id);
  }
  if (!session) return;
  std::shared_ptr<PTPUsbTransport> transport;
  {
    // The open task stores the transport under this lock, so it is read under it too.
    std::lock_guard lock(lock_);
    transport = session->transport;
  }
  session->eventTask.cancel();
  if (transport) {
    // CloseSession on a task of its own: disconnect never waits for the camera.
    Task([transport, session] {
      try {
        transport->transact(PTP::Op::closeSession, {});
      } catch (...) {
      }
      endSession(session, std::nullopt);
    });
  } else {
    endSession(session, std::nullopt);
  }
  // Finishes the stream now, so its reader does not have to wait until the camera has answered
  // CloseSession.
  session->events.finish();
}

// Sends one command and maps failures to TetherError. The local session pointer keeps the session
// alive even if it leaves the table during the transfer.
PTPUsbTransport::Reply ImageCaptureBackend::sendPTPUngated(const std::string& id, std::uint16_t op,
                                                           const std::vector<std::uint32_t>& params,
                                                           const std::optional<Bytes>& out) {
  const SessionPtr session = requireSession(id);
  try {
    return session->transport->transact(op, params, out);
  } catch (const Cancelled&) {
    // Cancellation is passed on unchanged, so callers can tell it from a failed command.
    throw;
  } catch (...) {
    throw tetherError(std::current_exception());
  }
}

}  // namespace zelto
