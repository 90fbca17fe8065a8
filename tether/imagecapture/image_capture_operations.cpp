// The shutter, downloads, camera settings and live view of the USB backend.
#include <cstdio>

#include "platform/core/uuid.h"
#include "platform/fs/fs_error.h"
#include "platform/fs/no_replace_rename.h"
#include "tether/core/tether_clock.h"
#include "tether/imagecapture/image_capture_backend.h"
#include "tether/ptp/ptp_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zelto {

namespace fs = std::filesystem;

namespace {
// One way to release the shutter: op and params form the PTP command, and name identifies the
// attempt in the log.
struct CaptureCommand {
  const char* name;
  std::uint16_t op;
  std::vector<std::uint32_t> params;
};

// The order matters: nikonCapture tries these from the top, and while live view runs it keeps only
// the first, so the standard command has to stay at the front.
const std::vector<CaptureCommand>& nikonCommands() {
  static const std::vector<CaptureCommand> list{
      {"InitiateCapture", PTP::Op::initiateCapture, {0, 0}},
      {"Nikon InitiateCaptureRecInMedia", PTP::Op::nikonInitiateCaptureRecInMedia, {0xFFFFFFFF, 0}},
      {"Nikon InitiateCaptureRecInSdram", PTP::Op::nikonInitiateCaptureRecInSdram, {0xFFFFFFFF}},
  };
  return list;
}

/// The PTP link of one camera for the live-view pump: every command through the gate.
class GatedLink : public PTPLink {
 public:
  // Holding the backend weakly means a link kept by a running live view does not keep the backend
  // alive; once the backend is gone, send throws notConnected.
  GatedLink(std::weak_ptr<ImageCaptureBackend> backend, std::string cameraID)
      : backend_(std::move(backend)), cameraID_(std::move(cameraID)) {}
  PTPReply send(std::uint16_t code, const std::vector<std::uint32_t>& params,
                const std::optional<Bytes>& out) override {
    auto backend = backend_.lock();
    if (!backend) throw TetherError::notConnected();
    // The gate is held for a single command, so a shutter or settings command that is waiting gets
    // its turn between two live-view commands. The gate is not reentrant: code that already holds
    // it must use sendPTPUngated, or it would wait for itself.
    PTPGate::Hold hold(backend->gate());
    auto reply = backend->sendPTPUngated(cameraID_, code, params, out);
    return PTPReply{reply.response.code, std::move(reply.data), std::move(reply.response.params)};
  }

 private:
  std::weak_ptr<ImageCaptureBackend> backend_;
  std::string cameraID_;
};

/// A file written under a hidden temporary name beside its destination,
/// published only when complete and never over an existing file.
class DownloadFile {
 public:
  // For a destination of /photos/a.nef the data goes to /photos/.a.nef.<uuid>.zelto-part. Staying
  // in the same directory lets publish finish with a rename instead of a copy, and O_EXCL refuses
  // a temporary name that already exists. If open fails, the constructor throws and the destructor
  // does not run, so there is nothing to remove.
  explicit DownloadFile(const fs::path& destination)
      : destination_(destination),
        temporary_(destination.parent_path() / ("." + destination.filename().string() + "." + newUUIDString() +
                                                ".zelto-part")) {
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) throw FsError::fromErrno(errno, "create", temporary_);
  }
  // Covers each early exit: unless publish got as far as the rename, the temporary file is
  // removed, including when the rename itself failed.
  ~DownloadFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!published_) ::unlink(temporary_.c_str());
  }
  // A single ::write may take fewer bytes than asked. If 60 of 100 bytes are taken, the next round
  // starts at offset 60 with 40 left; an interrupted call is repeated from the same offset.
  void write(ByteView bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw FsError::fromErrno(errno, "write", temporary_);
      done += static_cast<std::size_t>(n);
    }
  }
  void publish() {
    // Syncing before the rename means the final name does not appear until the contents have been
    // flushed.
    if (::fsync(fd_) != 0) throw FsError::fromErrno(errno, "sync", temporary_);
    ::close(fd_);
    // Marks the descriptor as closed, so the destructor does not close the same number again if
    // the rename throws.
    fd_ = -1;
    renameNoReplace(temporary_, destination_);
    published_ = true;
  }

 private:
  fs::path destination_;
  fs::path temporary_;
  int fd_ = -1;
  bool published_ = false;
};
}  // namespace

