// app/ingest/testing/fake_udisks.h: a private session bus with a small
// stand-in for the desktop's disk service, for the eject tests.
//
// `PrivateBus` starts its own `dbus-daemon --session` and stops it again.
// `FakeUDisks` serves, on a thread of its own, one block device (its
// Filesystem and Block interfaces) and its drive (Drive, with Ejectable
// and CanPowerOff as asked), records every method call in order, and
// answers a method named in `failing` with an error of that text.
//
// Example:
//   PrivateBus bus;
//   FakeUDisks disks(bus.address(), "sdz1", {.ejectable = true});
//   ejectVolume("/media/ann/CARD", bus.connect("client"), table);
//   disks.calls();   // {"Unmount sdz1", "Eject"}
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QThread>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zelto::testing {

class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  /// Empty when dbus-daemon could not be started.
  const QString& address() const { return address_; }
  QDBusConnection connect(const QString& name) const;

 private:
  QProcess daemon_;
  QString address_;
  std::vector<QString> names_;
};

struct FakeDrive {
  bool ejectable = true;
  bool canPowerOff = false;
  bool hasDrive = true;
};

class FakeUDisks {
 public:
  FakeUDisks(const QString& busAddress, const QString& device, FakeDrive drive,
             std::map<std::string, std::string> failing = {});
  ~FakeUDisks();
  /// "Unmount <device>", "Eject", "PowerOff", in the order they came.
  std::vector<std::string> calls() const;
  bool ready() const { return ready_; }

  // Called by the served objects, on the service's thread.
  void record(const std::string& call);
  std::optional<std::string> failureOf(const std::string& method) const;

 private:
  QThread thread_;
  QObject* context_ = nullptr;  // lives on the service's thread
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, std::string> failing_;
  bool ready_ = false;
};

}  // namespace zelto::testing
