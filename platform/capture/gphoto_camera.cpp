/*
 * Drives one camera through libgphoto2's drivers: open() binds a model's driver to a port and
 * connects, and the object then waits for new files, downloads them or triggers the shutter. The
 * camera and context pointers are owned from open() until the destructor. The three operations
 * share one mutex, so a long download holds up the others. A download lends its progress and
 * cancel callbacks to the shared context and takes them back before it returns or throws.
 */
#include "platform/capture/gphoto_camera.h"

#include <gphoto2/gphoto2-abilities-list.h>
#include <gphoto2/gphoto2-camera.h>
#include <gphoto2/gphoto2-context.h>
#include <gphoto2/gphoto2-file.h>
#include <gphoto2/gphoto2-port-info-list.h>
#include <gphoto2/gphoto2-result.h>

#include <cstdlib>

namespace zelto {

namespace {
// Non-negative results pass, so a lookup that returns an index can be checked like a plain status.
// Two codes become deviceGone and keep their number; other negative ones become Kind::library.
void check(int result) {
  if (result == GP_ERROR_IO_USB_FIND || result == GP_ERROR_UNKNOWN_PORT)
    throw CaptureError(CaptureError::Kind::deviceGone, result, gp_result_as_string(result));
  if (result < 0) throw CaptureError::fromResult(result);
}

/// What a download's context callbacks report to.
struct Transfer {
  // These point at the caller's own function objects, so a Transfer is usable only during the
  // download() call that filled it.
  const std::function<void(double)>* progress = nullptr;
  const std::function<bool()>* cancelled = nullptr;
  float target = 0;
};

unsigned int progressStart(GPContext*, float target, const char*, void* data) {
  static_cast<Transfer*>(data)->target = target;
  return 1;
}
void progressUpdate(GPContext*, unsigned int, float current, void* data) {
  auto* t = static_cast<Transfer*>(data);
  // Skips an empty function, which would throw when called, and a zero target, which would divide
  // by zero. With target 2000 and current 500 the caller gets 0.25; an overshoot is capped at 1.0.
  if (t->progress && *t->progress && t->target > 0) (*t->progress)(std::min(1.0, double(current) / t->target));
}
void progressStop(GPContext*, unsigned int, void*) {}
GPContextFeedback cancelAsked(GPContext*, void* data) {
  auto* t = static_cast<Transfer*>(data);
  return t->cancelled && *t->cancelled && (*t->cancelled)() ? GP_CONTEXT_FEEDBACK_CANCEL : GP_CONTEXT_FEEDBACK_OK;
}
}  // namespace

std::unique_ptr<GPhotoCamera> GPhotoCamera::open(const std::string& port, const std::string& model) {
  GPContext* context = gp_context_new();
  Camera* camera = nullptr;
  CameraAbilitiesList* abilities = nullptr;
  GPPortInfoList* ports = nullptr;
  // The lists serve only to look up the driver and the port, so they are freed on success and
  // failure alike. The null checks cover a throw before either was created.
  auto release = [&] {
    if (abilities) gp_abilities_list_free(abilities);
    if (ports) gp_port_info_list_free(ports);
  };
  try {
    check(gp_camera_new(&camera));
    check(gp_abilities_list_new(&abilities));
    check(gp_abilities_list_load(abilities, context));
    const int model_index = gp_abilities_list_lookup_model(abilities, model.c_str());
    check(model_index);
    CameraAbilities a;
    check(gp_abilities_list_get_abilities(abilities, model_index, &a));
    check(gp_camera_set_abilities(camera, a));
    check(gp_port_info_list_new(&ports));
    check(gp_port_info_list_load(ports));
    const int port_index = gp_port_info_list_lookup_path(ports, port.c_str());
    check(port_index);
    GPPortInfo info;
    check(gp_port_info_list_get_info(ports, port_index, &info));
    check(gp_camera_set_port_info(camera, info));
    // Connects to the camera with the abilities and port set above, so it has to come last.
    check(gp_camera_init(camera, context));
  } catch (...) {
    release();
    if (camera) gp_camera_unref(camera);
    gp_context_unref(context);
    throw;
  }
  release();
  return std::unique_ptr<GPhotoCamera>(new GPhotoCamera(camera, context));
}

GPhotoCamera::~GPhotoCamera() {
  // Ends the camera session while both the camera and the context are still alive; the references
  // are dropped only afterwards.
  gp_camera_exit(camera_, context_);
  gp_camera_unref(camera_);
  gp_context_unref(context_);
}

std::optional<GPhotoCamera::File> GPhotoCamera::waitForFile(int timeoutMs) {
  std::lock_guard lock(mutex_);
  CameraEventType type = GP_EVENT_UNKNOWN;
  void* data = nullptr;
  // A time-out is an event type here, not an error. Any event other than an added file also ends
  // the call with nullopt, so nullopt can come back before timeoutMs has passed.
  check(gp_camera_wait_for_event(camera_, timeoutMs, &type, &data, context_));
  std::optional<File> file;
  if (type == GP_EVENT_FILE_ADDED && data) {
    const auto* path = static_cast<CameraFilePath*>(data);
    file = File{path->folder, path->name, std::nullopt, std::nullopt};
    CameraFileInfo info;
    // Details are optional: if this query fails, the file is still returned with size and modified
    // empty. The bits in fields tell which values the driver filled in.
    if (gp_camera_file_get_info(camera_, path->folder, path->name, &info, context_) >= 0) {
      if (info.file.fields & GP_FILE_INFO_SIZE) file->size = info.file.size;
      if (info.file.fields & GP_FILE_INFO_MTIME) file->modified = info.file.mtime;
    }
  }
  // The event data belongs to the caller. The folder and name were copied into the result above,
  // and freeing null does nothing.
  std::free(data);
  return file;
}

void GPhotoCamera::download(const File& file, const std::function<void(std::span<const std::uint8_t>)>& sink,
                            const std::function<void(double)>& progress, const std::function<bool()>& cancelled) {
  std::lock_guard lock(mutex_);
  // Lives on this stack frame while the context holds its address, so both exits below must clear
  // the callbacks.
  Transfer transfer{&progress, &cancelled, 0};
  gp_context_set_progress_funcs(context_, progressStart, progressUpdate, progressStop, &transfer);
  gp_context_set_cancel_func(context_, cancelAsked, &transfer);
  CameraFile* out = nullptr;
  try {
    check(gp_file_new(&out));
    check(gp_camera_file_get(camera_, file.folder.c_str(), file.name.c_str(), GP_FILE_TYPE_NORMAL, out, context_));
    const char* data = nullptr;
    unsigned long size = 0;
    check(gp_file_get_data_and_size(out, &data, &size));
    // Called once with the whole file. The bytes belong to `out`, which is released right after,
    // so the sink must use or copy them before it returns.
    sink(std::span(reinterpret_cast<const std::uint8_t*>(data), size));
  } catch (...) {
    if (out) gp_file_unref(out);
    gp_context_set_progress_funcs(context_, nullptr, nullptr, nullptr, nullptr);
    gp_context_set_cancel_func(context_, nullptr, nullptr);
    throw;
  }
  gp_file_unref(out);
  gp_context_set_progress_funcs(context_, nullptr, nullptr, nullptr, nullptr);
  gp_context_set_cancel_func(context_, nullptr, nullptr);
}

void GPhotoCamera::triggerCapture() {
  std::lock_guard lock(mutex_);
  check(gp_camera_trigger_capture(camera_, context_));
}

}  // namespace zelto
