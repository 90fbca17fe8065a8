// tether/wifi/test_support/fast_wireless_settings.h: the PTP/IP backend's
// settings for tests against simulated cameras on 127.0.0.1.
//
// Short time-outs, reconnect delays and polls, so that a test of a lost
// link or a pairing takes a second, not a minute; no Bonjour browsing (the
// cameras are added by address); the computer's name fixed; scratch files
// under `dir`/caches, which is created.
//
// Example:
//   auto backend = PTPIPBackend::make(defaults, fastWirelessSettings(dir.path(), log));
#pragma once

#include <filesystem>
#include <memory>

#include "tether/wifi/ptpip_backend.h"

namespace zelto {

inline PTPIPBackendSettings fastWirelessSettings(const std::filesystem::path& dir, std::shared_ptr<TetherLog> log) {
  PTPIPBackendSettings s;
  s.log = std::move(log);
  s.timeouts = {1.0, 3.0, 3.0, 2.0, 15.0};
  s.reconnectDelays = {0.05, 0.05, 0.1};
  s.browseBonjour = false;
  s.nameOverride = "Zelto (test)";
  s.xferTuning.queueTimeout = 0.3;
  s.xferTuning.idlePollInterval = 0.05;
  s.xferTuning.watchDuration = 1.5;
  s.xferTuning.watchStep = 0.05;
  s.pairingTuning = {3.0, 0.05, 0.05, 3.0};
  s.scratchParent = dir / "caches";
  std::filesystem::create_directories(s.scratchParent);
  return s;
}

}  // namespace zelto
