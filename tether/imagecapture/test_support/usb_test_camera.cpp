/*
 * Simulates a USB camera by translating between containers on a socket and a mock PTP/IP camera.
 * open connects an initiator to the mock, creates the sockets and starts two threads: serveBulk
 * answers commands and forwardEvents passes events on. The current descriptors, the initiator and
 * the one-shot faults are shared under mutex_. unplug only shuts the sockets down; the thread
 * serving a descriptor is the one that closes it.
 */
#include "tether/imagecapture/test_support/usb_test_camera.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/capture/test_support/socket_camera_port.h"
#include "tether/ptp/ptp.h"
#include "tether/testing/test_support/ptpip_test_initiator.h"

namespace zelto {

namespace {
bool writeAll(int fd, ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer show up as a failed send, not as a SIGPIPE that would end
    // the test process.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

Bytes header(std::uint64_t length, PTP::ContainerType type, std::uint16_t code, std::uint32_t tid) {
  Bytes out;
  // Clamped because a plain cast would wrap: 0x100000005 would be announced as 5.
  appendLE32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(length, 0xFFFFFFFF)));
  appendLE16(out, static_cast<std::uint16_t>(type));
  appendLE16(out, code);
  appendLE32(out, tid);
  return out;
}

// A command container does not say whether data follows, so serveBulk relies on this list. An
// operation missing here would have its data container read as the next command.
bool hasDataOut(std::uint16_t op) { return op == PTP::Op::setDevicePropValue; }
}  // namespace

std::shared_ptr<UsbTestCamera> UsbTestCamera::make(MockPTPIPCamera::Options options, CaptureDeviceInfo info) {
  return std::shared_ptr<UsbTestCamera>(new UsbTestCamera(std::move(options), std::move(info)));
}

UsbTestCamera::UsbTestCamera(MockPTPIPCamera::Options options, CaptureDeviceInfo info)
    : camera_(MockPTPIPCamera::make(std::move(options))), info_(std::move(info)) {
  port_ = camera_->start();
}

UsbTestCamera::~UsbTestCamera() {
  stopping_ = true;
  unplug();
  // The threads use this object's members, so they must have ended before those are destroyed;
  // unplug comes first to make them stop.
  for (auto& t : threads_) t.join();
}

std::unique_ptr<CameraPort> UsbTestCamera::open() {
  unplug();
  auto initiator = std::make_shared<TestInitiator>(TestInitiator::open(port_));
  auto pipes = SocketCameraPipes::make();
  {
    std::lock_guard lock(mutex_);
    bulk_ = pipes.deviceBulk;
    interrupt_ = pipes.deviceInterrupt;
    initiator_ = initiator;
  }
  // Each thread gets its own descriptor and a share of the initiator, so a later open does not
  // switch a running thread to the new connection.
  threads_.emplace_back([this, fd = pipes.deviceBulk, initiator] { serveBulk(fd, initiator); });
  threads_.emplace_back([this, fd = pipes.deviceInterrupt, initiator] { forwardEvents(fd, initiator); });
  return pipes.hostPort();
}

void UsbTestCamera::unplug() {
  std::shared_ptr<TestInitiator> initiator;
  {
    std::lock_guard lock(mutex_);
    if (bulk_ >= 0) ::shutdown(bulk_, SHUT_RDWR);
    if (interrupt_ >= 0) ::shutdown(interrupt_, SHUT_RDWR);
    initiator = std::exchange(initiator_, nullptr);
  }
  if (initiator) {
    // forwardEvents waits on the initiator and not on its socket, so the shutdown above would not
    // wake it.
    initiator->cmd.channel->cancel();
    initiator->evt.channel->cancel();
  }
}

// Applies once. The mock still receives and executes the command; only its answer is replaced, and
// the bytes go out exactly as given.
void UsbTestCamera::replaceNextReply(Bytes bytes) {
  std::lock_guard lock(mutex_);
  nextReply_ = std::move(bytes);
}

void UsbTestCamera::cutNextDataAfter(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  cutAfter_ = bytes;
}

