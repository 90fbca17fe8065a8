// The per-file half of an archive run: copy, move into place, read back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "archive/archive_engine.h"
#include "platform/crypto/sha256.h"
#include "platform/fs/fs_error.h"
#include "platform/fs/no_replace_rename.h"

namespace zelto {

namespace {

using Side = ArchiveIOError::Side;

void removeQuietly(const std::filesystem::path& p) { (void)::unlink(p.c_str()); }

/// The size of the item itself (links not followed), −1 when unreadable.
std::int64_t itemSize(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

/// `path` is the file `st` describes (a second name of it).
bool hasInode(const std::filesystem::path& path, const struct stat& st) {
  struct stat other {};
  return ::lstat(path.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino;
}

void setModificationTime(const std::filesystem::path& p, std::int64_t nanos) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {nanos / 1'000'000'000, nanos % 1'000'000'000}};
  (void)::utimensat(AT_FDCWD, p.c_str(), times, 0);
}


bool readsBack(const ArchiveEngine::Context& c) { return c.options.verification == ArchiveVerification::sizeAndHash; }

ChunkCallback chunkCallback(const ArchiveEngine::Context& c, const std::string& path) {
  return [&c, path](std::int64_t bytes) {
    c.control->checkpoint();
    c.tracker->add(bytes, path, false);
  };
}

/// Counts a file's whole work at once: its copy and its check (a read-back,
/// or the size alone when the run reads nothing back).
void addWholeFile(const ArchiveEngine::Context& c, std::int64_t size, const std::string& path) {
  c.tracker->add(2 * size, path, false);
}

ArchivedFile archivedFile(const ArchiveEntry& e, std::int64_t size, std::string sha256, bool copied) {
  return ArchivedFile{e.path, size, std::move(sha256), e.mtime, e.mtimeNanos, copied};
}

std::optional<int> errnoOf(const std::exception& error) {
  if (auto* io = dynamic_cast<const ArchiveIOError*>(&error)) return io->code;
  if (auto* fs = dynamic_cast<const FsError*>(&error)) {
    switch (fs->kase) {
      case FsError::Case::noSpace: return ENOSPC;
      case FsError::Case::permissionDenied: return EACCES;
      case FsError::Case::notFound: return ENOENT;
      case FsError::Case::alreadyExists: return EEXIST;
      default: return std::nullopt;
    }
  }
  if (auto* sys = dynamic_cast<const std::system_error*>(&error)) {
    if (sys->code().category() == std::generic_category() || sys->code().category() == std::system_category()) {
      return sys->code().value();
    }
  }
  return std::nullopt;
}

bool isVolumeLostErrno(int e) {
  switch (e) {
    case EIO: case ENXIO: case ENODEV: case EPIPE: case ENETDOWN: case ENETUNREACH: case ECONNABORTED:
    case ECONNRESET: case ENOTCONN: case ETIMEDOUT: case EHOSTDOWN: case EHOSTUNREACH: case ESTALE:
      return true;
    default:
      return false;
  }
}

/// Throws when the archive folder is gone or now lies on another device
/// (the share was unmounted and its mount-point folder is showing).
void checkDestinationVolume(const ArchiveEngine::Context& c) {
  struct stat st {};
  if (::stat(c.job.destination.c_str(), &st) != 0) {
    throw ArchiveIOError(errno, Side::destination, c.job.destination.string());
  }
  if (c.destinationDevice && st.st_dev != *c.destinationDevice) {
    throw ArchiveIOError(ENODEV, Side::destination, c.job.destination.string());
  }
}

ArchiveEngine::Stop volumeLost() {
  return {ArchiveState::pausedVolumeLost("The archive volume was disconnected or stopped responding."), std::nullopt};
}

/// A folder sync that failed: the names below that folder are not known to
/// survive a power cut, so the copies there are not archived.
class FolderSyncError : public ArchiveIOError {
 public:
  explicit FolderSyncError(const ArchiveEngine::Moves::Failure& f)
      : ArchiveIOError(f.code, Side::destination, f.folder.string()) {}
};

/// Returns once the move of `ticket` into `folder` is durable; throws
/// FolderSyncError when a sync it needs failed.
void makeNameDurable(std::uint64_t ticket, const std::filesystem::path& folder, const ArchiveEngine::Context& c) {
  const auto failure =
      c.moves->makeDurable(ticket, folder, [&](const std::filesystem::path& f) { return c.io->syncFolder(f); });
  if (failure) throw FolderSyncError(failure);
}

/// `outcome`, the plain outcome of a failed folder sync, saying why (a
/// volume that is gone is said to be, as for any other call).
ArchiveEngine::FileOutcome saidAsFolderSync(ArchiveEngine::FileOutcome outcome, const ArchiveIOError& error) {
  if (auto* stop = std::get_if<ArchiveEngine::Stop>(&outcome);
      stop && stop->state.kase == ArchiveState::Case::pausedVolumeLost && isVolumeLostErrno(error.code)) {
    stop->state.message = "The archive volume did not confirm that the copies were saved (syncing their folder failed: " +
                          std::string(std::strerror(error.code)) + ").";
  } else if (auto* issue = std::get_if<ArchiveIssue>(&outcome)) {
    issue->message = "The archive volume did not confirm that the copy was saved (syncing its folder failed: " +
                     std::string(error.what()) + ").";
  }
  return outcome;
}

}  // namespace

std::optional<std::int64_t> modificationNanos(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::uint64_t ArchiveEngine::Moves::moved(const std::filesystem::path& folder) {
  std::lock_guard g(m_);
  unsynced_.insert(folder);
  return ++moved_;
}

int ArchiveEngine::Moves::making(const std::filesystem::path& folder, const std::function<int()>& make) {
  const std::filesystem::path made = folder.has_filename() ? folder : folder.parent_path();  // "a/b/" is "a/b"
  // A round takes the folders to sync either before the folder is made
  // (and then a move into it comes later, and with it the next round) or
  // after: never between the note and the making.
  std::lock_guard hold(making_);
  {
    std::lock_guard g(m_);
    unsynced_.insert(made.parent_path());
  }
  return make();
}

ArchiveEngine::Moves::Failure ArchiveEngine::Moves::makeDurable(std::uint64_t ticket,
                                                                const std::filesystem::path& folder,
                                                                const Sync& sync) {
  {
    std::lock_guard round(round_);
    std::uint64_t covers = 0;
    std::set<std::filesystem::path> folders;
    {
      std::lock_guard hold(making_);
      std::lock_guard g(m_);
      if (durable_ < ticket) {  // else a round that began after the move has ended
        covers = moved_;
        folders.swap(unsynced_);
      }
    }
    if (covers != 0) {
      std::map<std::filesystem::path, int> failures;
      try {
        for (const auto& f : folders) {
          if (int e = sync(f)) failures.emplace(f, e);
        }
      } catch (...) {
        std::lock_guard g(m_);
        unsynced_.merge(folders);  // the next round syncs them again
        throw;
      }
      std::lock_guard g(m_);
      failed_.merge(failures);  // the first failure of a folder stays
      durable_ = covers;
    }
  }
  std::lock_guard g(m_);
  return failureAt(folder);
}

ArchiveEngine::Moves::Failure ArchiveEngine::Moves::failureAt(const std::filesystem::path& folder) const {
  for (std::filesystem::path p = folder;; p = p.parent_path()) {
    if (auto it = failed_.find(p); it != failed_.end()) return {it->second, it->first};
    if (p.empty() || p == p.parent_path()) return {};
  }
}

std::string ArchiveEngine::temporaryName(const std::string& path) {
  Sha256 hash;
  hash.update(path);
  auto digest = hash.finalBytes();
  return "." + hexDigest(digest.data(), 8) + ".zelto-part";
}

ArchiveEngine::FileOutcome ArchiveEngine::failureOutcome(const std::exception& error, const ArchiveEntry& entry,
                                                         const Context& c) {
  if (auto* sync = dynamic_cast<const FolderSyncError*>(&error)) {
    return saidAsFolderSync(failureOutcome(ArchiveIOError(*sync), entry, c), *sync);
  }
  if (auto* io = dynamic_cast<const ArchiveIOError*>(&error); io && io->side == Side::source) {
    return ArchiveIssue{entry.path, ArchiveIssueKind::unreadable, io->what()};
  }
  std::optional<int> code = errnoOf(error);
  if (!code) {
    if (c.io->isVolumeConnected(c.job.volumeRoot)) return ArchiveIssue{entry.path, ArchiveIssueKind::io, error.what()};
    return volumeLost();
  }
  int e = *code;
  if (e == ENOSPC || e == EDQUOT) {
    return Stop{ArchiveState::stoppedDestinationFull("The archive volume ran out of space."), std::nullopt};
  }
  if (isVolumeLostErrno(e) || !c.io->isVolumeConnected(c.job.volumeRoot)) return volumeLost();
  if (e == EPERM || e == EACCES || e == EROFS) {
    return ArchiveIssue{entry.path, ArchiveIssueKind::destinationNotWritable, error.what()};
  }
  if (e == ENAMETOOLONG) {
    return ArchiveIssue{entry.path, ArchiveIssueKind::nameTooLong, "The archive volume rejected the name as too long."};
  }
  return ArchiveIssue{entry.path, ArchiveIssueKind::io, error.what()};
}

ArchiveEngine::FileOutcome ArchiveEngine::archiveFile(const ArchiveEntry& entry, const Context& c) {
  const std::filesystem::path source = c.sourceRoot / entry.sourcePath;
  const std::filesystem::path destination = c.job.destination / entry.path;
  const bool hashing = readsBack(c);
  const ChunkCallback onChunk = chunkCallback(c, entry.path);
  std::optional<std::filesystem::path> cleanup;
  try {
    c.control->checkpoint();
    checkDestinationVolume(c);
    if (int e = createFolders(destination.parent_path(), c.destinationDevice,
                              [&](const std::filesystem::path& made, const std::function<int()>& make) {
                                return c.moves->making(made, make);
                              })) {
      throw ArchiveIOError(e, Side::destination, destination.parent_path().string());
    }
    const std::filesystem::path temporary = destination.parent_path() / temporaryName(entry.path);
    struct stat st {};
    if (::lstat(destination.c_str(), &st) == 0) {
      // Both names on one file: a run published our copy by link + unlink
      // and died between the two, before the copy was verified.
      const bool ours = hasInode(temporary, st);
      std::int64_t there = itemSize(destination);
      if (there != entry.size && !ours) {
        addWholeFile(c, entry.size, entry.path);
        return ArchiveIssue{entry.path, ArchiveIssueKind::conflict,
                            "A different file already exists in the archive (" + std::to_string(there) +
                                " bytes there, " + std::to_string(entry.size) + " here)."};
      }
      std::string digest;
      if (there == entry.size && hashing) {
        digest = c.io->hashFile(source, Side::source, c.options.chunkSize, onChunk);
        if (c.io->hashFile(destination, Side::destination, c.options.chunkSize,
                           chunkCallback(c, entry.path)) != digest) {
          if (!ours) {
            return ArchiveIssue{entry.path, ArchiveIssueKind::conflict,
                                "A file with the same size but different content already exists in the archive."};
          }
          there = -1;  // our unverified copy is wrong
        }
      }
      if (there != entry.size) {
        // Our own unverified copy, and wrong: it goes and the file is copied again.
        if (::unlink(destination.c_str()) != 0) throw ArchiveIOError(errno, Side::destination, destination.string());
        removeQuietly(temporary);
        return archiveFile(entry, c);
      }
      if (!hashing) addWholeFile(c, there, entry.path);
      setModificationTime(destination, entry.mtimeNanos);
      // A run that published by link + unlink and died between the two
      // left the temporary name too; the final file is verified now.
      removeQuietly(temporary);
      // A run that died before its folder sync left a name that a power
      // cut may still take: it counts once its folder has been synced.
      makeNameDurable(c.moves->moved(destination.parent_path()), destination.parent_path(), c);
      return archivedFile(entry, there, digest, false);
    }
    removeQuietly(temporary);
    cleanup = temporary;
    CopyResult r = c.clock->time(0, [&] { return c.io->copyFile(source, temporary, c.options.chunkSize, onChunk); });
    if (r.bytes != entry.size || r.sourceSize != r.bytes || r.sourceMTimeNanos != entry.mtimeNanos) {
      removeQuietly(temporary);
      return ArchiveIssue{entry.path, ArchiveIssueKind::sourceChanged,
                          "The file changed while it was being copied (expected " + std::to_string(entry.size) +
                              " bytes, read " + std::to_string(r.bytes) + "). It was not archived."};
    }
    return Written{entry, r.sha256, r.bytes};
  } catch (const ArchiveInterrupted&) {
    if (cleanup) removeQuietly(*cleanup);
    return Interrupted{};
  } catch (const std::exception& error) {
    if (cleanup) removeQuietly(*cleanup);
    return failureOutcome(error, entry, c);
  }
}

namespace {

/// Moves one synced copy into place: its outcome.
ArchiveEngine::FileOutcome moveSynced(const ArchiveEngine::Written& w, const ArchiveEngine::Context& c) {
  const ArchiveEntry& entry = w.entry;
  const std::filesystem::path destination = c.job.destination / entry.path;
  const std::filesystem::path temporary = destination.parent_path() / ArchiveEngine::temporaryName(entry.path);
  std::filesystem::path cleanup = temporary;
  try {
    setModificationTime(temporary, entry.mtimeNanos);
    if (int e = c.io->moveIntoPlace(temporary, destination)) {
      throw ArchiveIOError(e, Side::destination, destination.string());
    }
    cleanup = destination;
    const std::uint64_t ticket = c.moves->moved(destination.parent_path());
    if (c.options.verification == ArchiveVerification::sizeAndHash) {
      return ArchiveEngine::Pending{entry, w.sha256, ticket};
    }
    c.tracker->add(w.bytes, entry.path, false);
    if (itemSize(destination) == w.bytes) {
      makeNameDurable(ticket, destination.parent_path(), c);
      return archivedFile(entry, w.bytes, "", true);
    }
    removeQuietly(destination);
    return ArchiveIssue{entry.path, ArchiveIssueKind::verifyMismatch, "The archived file has the wrong size."};
  } catch (const std::exception& error) {
    removeQuietly(cleanup);
    return ArchiveEngine::failureOutcome(error, entry, c);
  }
}

}  // namespace

std::vector<ArchiveEngine::FileOutcome> ArchiveEngine::syncCopies(const std::vector<Written>& written,
                                                                   std::int64_t moveAtMost, const Context& c) {
  auto temporaryOf = [&](const Written& w) {
    return (c.job.destination / w.entry.path).parent_path() / temporaryName(w.entry.path);
  };
  std::vector<FileOutcome> outcomes(written.size());
  try {
    c.control->checkpoint();
  } catch (const ArchiveInterrupted&) {
    for (const Written& w : written) removeQuietly(temporaryOf(w));
    std::fill(outcomes.begin(), outcomes.end(), FileOutcome{Interrupted{}});
    return outcomes;
  }
  // Every copy's bytes are on the volume before any of them takes its
  // final name: a power cut leaves whole files under final names or none.
  std::vector<int> failures(written.size(), 0);
  c.clock->time(0, [&] {
    for (std::size_t i = 0; i < written.size(); ++i) {
      if (!written[i].synced) failures[i] = c.io->syncFile(temporaryOf(written[i]));
    }
    return 0;
  });
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (failures[i] != 0) {
      removeQuietly(temporaryOf(written[i]));
      outcomes[i] = failureOutcome(ArchiveIOError(failures[i], Side::destination, temporaryOf(written[i]).string()),
                                   written[i].entry, c);
    } else if (moveAtMost > 0) {
      --moveAtMost;
      outcomes[i] = moveSynced(written[i], c);
    } else {
      Written synced = written[i];
      synced.synced = true;
      outcomes[i] = std::move(synced);
    }
  }
  return outcomes;
}

ArchiveEngine::FileOutcome ArchiveEngine::verifyCopy(const Pending& pending, const Context& c) {
  const std::filesystem::path destination = c.job.destination / pending.entry.path;
  try {
    c.control->checkpoint();
    std::string digest = c.clock->time(1, [&] {
      // A copy is verified only under a name that survives a power cut.
      makeNameDurable(pending.moveTicket, destination.parent_path(), c);
      return c.io->hashFile(destination, Side::destination, c.options.chunkSize,
                            chunkCallback(c, pending.entry.path));
    });
    if (digest == pending.sha256) return archivedFile(pending.entry, pending.entry.size, pending.sha256, true);
    removeQuietly(destination);
    return ArchiveIssue{pending.entry.path, ArchiveIssueKind::verifyMismatch,
                        "The copy read back from the archive does not match the original. The bad copy was removed."};
  } catch (const ArchiveInterrupted&) {
    removeQuietly(destination);
    return Interrupted{};
  } catch (const std::exception& error) {
    removeQuietly(destination);
    return failureOutcome(error, pending.entry, c);
  }
}

}  // namespace zelto
