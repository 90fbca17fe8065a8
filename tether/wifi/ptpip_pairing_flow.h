// tether/wifi/ptpip_pairing_flow.h: pairing this computer with one Nikon
// camera over Wi-Fi.
//
// `run` opens a PTP/IP connection of its own, opens a session, asks for the
// camera's code (GetPairingCode), reports it for the user to compare,
// sends Confirm and waits for the camera's 0x4008, which it sends when the
// user presses OK on it. The camera then drops both sockets and restarts
// its Wi-Fi; the run reconnects with the same GUID until the camera
// answers again or the reconnect window (wall clock) has passed, and only
// then reports `paired`. `onPaired` gets the camera's GUID (lower-case
// hex) as soon as the camera confirmed, before the reconnect.
//
// Every phase goes to `progress` on the run's thread, the final one
// (`paired` or `failed`) last; `run` never throws. Cancelling the task that
// runs it closes the connection, ends every wait and gives failed
// (cancelled). Log lines go under "pair" as "[" + camera id + "] " + text
// and show only a prefix of this computer's GUID. A dropped connection
// counts 0.4 s after the loss, so a confirmation racing the drop wins.
//
// `PairWaiter` is where the four ends of the wait meet: the first outcome
// wins, later ones change nothing.
//
// Example:
//   PTPIPPairingFlow flow{"ptpip:svc:Z 8", endpoint, guid, "Zelto (studio)", {}, {}, log,
//                         [&](const std::string& guidHex) { storePaired(guidHex); }};
//   Task t([&] { flow.run([](const PTPIPPairingPhase& p) { show(p); }); });
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tether/core/tether_log.h"
#include "tether/ptpip/ptpip_connection.h"
#include "tether/wifi/ptpip_pairing_failure.h"

namespace zelto {

class PairWaiter {
 public:
  struct Outcome {
    enum class Case { dropped, confirmed, timedOut, cancelled };
    Case kase = Case::timedOut;
    std::string text;  // dropped
    bool operator==(const Outcome&) const = default;
  };

  /// Sets the outcome unless one is set, and wakes every waiter.
  void resolve(Outcome outcome);
  /// The outcome, or timedOut once `timeout` seconds have passed (monotonic).
  Outcome wait(double timeout);
  std::optional<Outcome> outcome() const;
  void arm();
  bool armed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Outcome> outcome_;
  bool armed_ = false;
};

struct PTPIPPairingFlow {
  std::string cameraID;
  PTPIPEndpoint endpoint;
  Bytes guid;
  std::string friendlyName;
  PTPIPTimeouts timeouts;
  PTPIPPairingTuning tuning;
  std::shared_ptr<TetherLog> log;
  std::function<void(const std::string&)> onPaired;

  PTPIPPairingPhase run(const std::function<void(const PTPIPPairingPhase&)>& progress) const;
};

}  // namespace zelto
