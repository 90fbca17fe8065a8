/*
 * Provides a CameraPort over two local socket pairs, so code that talks to a camera can run
 * without one. make() creates the pairs, hostPort() hands the host ends to a port, and the caller
 * plays the camera on the device ends. Reads and event waits poll first and then receive, and an
 * end of stream or a socket error becomes deviceGone. close() sets a flag and shuts the sockets
 * down, which wakes a call waiting on another thread.
 */
#include "platform/capture/test_support/socket_camera_port.h"

#include <gphoto2/gphoto2-port-result.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zelto {

namespace {
CaptureError gone(const char* what) { return CaptureError(CaptureError::Kind::deviceGone, 0, what); }

class SocketCameraPort : public CameraPort {
 public:
  SocketCameraPort(int bulk, int interrupt) : bulk_(bulk), interrupt_(interrupt) {}
  ~SocketCameraPort() override {
    ::close(bulk_);
    ::close(interrupt_);
  }
  void write(std::span<const std::uint8_t> bytes) override {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      if (closed_) throw gone("the camera was closed");
      // MSG_NOSIGNAL makes a write to a closed device end fail with an error instead of raising
      // SIGPIPE, which would by default end the test process.
      const ssize_t n = ::send(bulk_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw gone("the camera went away while a command was written");
      sent += static_cast<std::size_t>(n);
    }
  }
  std::size_t read(std::span<std::uint8_t> buffer, int timeoutMs) override {
    if (!waitReadable(bulk_, timeoutMs)) throw CaptureError::fromResult(GP_ERROR_TIMEOUT);
    const ssize_t n = ::recv(bulk_, buffer.data(), buffer.size(), 0);
    if (n <= 0) throw gone("the camera went away during a transfer");
    return static_cast<std::size_t>(n);
  }
  std::optional<std::vector<std::uint8_t>> readEvent(int timeoutMs) override {
    if (!waitReadable(interrupt_, timeoutMs)) return std::nullopt;
    // Each recv takes one whole packet, hence one event; anything beyond 512 bytes of it would be
    // discarded.
    std::vector<std::uint8_t> buffer(512);
    const ssize_t n = ::recv(interrupt_, buffer.data(), buffer.size(), 0);
    if (n <= 0) throw gone("the camera went away");
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
  }
  void close() override {
    // Set before the shutdowns, so a waiter they wake finds the flag and reports a closed camera.
    // The descriptors stay open until the destructor, so their numbers cannot be reused under a
    // pending call.
    closed_ = true;
    ::shutdown(bulk_, SHUT_RDWR);
    ::shutdown(interrupt_, SHUT_RDWR);
  }

 private:
  bool waitReadable(int fd, int timeoutMs) {
    if (closed_) throw gone("the camera was closed");
    pollfd p{fd, POLLIN, 0};
    for (;;) {
      const int r = ::poll(&p, 1, timeoutMs);
      // An interrupted wait starts again with the full timeoutMs, so the total can be longer.
      if (r < 0 && errno == EINTR) continue;
      if (closed_) throw gone("the camera was closed");
      // A hang-up also counts as ready; the recv that follows then finds the end of the stream.
      return r > 0;
    }
  }
  int bulk_;
  int interrupt_;
  std::atomic<bool> closed_{false};
};
}  // namespace

SocketCameraPipes SocketCameraPipes::make() {
  int bulk[2], interrupt[2];
  // Bulk: a byte stream, as a USB bulk pipe is; events: one packet per event.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, bulk) != 0 ||
      ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, interrupt) != 0)
    throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
  return {bulk[0], interrupt[0], bulk[1], interrupt[1]};
}

std::unique_ptr<CameraPort> SocketCameraPipes::hostPort() {
  auto port = std::make_unique<SocketCameraPort>(hostBulk, hostInterrupt);
  // Marks the handover: the port now closes these descriptors, so one set of pipes yields one
  // working host port.
  hostBulk = hostInterrupt = -1;
  return port;
}

}  // namespace zelto
