/*
 * Finds connected cameras through libgphoto2, adds what sysfs knows about USB devices, and reports
 * arrivals and departures to a handler. A poll runs the detector, compares the result with the
 * previous one by port, and calls the handler for the differences. Polls come from the thread that
 * start launches or from a direct call to poll. Both work on a State held by shared pointer, which
 * can therefore outlive the browser.
 */
#include "platform/capture/camera_browser.h"

#include <gphoto2/gphoto2-abilities-list.h>
#include <gphoto2/gphoto2-context.h>
#include <gphoto2/gphoto2-list.h>
#include <gphoto2/gphoto2-port-info-list.h>
#include <gphoto2/gphoto2-result.h>

#include <cstdio>
#include <fstream>
#include <set>

namespace zelto {

namespace fs = std::filesystem;

namespace {
// Reads the first line only. A missing or empty file gives nullopt, while a file holding just a
// line break gives an empty string, so callers check for both.
std::optional<std::string> attribute(const fs::path& dir, const char* name) {
  std::ifstream in(dir / name);
  std::string value;
  if (!in || !std::getline(in, value)) return std::nullopt;
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

// The base is the caller's choice because sysfs writes ids and classes in hexadecimal but bus and
// device numbers in decimal. Text that is no number, or does not fit a long, gives nullopt.
std::optional<long> number(const fs::path& dir, const char* name, int base) {
  const auto text = attribute(dir, name);
  if (!text || text->empty()) return std::nullopt;
  try {
    return std::stol(*text, nullptr, base);
  } catch (...) {
    return std::nullopt;
  }
}

bool hasStillImageInterface(const fs::path& device) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(device, ec)) {
    const fs::path dir = entry.path();
    // All three must match on the same interface. Entries without these files give nullopt, which
    // equals no number, so they drop out by themselves.
    if (number(dir, "bInterfaceClass", 16) == 6 && number(dir, "bInterfaceSubClass", 16) == 1 &&
        number(dir, "bInterfaceProtocol", 16) == 1)
      return true;
  }
  return false;
}

/// Frees what a libgphoto2 *_new made.
template <class T, int (*Free)(T*)>
struct Owned {
  T* p = nullptr;
  ~Owned() {
    if (p) Free(p);
  }
};
// gp_context_unref returns nothing, while Owned takes a function returning int.
int freeContext(GPContext* c) {
  gp_context_unref(c);
  return 0;
}
}  // namespace

std::optional<CaptureDeviceInfo> usbDeviceFacts(const fs::path& sysfsRoot, int busnum, int devnum) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sysfsRoot, ec)) {
    const fs::path dir = entry.path();
    // Interface folders lie beside the device folders but have no busnum; nullopt differs from the
    // number sought, so they are passed over.
    if (number(dir, "busnum", 10) != busnum || number(dir, "devnum", 10) != devnum) continue;
    CaptureDeviceInfo info;
    info.serial = attribute(dir, "serial");
    if (info.serial && info.serial->empty()) info.serial.reset();
    info.name = attribute(dir, "product");
    info.usbVendorID = static_cast<std::int32_t>(number(dir, "idVendor", 16).value_or(0));
    info.location = dir.filename().string();
    info.acceptsPTP = hasStillImageInterface(dir);
    return info;
  }
  return std::nullopt;
}

