// archive/testing/fault_io.h: an archive volume that misbehaves on demand.
//
// A network share cannot be mounted on this machine, so the answers only a
// share gives (ESTALE, ENOTCONN, ETIMEDOUT, a volume that goes away, a copy
// corrupted on the way, a slow read-back, a folder sync that fails) come
// from this `ArchiveIO`,
// which passes every call to `RealArchiveIO` on real files and injects the
// fault it is told to. It also counts concurrent copies and read-backs.
//
// Example:
//   auto io = std::make_shared<FaultIO>();
//   io->copyFailure = ESTALE;  // every copy fails after its first chunk
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "archive/archive_io.h"
#include "platform/fs/atomic_file.h"

namespace zelto {

class FaultIO : public ArchiveIO {
 public:
  FaultIO() = default;
  explicit FaultIO(RealArchiveIO::Calls calls) : real(calls) {}

  RealArchiveIO real;

  /// Copies fail on the destination side with this errno after one chunk (0: none).
  std::atomic<int> copyFailure{0};
  /// Only copies of sources whose name ends with this fail (empty: all).
  std::string copyFailureSuffix;
  /// Destination-side hashes fail with this errno (0: none).
  std::atomic<int> readBackFailure{0};
  /// Answer of `isVolumeConnected`.
  std::atomic<bool> connected{true};
  /// When set, `freeSpace` answers this (nullopt inside: "not reported").
  std::optional<std::optional<std::int64_t>> freeBytes;
  /// Called after a copy succeeded, with the destination (to corrupt it).
  std::function<void(const std::filesystem::path&)> afterCopy;
  /// Called before every destination-side hash (to slow it down).
  std::function<void(const std::filesystem::path&)> beforeReadBack;

  std::atomic<int> copiesNow{0}, maxCopies{0}, readBacksNow{0}, maxReadBacks{0};
  std::atomic<int> volumeChecks{0};

  CopyResult copyFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                      std::int64_t chunkSize, const ChunkCallback& progress) const override;
  std::string hashFile(const std::filesystem::path& file, ArchiveIOError::Side side, std::int64_t chunkSize,
                       const ChunkCallback& progress) const override;
  int syncFile(const std::filesystem::path& file) const override {
    int e = real.syncFile(file);
    if (e == 0 && afterSyncFile) afterSyncFile(file);
    return e;
  }
  std::optional<std::int64_t> freeSpace(const std::filesystem::path& location) const override;
  bool isVolumeConnected(const std::filesystem::path& volumeRoot) const override;
  /// Called after every move into place, with its source and destination.
  std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)> afterMove;
  /// Called after every sync of a written file that succeeded.
  std::function<void(const std::filesystem::path&)> afterSyncFile;
  /// Called before and after every sync of a folder.
  std::function<void(const std::filesystem::path& folder, bool ended)> aroundFolderSync;

  int moveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to) const override {
    int e = real.moveIntoPlace(from, to);
    if (e == 0 && afterMove) afterMove(from, to);
    return e;
  }
  /// The fsync of a folder answers this errno (0: the real answer), as a
  /// share whose disk fails (EIO) or that cannot sync folders (EINVAL)
  /// would: the answer then counts as the real one's would.
  std::atomic<int> folderSyncFailure{0};
  /// Only folders whose path ends with this fail (empty: all).
  std::string folderSyncFailureSuffix;

  int syncFolder(const std::filesystem::path& folder) const override {
    if (aroundFolderSync) aroundFolderSync(folder, false);
    const int injected = folderSyncFailure.load();
    const bool fails = injected != 0 && folder.string().ends_with(folderSyncFailureSuffix);
    const int e = !fails ? real.syncFolder(folder) : folderSyncUnsupported(injected) ? 0 : injected;
    if (aroundFolderSync) aroundFolderSync(folder, true);
    return e;
  }
};

}  // namespace zelto
