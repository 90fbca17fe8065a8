// app/ingest/card_ejector.h: takes a card's volume away safely through the
// desktop's disk service (udisks2 on the system bus).
//
// The block device mounted at the folder is unmounted, then its drive is
// ejected (or powered off where the drive offers only that). A folder that
// is not itself a mount point is never ejected: taking away the volume that
// merely holds it could take a whole disk away.
//
// Example:
//   if (auto error = ejectVolume("/media/ann/EOS_DIGITAL")) show(*error);
#pragma once

#include <QDBusConnection>
#include <filesystem>

#include "photo/mount_info.h"
#include <optional>
#include <string>

namespace zelto {

/// Nullopt on success, else why it failed.
std::optional<std::string> ejectVolume(const std::filesystem::path& mountPoint,
                                       const QDBusConnection& bus = QDBusConnection::systemBus());
/// The same against a given mount table.
std::optional<std::string> ejectVolume(const std::filesystem::path& mountPoint, const QDBusConnection& bus,
                                       const MountTable& table);

}  // namespace zelto
