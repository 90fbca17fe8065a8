/*
 * Runs a private message bus as a child process and serves a pretend disk service on it from a
 * separate thread. A client's call reaches an adaptor's slot, which records it in the shared
 * FakeUDisks and then either sends an error or lets Qt send the normal empty reply. The plain
 * objects hold the data and the adaptors attached to them define the D-Bus interfaces. The bus
 * must be up before the service is built, and the service should be destroyed before the bus.
 */
#include "app/ingest/testing/fake_udisks.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>
#include <optional>

namespace zelto::testing {

namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kDrivePath = QStringLiteral("/org/freedesktop/UDisks2/drives/Fake_Card_Reader");

/// Answers a call: the method's failure when it is told to fail, else nothing.
void answer(FakeUDisks& disks, const std::string& method, const QDBusMessage& message, const QString& connection) {
  // Marking the reply as delayed stops Qt from sending its automatic one when the slot returns, so
  // the caller gets just this error. With no failure set, nothing is sent here and Qt's empty
  // reply means success.
  if (auto error = disks.failureOf(method)) {
    message.setDelayedReply(true);
    QDBusConnection(connection).send(
        message.createErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.Failed"), QString::fromStdString(*error)));
  }
}

// Carries the data for its adaptors. It refers to the FakeUDisks without owning it, so it must be
// gone before that object is.
class BlockObject : public QObject {
 public:
  BlockObject(FakeUDisks& disks, QString device, QString drive, QString connection)
      : disks(disks), device(std::move(device)), drive(std::move(drive)), connection(std::move(connection)) {}
  FakeUDisks& disks;
  QString device, drive, connection;
};

class FilesystemAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UDisks2.Filesystem")

 public:
  explicit FilesystemAdaptor(BlockObject* parent) : QDBusAbstractAdaptor(parent), block_(parent) {}

 public slots:
  // Qt fills in the trailing message parameter itself; on the bus the method takes only the
  // options map. The call is recorded before it is answered, so failed attempts appear in calls()
  // too.
  void Unmount(const QVariantMap&, const QDBusMessage& message) {
    block_->disks.record("Unmount " + block_->device.toStdString());
    answer(block_->disks, "Unmount", message, block_->connection);
  }

 private:
  BlockObject* block_;
};

class BlockAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UDisks2.Block")
  Q_PROPERTY(QDBusObjectPath Drive READ drive)

 public:
  explicit BlockAdaptor(BlockObject* parent) : QDBusAbstractAdaptor(parent), block_(parent) {}
  // The path "/" stands for a block device without a drive.
  QDBusObjectPath drive() const { return QDBusObjectPath(block_->drive); }

 private:
  BlockObject* block_;
};

class DriveObject : public QObject {
 public:
  DriveObject(FakeUDisks& disks, FakeDrive facts, QString connection)
      : disks(disks), facts(facts), connection(std::move(connection)) {}
  FakeUDisks& disks;
  FakeDrive facts;
  QString connection;
};

class DriveAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UDisks2.Drive")
  Q_PROPERTY(bool Ejectable READ ejectable)
  Q_PROPERTY(bool CanPowerOff READ canPowerOff)

 public:
  explicit DriveAdaptor(DriveObject* parent) : QDBusAbstractAdaptor(parent), drive_(parent) {}
  bool ejectable() const { return drive_->facts.ejectable; }
  bool canPowerOff() const { return drive_->facts.canPowerOff; }

 public slots:
  void Eject(const QVariantMap&, const QDBusMessage& message) {
    drive_->disks.record("Eject");
    answer(drive_->disks, "Eject", message, drive_->connection);
  }
  void PowerOff(const QVariantMap&, const QDBusMessage& message) {
    drive_->disks.record("PowerOff");
    answer(drive_->disks, "PowerOff", message, drive_->connection);
  }

 private:
  DriveObject* drive_;
};

}  // namespace

// ---- the private bus ---------------------------------------------------------------

PrivateBus::PrivateBus() {
  // Without forking, the daemon stays this process's child, so the destructor can stop it. It
  // prints its address on standard output, where QProcess can read it.
  daemon_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
  if (!daemon_.waitForStarted(5000)) return;
  // Output may arrive in pieces, so this waits for a whole line and gives up when a wait of five
  // seconds brings nothing or the daemon ends.
  while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
  }
  address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
  for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
  daemon_.terminate();
  // Asks politely first and kills only after three seconds; the last wait collects the killed
  // process.
  if (!daemon_.waitForFinished(3000)) daemon_.kill();
  daemon_.waitForFinished(3000);
}

QDBusConnection PrivateBus::connect(const QString& name) const {
  // The name is remembered so that the destructor can close the connection. Qt keeps connections
  // by name, so each client needs its own.
  const_cast<PrivateBus*>(this)->names_.push_back(name);
  return QDBusConnection::connectToBus(address_, name);
}

// ---- the fake service --------------------------------------------------------------

FakeUDisks::FakeUDisks(const QString& busAddress, const QString& device, FakeDrive drive,
                       std::map<std::string, std::string> failing)
    : failing_(std::move(failing)) {
  thread_.start();
  // The name is fixed and Qt shares connections by name across the process, so only one FakeUDisks
  // should be alive at a time.
  const QString connection = QStringLiteral("fake-udisks");
  // The objects live on the service's thread, which answers while a test waits for a reply.
  context_ = new QObject;
  context_->moveToThread(&thread_);
  QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
  // The function runs on the service's thread, so the objects it creates belong there. Blocking
  // until it finishes keeps the captured references valid and means ready() has its final value
  // once the constructor returns.
  QMetaObject::invokeMethod(
      context_,
      [&, busAddress, device, drive, connection] {
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connection);
        // ready_ stays false, which is how a test learns that the bus could not be reached.
        if (!bus.isConnected()) return;
        const QString drivePath = drive.hasDrive ? kDrivePath : QStringLiteral("/");
        auto* block = new BlockObject(*this, device, drivePath, connection);
        new FilesystemAdaptor(block);
        new BlockAdaptor(block);
        bus.registerObject("/org/freedesktop/UDisks2/block_devices/" + device, block, QDBusConnection::ExportAdaptors);
        QObject::connect(&thread_, &QThread::finished, block, &QObject::deleteLater);
        if (drive.hasDrive) {
          auto* d = new DriveObject(*this, drive, connection);
          new DriveAdaptor(d);
          bus.registerObject(kDrivePath, d, QDBusConnection::ExportAdaptors);
          QObject::connect(&thread_, &QThread::finished, d, &QObject::deleteLater);
        }
        // The service name is claimed last, so a client that finds it also finds the objects.
        ready_ = bus.registerService(kService);
      },
      Qt::BlockingQueuedConnection);
}

FakeUDisks::~FakeUDisks() {
  // Must come before quit(), because the call needs the thread's event loop still running.
  QMetaObject::invokeMethod(context_, [] { QDBusConnection::disconnectFromBus(QStringLiteral("fake-udisks")); },
                            Qt::BlockingQueuedConnection);
  thread_.quit();
  thread_.wait();
}

void FakeUDisks::record(const std::string& call) {
  // Slots write on the service's thread while a test may read calls() from its own.
  std::lock_guard lock(mutex_);
  calls_.push_back(call);
}

std::vector<std::string> FakeUDisks::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::optional<std::string> FakeUDisks::failureOf(const std::string& method) const {
  std::lock_guard lock(mutex_);
  auto it = failing_.find(method);
  if (it == failing_.end()) return std::nullopt;
  return it->second;
}

}  // namespace zelto::testing

#include "fake_udisks.moc"
