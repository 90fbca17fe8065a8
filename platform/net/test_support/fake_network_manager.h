// platform/net/test_support/fake_network_manager.h: a private D-Bus and a
// small NetworkManager on it, for tests of what the network says of itself.
//
// `PrivateBus` starts its own dbus-daemon (the session configuration, on a
// socket in a temporary folder) and stops it when destroyed; `address()` is
// what clients connect to. `FakeNetworkManager` owns the name
// "org.freedesktop.NetworkManager" on that bus and serves the manager
// object's "Metered" property (NMMetered), which the test may change at any
// time; it answers on its own thread.
//
// Example:
//   PrivateBus bus;
//   FakeNetworkManager nm(bus.address(), 1);  // metered: yes
//   MeteredNetwork({.busAddress = bus.address()}).isMetered();  // true
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace zelto::testing_support {

class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  /// The daemon's address; empty when it could not start.
  const std::string& address() const { return address_; }

 private:
  zelto::TempDir folder_;
  pid_t pid_ = -1;
  std::string address_;
};

class FakeNetworkManager {
 public:
  FakeNetworkManager(const std::string& busAddress, std::uint32_t metered);
  ~FakeNetworkManager();
  FakeNetworkManager(const FakeNetworkManager&) = delete;
  FakeNetworkManager& operator=(const FakeNetworkManager&) = delete;

  /// True once the name is owned and the object answers.
  bool isServing() const { return serving_; }
  void setMetered(std::uint32_t value) { metered_ = value; }
  std::uint32_t metered() const { return metered_; }

  struct Loop;

 private:
  std::atomic<std::uint32_t> metered_;
  std::atomic<bool> serving_{false};
  std::unique_ptr<Loop> loop_;
  std::thread thread_;
};

}  // namespace zelto::testing_support