std::vector<CaptureDeviceInfo> detectCameras() {
  // Destruction runs in reverse, so the context is released after the lists that were loaded with
  // it.
  Owned<GPContext, freeContext> context{gp_context_new()};
  Owned<GPPortInfoList, gp_port_info_list_free> ports;
  Owned<CameraAbilitiesList, gp_abilities_list_free> abilities;
  Owned<CameraList, gp_list_free> found;
  auto check = [](int r) {
    if (r < 0) throw CaptureError::fromResult(r);
  };
  // Detection needs the port list and the camera drivers loaded first. A negative result at a step
  // throws, and the Owned objects free what was made until then.
  check(gp_port_info_list_new(&ports.p));
  check(gp_port_info_list_load(ports.p));
  check(gp_abilities_list_new(&abilities.p));
  check(gp_abilities_list_load(abilities.p, context.p));
  check(gp_list_new(&found.p));
  check(gp_abilities_list_detect(abilities.p, ports.p, found.p, context.p));

  std::vector<CaptureDeviceInfo> out;
  for (int i = 0; i < gp_list_count(found.p); ++i) {
    const char* model = nullptr;
    const char* port = nullptr;
    gp_list_get_name(found.p, i, &model);
    gp_list_get_value(found.p, i, &port);
    if (!port) continue;
    const std::string path = port;
    CaptureDeviceInfo info;
    int bus = 0, dev = 0;
    // "usb:001,004" gives bus 1 and device 4. A port with the prefix but without both numbers is
    // still marked as USB below, only without sysfs facts.
    if (path.rfind("usb:", 0) == 0 && std::sscanf(path.c_str(), "usb:%d,%d", &bus, &dev) == 2) {
      // Replaces the whole of info, so port and model have to be set after this.
      if (auto facts = usbDeviceFacts("/sys/bus/usb/devices", bus, dev)) info = *facts;
    } else {
      info.usb = path.rfind("usb:", 0) == 0;
    }
    info.port = path;
    if (model) info.model = model;
    // The product name from sysfs wins; the libgphoto2 model is the fallback.
    if (!info.name && model) info.name = model;
    // Not initialised here, so it may be read only after gp_abilities_list_get_abilities has
    // succeeded.
    CameraAbilities a;
    if (model) {
      const int index = gp_abilities_list_lookup_model(abilities.p, model);
      if (index >= 0 && gp_abilities_list_get_abilities(abilities.p, index, &a) >= 0) {
        info.canTakePicture = (a.operations & GP_OPERATION_CAPTURE_IMAGE) != 0;
        info.canDeleteOneFile = (a.file_operations & GP_FILE_OPERATION_DELETE) != 0;
      }
    }
    out.push_back(std::move(info));
  }
  return out;
}

CameraBrowser::CameraBrowser(Handler handler, Detector detector, double interval)
    : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  state_->detector = std::move(detector);
  state_->interval = interval;
}

// The stop request also ends the wait between polls, so joining does not last a full interval,
// though it does wait for a poll in progress. A thread cannot join itself, hence the detach when
// the handler destroys the browser.
CameraBrowser::~CameraBrowser() {
  thread_.request_stop();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();  // dropped by its own handler: the thread ends on its own
  else
    thread_.join();
}

void CameraBrowser::start() {
  if (thread_.joinable()) return;
  // Captures the state and not this, so a detached thread can finish its poll after the browser is
  // gone.
  thread_ = std::jthread([state = state_](std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    while (!stop.stop_requested()) {
      state->poll();
      std::unique_lock lock(m);
      // Nothing notifies cv and the predicate stays false, so the wait ends only when the interval
      // has passed or a stop is requested.
      cv.wait_for(lock, stop, std::chrono::duration<double>(state->interval), [] { return false; });
    }
  });
}

void CameraBrowser::poll() { state_->poll(); }

void CameraBrowser::State::poll() {
  // Held to the end, handler calls included, so two polls never interleave their reports. The
  // handler must therefore not call poll itself.
  std::lock_guard pollLock(pollMutex);
  std::vector<CaptureDeviceInfo> now;
  try {
    now = detector();
  } catch (const std::exception& e) {
    // present stays untouched, so a failed detection does not report the cameras as removed.
    std::lock_guard lock(mutex);
    lastError = e.what();
    return;
  }
  std::map<std::string, CaptureDeviceInfo> next;
  // If two entries share a port, the first is kept.
  for (auto& d : now) next.emplace(d.port, std::move(d));
  std::vector<CaptureDeviceInfo> removed, added;
  {
    std::lock_guard lock(mutex);
    lastError.reset();
    // A device whose facts changed on the same port lands in both lists, and is reported as
    // removed and then as added.
    for (const auto& [port, d] : present)
      if (auto it = next.find(port); it == next.end() || !(it->second == d)) removed.push_back(d);
    for (const auto& [port, d] : next)
      if (auto it = present.find(port); it == present.end() || !(it->second == d)) added.push_back(d);
    present = std::move(next);
  }
  // The handler runs after mutex is released, so it can call lastError, and removals come first,
  // so a camera swapped on one port goes before its successor arrives.
  for (const auto& d : removed) handler(d, false);
  for (const auto& d : added) handler(d, true);
}

std::optional<std::string> CameraBrowser::lastError() const {
  std::lock_guard lock(state_->mutex);
  return state_->lastError;
}

}  // namespace zelto
