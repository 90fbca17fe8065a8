// platform/capture/test_support/socket_camera_port.h: the pipes of a USB
// camera this machine does not have, as two socket pairs.
//
// The bulk pair carries commands and data both ways; the interrupt pair
// carries events from the device. The device end is for the test device
// that answers; `SocketCameraPort` is the host end a backend opens.
// Closing the device end makes every host call fail as a device that was
// unplugged does (deviceGone); a read that sees nothing in time fails with
// GP_ERROR_TIMEOUT.
//
// Example:
//   auto pipes = SocketCameraPipes::make();
//   std::unique_ptr<CameraPort> host = pipes.hostPort();
//   ::write(pipes.deviceBulk, reply.data(), reply.size());
#pragma once

#include <memory>

#include "platform/capture/camera_port.h"

namespace zelto {

struct SocketCameraPipes {
  int deviceBulk = -1;
  int deviceInterrupt = -1;
  int hostBulk = -1;
  int hostInterrupt = -1;

  static SocketCameraPipes make();
  /// The host end (takes over the host descriptors).
  std::unique_ptr<CameraPort> hostPort();
};

}  // namespace zelto
