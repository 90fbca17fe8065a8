/*
 * Tests the transport over sockets that stand in for the camera's pipes. Replies are queued on the
 * device side before transact is called, so no second thread is needed; the socket holds them
 * until the transport reads.
 */
#include "tether/imagecapture/ptp_usb_transport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/capture/test_support/socket_camera_port.h"
#include "tether/imagecapture/image_capture_backend.h"

namespace zelto {
namespace {

// The length field is written as given and not checked against the real size, so a test can
// declare 8 and still send 12 bytes.
Bytes container(std::uint32_t length, std::uint16_t type, std::uint16_t code, std::size_t extra = 0) {
  Bytes out;
  appendLE32(out, length);
  appendLE16(out, type);
  appendLE16(out, code);
  appendLE32(out, 1);
  out.resize(out.size() + extra);
  return out;
}

struct Pipes {
  SocketCameraPipes pipes = SocketCameraPipes::make();
  // The short timeout of 300 ms keeps the silent-camera test quick.
  PTPUsbTransport usb{pipes.hostPort(), 300};
  ~Pipes() {
    ::close(pipes.deviceBulk);
    ::close(pipes.deviceInterrupt);
  }
  void reply(const Bytes& b) { ASSERT_EQ(::send(pipes.deviceBulk, b.data(), b.size(), 0), static_cast<ssize_t>(b.size())); }
  Bytes command() {
    Bytes b(64);
    const ssize_t n = ::recv(pipes.deviceBulk, b.data(), b.size(), 0);
    b.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    return b;
  }
};

TEST(PTPUsbTransport, ReadsDataAndResponseContainersInPieces) {
  Pipes p;
  // Data and response go out in one send, 17 + 16 bytes, so the transport must split them by their
  // length fields.
  Bytes reply = container(12 + 5, 2, 0x1015, 5);
  for (int i = 0; i < 5; ++i) reply[12 + i] = static_cast<std::uint8_t>(i + 1);
  Bytes response = container(16, 3, 0x2001);
  appendLE32(response, 0xCAFE);
  reply.insert(reply.end(), response.begin(), response.end());
  p.reply(reply);
  auto r = p.usb.transact(0x1015, {0x5001});
  EXPECT_EQ(p.command(), PTP::command(0x1015, {0x5001}, 1));
  EXPECT_EQ(r.data, (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(r.response.code, 0x2001);
  EXPECT_EQ(r.response.params, std::vector<std::uint32_t>{0xCAFE});
}

TEST(PTPUsbTransport, GarbledOrShortRepliesBreakTheTransport) {
  // The cases are a length below the 12-byte header, a type that is neither data nor response, and
  // a 2-byte payload that is no whole parameter.
  for (const Bytes& bad : {container(8, 3, 0x2001), container(12, 7, 0x2001), container(14, 3, 0x2001, 2)}) {
    Pipes p;
    p.reply(bad);
    try {
      p.usb.transact(0x1001, {});
      FAIL();
    } catch (const TetherError& e) {
      EXPECT_EQ(e.kase, TetherError::Case::connectionFailed) << e.plainText();
    }
    // Nothing more was queued, so notConnected shows that the second call stopped before reading.
    try {
      p.usb.transact(0x1001, {});
      FAIL();
    } catch (const TetherError& e) {
      EXPECT_EQ(e, TetherError::notConnected());
    }
  }
}

TEST(PTPUsbTransport, ASilentCameraIsATimeOutNeverASuccess) {
  Pipes p;
  try {
    p.usb.transact(PTP::Op::initiateCapture, {0, 0});
    FAIL();
  } catch (const CaptureError& e) {
    EXPECT_EQ(tetherError(e), TetherError::timedOut());
  }
}

}  // namespace
}  // namespace zelto
