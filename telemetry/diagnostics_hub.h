// telemetry/diagnostics_hub.h: where platform diagnostics reach their subscribers.
//
// The hub hands payloads to every subscribed reporter: the crash records of
// earlier runs when a reporter subscribes, and whatever a source delivers
// later (the hang watchdog). While at least one reporter is subscribed,
// crash capture is enabled into the hub's folder; the last one leaving
// disables it. Members are safe from any thread; reporters are called on
// the delivering thread, outside the hub's lock.
//
// Example:
//   DiagnosticsHub& hub = DiagnosticsHub::shared();
//   hub.addSubscriber(reporter);   // earlier crashes reach `reporter` now
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "telemetry/diagnostics_reporter.h"

namespace zelto {

class DiagnosticsHub {
 public:
  /// Records crashes into `folder` for `appVersion`.
  DiagnosticsHub(std::filesystem::path folder, std::string appVersion);

  /// $XDG_STATE_HOME/Zelto/Telemetry, the build's version.
  static DiagnosticsHub& shared();

  void addSubscriber(std::shared_ptr<const DiagnosticsReporter> reporter);
  void removeSubscriber(const std::shared_ptr<const DiagnosticsReporter>& reporter);
  /// Hands `payloads` to every subscriber now.
  void deliver(const std::vector<DiagnosticPayload>& payloads);

  const std::filesystem::path& folder() const { return folder_; }
  const std::string& appVersion() const { return appVersion_; }

 private:
  std::filesystem::path folder_;
  std::string appVersion_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<const DiagnosticsReporter>> subscribers_;
};

}  // namespace zelto
