// platform/net/metered_network.h: whether the network in use is metered.
//
// NetworkManager says so in the "Metered" property (NMMetered) of its
// manager object on the system bus: 0 unknown, 1 yes, 2 no, 3 guess yes,
// 4 guess no. "yes" and "guess yes" count as metered; every other value,
// no NetworkManager on the bus, no bus at all or no answer within the
// time-out count as not metered, so that a desktop without NetworkManager
// is never kept off the network.
//
// Each `isMetered` asks anew (the answer follows the connection in use);
// safe from any thread.
//
// Example:
//   MeteredNetwork network;                         // the system bus
//   if (network.isMetered()) return TransportOutcome::retry;
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace zelto {

class MeteredNetwork {
 public:
  struct Options {
    std::string busAddress;  // empty: the system bus ("DBUS_SYSTEM_BUS_ADDRESS" or its standard socket)
    std::chrono::milliseconds timeout{1000};
  };

  MeteredNetwork() : MeteredNetwork(Options{}) {}
  explicit MeteredNetwork(Options options) : options_(std::move(options)) {}

  bool isMetered() const;
  /// The raw NMMetered value; nothing when NetworkManager cannot be asked.
  std::optional<unsigned> meteredValue() const;

 private:
  Options options_;
};

}  // namespace zelto
