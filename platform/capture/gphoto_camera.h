// platform/capture/gphoto_camera.h: a camera without a PTP interface,
// through libgphoto2's camera drivers.
//
// Such a camera announces new files (libgphoto2's file-added event), hands
// them out whole with progress, and may release its shutter. libgphoto2's
// camera is not safe across threads, so every call takes the camera's
// mutex; an event wait holds it for at most its time-out. Failures are
// CaptureError with libgphoto2's code.
//
// Example:
//   auto cam = GPhotoCamera::open(device.port, device.model);
//   if (auto f = cam->waitForFile(200)) cam->download(*f, sink, progress, cancelled);
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "platform/capture/camera_port.h"

struct _Camera;
struct _GPContext;

namespace zelto {

class GPhotoCamera {
 public:
  struct File {
    std::string folder;
    std::string name;
    std::optional<std::uint64_t> size;
    std::optional<std::time_t> modified;
  };

  /// Opens the camera libgphoto2 lists on `port` as `model`. Throws CaptureError.
  static std::unique_ptr<GPhotoCamera> open(const std::string& port, const std::string& model);
  ~GPhotoCamera();
  GPhotoCamera(const GPhotoCamera&) = delete;
  GPhotoCamera& operator=(const GPhotoCamera&) = delete;

  /// The next file the camera added, or nullopt when none came in `timeoutMs`.
  std::optional<File> waitForFile(int timeoutMs);
  /// Fetches `file`; `cancelled` is asked while it runs. Throws CaptureError.
  void download(const File& file, const std::function<void(std::span<const std::uint8_t>)>& sink,
                const std::function<void(double)>& progress, const std::function<bool()>& cancelled);
  void triggerCapture();

 private:
  GPhotoCamera(_Camera* camera, _GPContext* context) : camera_(camera), context_(context) {}
  _Camera* camera_;
  _GPContext* context_;
  std::mutex mutex_;
};

}  // namespace zelto