void UsbTestCamera::sendEventBytes(const Bytes& bytes) {
  std::lock_guard lock(mutex_);
  if (interrupt_ >= 0) ::send(interrupt_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

bool UsbTestCamera::readExactly(int fd, std::uint8_t* into, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, into, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void UsbTestCamera::serveBulk(int fd, const std::shared_ptr<TestInitiator>& initiator) {
  for (;;) {
    std::uint8_t h[12];
    if (!readExactly(fd, h, sizeof h)) break;
    const ByteView hv(h, sizeof h);
    const std::uint32_t length = leU32(hv, 0);
    const std::uint16_t op = leU16(hv, 6);
    const std::uint32_t tid = leU32(hv, 8);
    // Accepts the 12-byte header plus up to five parameters, 12 + 5 * 4 = 32.
    if (length < 12 || length > 32) break;
    Bytes rest(length - 12);
    if (!readExactly(fd, rest.data(), rest.size())) break;
    std::vector<std::uint32_t> params;
    for (std::size_t i = 0; i + 4 <= rest.size(); i += 4) params.push_back(leU32(rest, i));
    std::optional<Bytes> out;
    if (hasDataOut(op)) {
      std::uint8_t dh[12];
      if (!readExactly(fd, dh, sizeof dh)) break;
      Bytes payload(leU32(ByteView(dh, 12), 0) - 12);
      if (!readExactly(fd, payload.data(), payload.size())) break;
      out = std::move(payload);
    }
    ++commands_;
    // The command is read and counted but left unanswered, which leaves the host waiting for a
    // reply.
    if (silent_) continue;
    TestChannel::Reply reply;
    try {
      reply = initiator->cmd.transact(op, params, out, 30);
    } catch (...) {
      break;  // the simulated camera dropped: the cable is pulled
    }
    std::optional<Bytes> replacement;
    std::optional<std::size_t> cut;
    {
      std::lock_guard lock(mutex_);
      replacement = std::exchange(nextReply_, std::nullopt);
      // Taken only when the reply has data, so a command without a data phase leaves the cut armed
      // for a later one.
      if (reply.data) cut = std::exchange(cutAfter_, std::nullopt);
    }
    if (replacement) {
      if (!writeAll(fd, *replacement)) break;
      continue;
    }
    if (reply.data) {
      const Bytes& data = *reply.data;
      if (!writeAll(fd, header(12 + data.size(), PTP::ContainerType::data, op, tid))) break;
      if (cut) {
        // The header has already announced the full size. With 100 bytes of data and a cut at 10,
        // it says 112, ten bytes follow and the connection ends.
        writeAll(fd, ByteView(data).first(std::min(*cut, data.size())));
        break;
      }
      if (!writeAll(fd, data)) break;
    }
    if (!writeAll(fd, header(12, PTP::ContainerType::response, reply.code, tid))) break;
  }
  {
    std::lock_guard lock(mutex_);
    // After another open, bulk_ belongs to the new connection and must be left alone. Clearing it
    // before the close also keeps unplug from shutting down a reused descriptor number.
    if (bulk_ == fd) {
      if (interrupt_ >= 0) ::shutdown(interrupt_, SHUT_RDWR);
      bulk_ = -1;
    }
  }
  ::close(fd);
}

void UsbTestCamera::forwardEvents(int fd, const std::shared_ptr<TestInitiator>& initiator) {
  try {
    for (;;) {
      PTPIP::Event e = initiator->event(3600);
      Bytes container = header(12 + 4 * e.params.size(), PTP::ContainerType::event, e.code, e.tid);
      for (std::uint32_t p : e.params) appendLE32(container, p);
      std::lock_guard lock(mutex_);
      // Once interrupt_ names another descriptor, this thread belongs to an earlier connection and
      // stops.
      if (interrupt_ != fd || ::send(fd, container.data(), container.size(), MSG_NOSIGNAL) <= 0) break;
    }
  } catch (...) {
  }
  // The lock is held through the close, so sendEventBytes cannot write to a descriptor that has
  // just been closed.
  std::lock_guard lock(mutex_);
  if (interrupt_ == fd) interrupt_ = -1;
  ::close(fd);
}

}  // namespace zelto
