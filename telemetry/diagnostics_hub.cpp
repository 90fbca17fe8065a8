// telemetry/diagnostics_hub.cpp
#include "telemetry/diagnostics_hub.h"

#include <algorithm>

#include "platform/fs/app_folders.h"
#include "telemetry/bundle_info.h"
#include "telemetry/crash_capture.h"

namespace zelto {

// Passes crash records and later payloads to the subscribed reporters, and keeps crash capture on
// while there are any. One mutex guards the subscriber list and the switching of capture, and
// reporters are called after it is released, so they may call back into the hub.
DiagnosticsHub::DiagnosticsHub(std::filesystem::path folder, std::string appVersion)
    : folder_(std::move(folder)), appVersion_(std::move(appVersion)) {}

DiagnosticsHub& DiagnosticsHub::shared() {
  static DiagnosticsHub hub(AppFolders::fromEnvironment().logs / "Telemetry",
                            BundleInfo::main().text("CFBundleShortVersionString").value_or("dev"));
  return hub;
}

void DiagnosticsHub::addSubscriber(std::shared_ptr<const DiagnosticsReporter> reporter) {
  std::vector<DiagnosticPayload> earlier;
  {
    std::lock_guard lock(mutex_);
    if (subscribers_.empty()) CrashCapture::enable(folder_, appVersion_);
    subscribers_.push_back(reporter);
    // Collecting deletes the records, so each goes only to the reporter whose subscription finds
    // it.
    earlier = CrashCapture::collect(folder_);
  }
  if (!earlier.empty()) reporter->handle(earlier);
}

void DiagnosticsHub::removeSubscriber(const std::shared_ptr<const DiagnosticsReporter>& reporter) {
  std::lock_guard lock(mutex_);
  std::erase(subscribers_, reporter);
  if (subscribers_.empty()) CrashCapture::disable();
}

void DiagnosticsHub::deliver(const std::vector<DiagnosticPayload>& payloads) {
  std::vector<std::shared_ptr<const DiagnosticsReporter>> targets;
  {
    std::lock_guard lock(mutex_);
    // The copied shared_ptrs keep reporters alive during the calls; one removed meanwhile still
    // receives this delivery.
    targets = subscribers_;
  }
  for (const auto& reporter : targets) reporter->handle(payloads);
}

}  // namespace zelto