// --- Shutter --------------------------------------------------------------------------

void ImageCaptureBackend::waitUntilReady(const std::string& id) {
  {
    std::lock_guard lock(lock_);
    // With no session there is nothing to wait for, so the caller goes on at once and meets the
    // error in its own command.
    if (!sessionLocked(id)) return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(platform_.readyTimeout);
  for (;;) {
    {
      // The lock is taken afresh in each round and dropped before the sleep, so other threads can
      // update the session meanwhile. Looking the session up again also ends the wait when it has
      // been removed.
      std::lock_guard lock(lock_);
      const SessionPtr s = sessionLocked(id);
      if (!s || s->ready) return;
    }
    if (std::chrono::steady_clock::now() >= deadline) return;  // no error: the capture goes on
    sleepMonotonic(0.1);
  }
}

// Returns the reply whatever its response code, so callers must still check that code. Only a
// thrown TetherError gives nullopt, after being logged and stored in failure; on success failure
// keeps its earlier value.
std::optional<PTPUsbTransport::Reply> ImageCaptureBackend::gatedCommand(const std::string& id, const char* name,
                                                                        std::uint16_t op,
                                                                        const std::vector<std::uint32_t>& params,
                                                                        std::optional<TetherError>& failure) {
  try {
    PTPGate::Hold hold(gate_);
    return sendPTPUngated(id, op, params);
  } catch (const TetherError& e) {
    write(std::string(name) + " failed: " + e.plainText());
    failure = e;
    return std::nullopt;
  }
}

// Starts the release in a Task and returns without its outcome: a refusal or a failed command is
// written to the log and does not reach the caller. The driver pointer is copied under the lock,
// so the camera object outlives a session that is removed before the task runs.
void ImageCaptureBackend::requestTakePicture(const std::string& id) {
  std::shared_ptr<GPhotoCamera> driver;
  {
    std::lock_guard lock(lock_);
    if (const SessionPtr s = sessionLocked(id)) driver = s->gphoto;
  }
  std::weak_ptr<ImageCaptureBackend> weak = weak_from_this();
  Task([weak, id, driver] {
    auto self = weak.lock();
    if (!self) return;
    // A session with a gPhoto driver is triggered through that driver; the PTP command below is
    // for sessions without one.
    if (driver) {
      try {
        driver->triggerCapture();
      } catch (const CaptureError& e) {
        self->write("take picture failed: " + tetherError(e).plainText());
      }
      return;
    }
    std::optional<TetherError> failure;
    if (auto reply = self->gatedCommand(id, "take picture", PTP::Op::initiateCapture, {0, 0}, failure))
      self->write("take picture -> response " + hex4(reply->response.code));
  });
}

// Chooses the release path in order: a Nikon that accepts PTP goes to nikonCapture, then any
// camera that can take a picture goes to requestTakePicture, and the rest need PTP passthrough. On
// the passthrough path a refusal by the camera is thrown to the caller.
void ImageCaptureBackend::capture(const std::string& id) {
  std::optional<CaptureDeviceInfo> device;
  {
    std::lock_guard lock(lock_);
    device = deviceLocked(id);
  }
  if (!device) throw TetherError::notConnected();
  waitUntilReady(id);
  const TetherCamera cam = camera(*device, identifier_);
  if (device->acceptsPTP && cam.vendor == TetherVendor::nikon) return nikonCapture(id, device->canTakePicture);
  if (device->canTakePicture) {
    requestTakePicture(id);
    write("requestTakePicture");
    return;
  }
  if (!device->acceptsPTP) throw TetherError::unsupported("remote shutter release");
  write("InitiateCapture 0x100E via PTP passthrough");
  PTPUsbTransport::Reply reply;
  {
    PTPGate::Hold hold(gate_);
    reply = sendPTPUngated(id, PTP::Op::initiateCapture, {0, 0});
  }
  if (auto error = PTP::error(reply.response.code)) throw *error;
}

// Walks the command list until one is answered with ok. Failures are remembered, each replacing
// the one before, so the error thrown at the end is that of the latest failed attempt.
void ImageCaptureBackend::nikonCapture(const std::string& id, bool canTakePicture) {
  const bool liveView = liveViews_->isRunning(id);
  std::vector<CaptureCommand> commands = nikonCommands();
  if (liveView) commands.resize(1);
  std::optional<TetherError> failure;
  for (const auto& command : commands) {
    // Without live view a busy camera is asked up to four times per command: busy values 0, 1 and
    // 2 each lead to a 0.25 s pause, and 3 gives up, after 0.75 s of waiting. Other refusals move
    // on to the next command at once, and during live view even a busy answer is not retried.
    for (int busy = 0;; ++busy) {
      auto reply = gatedCommand(id, command.name, command.op, command.params, failure);
      if (!reply) break;
      const std::uint16_t code = reply->response.code;
      write(std::string(command.name) + " -> response " + hex4(code));
      if (code == PTP::Response::ok) {
        write(std::string("shutter released via ") + command.name, "capture");
        return;
      }
      if (auto error = PTP::error(code)) failure = *error;
      if (code != PTP::Response::deviceBusy || liveView || busy >= 3) break;
      try {
        sleepMonotonic(0.25);
      } catch (const Cancelled&) {
        write(std::string(command.name) + " failed: cancelled");
        break;
      }
    }
  }
  // The fallback returns as if the capture were accepted, since requestTakePicture reports its
  // outcome only in the log; the remembered failure is dropped.
  if (!liveView && canTakePicture) {
    write("PTP capture refused; falling back to requestTakePicture");
    requestTakePicture(id);
    return;
  }
  throw failure.value_or(TetherError::captureFailed("the camera did not accept any capture command (see tether.log)"));
}

// --- Downloads ------------------------------------------------------------------------

void ImageCaptureBackend::download(const IncomingFile& file, const fs::path& destination,
                                   const std::function<void(double)>& progress) {
  std::optional<Item> item;
  SessionPtr session;
  bool present = false;
  {
    std::lock_guard lock(lock_);
    // The item is copied and the session shared under the lock, so the long transfer can run
    // without blocking other users of the backend, even if the session is removed meanwhile.
    session = sessionLocked(file.cameraID);
    if (session)
      if (auto it = session->items.find(file.objectID); it != session->items.end()) item = it->second;
    present = devices_.contains(file.cameraID);
  }
  if (!item) throw TetherError::downloadFailed("the camera no longer lists " + file.name);
  // An item can only have been found through a session, so session is not null here; this check
  // has to stay after the one on item.
  if (!present || (!session->transport && !session->gphoto)) throw TetherError::notConnected();
  try {
    // Created inside the try so that a failure to create the file is also turned into a
    // TetherError.
    DownloadFile out(destination);
    if (item->file) {
      session->gphoto->download(*item->file, [&](ByteView bytes) { out.write(bytes); }, progress,
                                [] { return currentCancellation().stop_requested(); });
      out.publish();
      return;
    }
    const std::uint32_t handle = item->handle;
    // Runs without the gate; the transport's own mutex keeps this object's containers apart from
    // those of another transaction.
    auto reply = session->transport->transact(
        PTP::Op::getObject, {handle}, std::nullopt,
        [&](ByteView piece, std::uint64_t received, std::uint64_t total) {
          out.write(piece);
          if (progress && total > 0) progress(static_cast<double>(received) / static_cast<double>(total));
        });
    // The verdict comes after the data, so bytes may already be on disk when the camera reports an
    // error. Throwing before publish lets the DownloadFile destructor discard them.
    if (PTP::error(reply.response.code))
      throw TetherError::downloadFailed("the camera answered " + hex4(reply.response.code) + " for " + file.name);
    out.publish();
  } catch (const Cancelled&) {
    // Cancellation passes through unchanged, so callers can tell it from a failed download.
    throw;
  } catch (...) {
    throw tetherError(std::current_exception());
  }
}

// --- Camera settings ------------------------------------------------------------------

std::vector<PropertyState> ImageCaptureBackend::properties(const std::string& id) {
  std::optional<CaptureDeviceInfo> device;
  {
    std::lock_guard lock(lock_);
    device = deviceLocked(id);
    // A camera that is listed but has no open session counts as not connected.
    if (device && !sessionLocked(id)) device.reset();
  }
  if (!device) throw TetherError::notConnected();
  if (!device->acceptsPTP) throw TetherError::unsupported("camera settings");
  std::vector<PropertyState> states;
  for (TetherProperty property : allTetherProperties()) {
    const std::string name(rawValue(property));
    PTPUsbTransport::Reply reply;
    try {
      // Taken per property rather than around the loop, so other commands can run between two
      // reads.
      PTPGate::Hold hold(gate_);
      reply = sendPTPUngated(id, PTP::Op::getDevicePropDesc, {PTP::Prop::code(property)});
    } catch (const TetherError& e) {
      write("property " + name + " failed: " + e.plainText());
      // One unreadable property is logged and left out; the call as a whole fails only if none
      // could be read.
      continue;
    }
    if (reply.response.code == PTP::Response::ok && reply.data)
      if (auto desc = PTP::parsePropDesc(*reply.data)) {
        states.push_back(PTP::state(*desc, property));
        continue;
      }
    char code[16];
    std::snprintf(code, sizeof code, "%x", reply.response.code);
    write("property " + name + " unavailable (response " + code + ")");
  }
  if (states.empty()) throw TetherError::unsupported("reading camera settings");
  return states;
}

void ImageCaptureBackend::setProperty(TetherProperty property, std::int64_t rawValue, const std::string& id) {
  {
    std::lock_guard lock(lock_);
    if (!devices_.contains(id)) throw TetherError::notConnected();
  }
  // The bytes must have the width the camera expects for this property, so the data type comes
  // from the property and not from the size of rawValue.
  const Bytes value = PTP::encodeValue(rawValue, PTP::dataType(property));
  PTPUsbTransport::Reply reply;
  {
    PTPGate::Hold hold(gate_);
    reply = sendPTPUngated(id, PTP::Op::setDevicePropValue, {PTP::Prop::code(property)}, value);
  }
  if (auto error = PTP::error(reply.response.code)) throw *error;
}

// --- Live view ------------------------------------------------------------------------

Receiver<LiveViewFrame> ImageCaptureBackend::liveViewFrames(const std::string& id) {
  std::optional<CaptureDeviceInfo> device;
  bool connected = false;
  {
    std::lock_guard lock(lock_);
    device = deviceLocked(id);
    connected = sessionLocked(id) != nullptr;
  }
  // Delivers an error through the returned receiver, so callers handle a refused start in the same
  // place as a stream that ends with an error.
  auto failed = [](TetherError e) {
    auto [tx, rx] = makeChannel<LiveViewFrame>(ChannelBuffer::newest);
    tx.finish(std::make_exception_ptr(std::move(e)));
    return std::move(rx);
  };
  if (!device || !connected) return failed(TetherError::notConnected());
  if (!camera(*device, identifier_).capabilities.contains(TetherCapabilities::liveView))
    return failed(TetherError::unsupported("live view"));
  auto link = std::make_shared<GatedLink>(weak_from_this(), id);
  auto clock = platform_.liveViewClock ? platform_.liveViewClock : std::make_shared<SystemTetherClock>();
  // The factory captures everything by value and shares ownership of link, so it depends neither
  // on this call's locals nor on a pointer to the backend.
  return liveViews_->frames(id, [link, clock, log = log_, config = platform_.liveViewConfig,
                                 name = device->name.value_or("camera")] {
    return std::make_unique<LiveViewPump>(*link, clock, log, config, name);
  });
}

void ImageCaptureBackend::stopLiveView(const std::string& id) { liveViews_->stop(id); }

}  // namespace zelto
