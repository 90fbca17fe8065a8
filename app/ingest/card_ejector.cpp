/*
 * Answers its refusals from the mount table and the bus connection first, then walks from the
 * volume's filesystem object to its block object and on to the drive. The first method call that
 * fails ends the walk, and its text becomes the result.
 */
#include "app/ingest/card_ejector.h"

#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QVariantMap>


namespace zelto {

namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");

// Sends the one empty options map that UDisks2 methods take, and waits for the reply.
std::optional<std::string> call(QDBusInterface& object, const char* method) {
  QDBusMessage reply = object.call(QString::fromLatin1(method), QVariantMap{});
  if (reply.type() == QDBusMessage::ErrorMessage) return reply.errorMessage().toStdString();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ejectVolume(const std::filesystem::path& mountPoint, const QDBusConnection& bus) {
  return ejectVolume(mountPoint, bus, MountTable::current());
}

std::optional<std::string> ejectVolume(const std::filesystem::path& mountPoint, const QDBusConnection& bus,
                                       const MountTable& table) {
  const Mount* mount = table.mountAt(mountPoint.lexically_normal().string());
  if (!mount) return "it is a folder, not a card or disk";
  // A network share such as "nas:/photos" has no /dev/ prefix and stops here.
  if (mount->source.rfind("/dev/", 0) != 0) return "it is not a disk that can be ejected";
  if (!bus.isConnected()) return "the disk service is not available";
  const std::string device = std::filesystem::path(mount->source).filename().string();
  const QString blockPath = "/org/freedesktop/UDisks2/block_devices/" + QString::fromStdString(device);
  QDBusInterface filesystem(kService, blockPath, "org.freedesktop.UDisks2.Filesystem", bus);
  if (!filesystem.isValid()) return filesystem.lastError().message().toStdString();
  // A busy card returns here, before the drive is touched.
  if (auto error = call(filesystem, "Unmount")) return error;
  QDBusInterface block(kService, blockPath, "org.freedesktop.UDisks2.Block", bus);
  const auto drivePath = block.property("Drive").value<QDBusObjectPath>().path();
  // UDisks2 gives "/" as the drive of a device that has none.
  if (drivePath.isEmpty() || drivePath == "/") return std::nullopt;  // unmounted; nothing to eject
  QDBusInterface drive(kService, drivePath, "org.freedesktop.UDisks2.Drive", bus);
  // A drive offering both is only ejected.
  if (drive.property("Ejectable").toBool()) return call(drive, "Eject");
  if (drive.property("CanPowerOff").toBool()) return call(drive, "PowerOff");
  return std::nullopt;
}

}  // namespace zelto
