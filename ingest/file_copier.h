// ingest/file_copier.h: one verified copy of a file from a card or a
// source folder to its planned place.
//
// The copy is written under a hidden temporary name next to the
// destination (".IMG_0001.CR3.<random>.ingest-partial", created
// exclusively so two copies to one destination never share a file, and
// flock-ed while the copy owns it), hashed while written, synced, its
// cached pages dropped (posix_fadvise DONTNEED on the clean pages), so that
// the optional read-back comes from the device, compared by SHA-256, and
// only then renamed to its final name; the
// folder is synced after the rename so the name survives a power cut, and
// so is the parent of every folder a copy made on the way to it (a new
// folder's name is durable only with its parent's sync). A folder sync that
// fails, other than on a file system that cannot sync folders, fails the
// copy: it is not known to be saved, so it does not count as copied.
// Every failure and cancellation removes the temporary file; a file
// already at the destination is touched only by that final rename, and
// under `neverReplace` not even then.
//
// `copy` is `write` followed by `finish`; a caller that pipelines its
// files calls the two halves on different threads, so that one file is
// synced and read back while the next is copied.
//
// Example:
//   bool present = FileCopier::copy(params, control, [&](std::int64_t n, bool verifying) { ... });
//   std::optional<FileCopier::StagedCopy> staged = FileCopier::write(params, control, progress);
//   if (staged) FileCopier::finish(std::move(*staged), control, progress, &record);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ingest/ingest_control.h"
#include "platform/core/dates.h"

namespace zelto {

struct IngestFailure {
  enum class Kind {
    sourceUnreadable,
    sourceChanged,
    destinationNotWritable,
    destinationExists,
    verificationFailed,
    sourceDisappeared,
    destinationFull
  };
  Kind kind = Kind::sourceUnreadable;
  std::string text;          // the system's message, the path or what the read-back found
  std::int64_t expected = 0;  // sourceChanged
  std::int64_t found = 0;     // sourceChanged

  /// The one-sentence text shown as the reason a file failed.
  std::string description() const;
  bool operator==(const IngestFailure&) const = default;
};

/// What `FileCopier::copy` throws: a failure, or the import was cancelled.
class FileCopyError : public std::runtime_error {
 public:
  explicit FileCopyError(IngestFailure f) : std::runtime_error(f.description()), failure_(std::move(f)) {}
  static FileCopyError cancelled() { return FileCopyError(); }
  bool isCancelled() const { return cancelled_; }
  const IngestFailure& failure() const { return failure_; }

 private:
  FileCopyError() : std::runtime_error("cancelled"), cancelled_(true) {}
  IngestFailure failure_;
  bool cancelled_ = false;
};

namespace FileCopier {

enum class CollisionPolicyLite { overwrite, neverReplace };

struct Params {
  std::filesystem::path source;
  std::filesystem::path destination;
  std::int64_t expectedSize = 0;
  TimePoint plannedModified{};
  CollisionPolicyLite policy = CollisionPolicyLite::neverReplace;
  bool verify = true;
  std::int64_t chunkSize = 1 << 20;
  std::function<void(const std::filesystem::path&)> afterWrite;
};

/// Called after every chunk: bytes, and whether it was read back.
using Progress = std::function<void(std::int64_t bytes, bool verifying)>;

/// What a copy found of its source, so that the source can later be
/// recognised as unchanged (before it is erased from a card).
struct SourceRecord {
  std::int64_t size = 0;
  std::int64_t modifiedNanos = 0;  // when the copy opened the source, since 1970
  std::string sha256;              // hex of every byte copied; empty without `verify`
  bool operator==(const SourceRecord&) const = default;
};

/// A copy written under its temporary name and hashed, its bytes on their
/// way to the disk, waiting for its sync, its read-back and its final
/// name. Dropping it unpublished removes the temporary file.
class StagedCopy {
 public:
  StagedCopy(StagedCopy&&) noexcept;
  StagedCopy& operator=(StagedCopy&&) noexcept;
  ~StagedCopy();
  /// The temporary file.
  const std::filesystem::path& path() const;

  struct State;

 private:
  explicit StagedCopy(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  friend std::optional<StagedCopy> write(const Params&, IngestControl&, const Progress&);
  friend void finish(StagedCopy&&, IngestControl&, const Progress&, SourceRecord*);
};

/// The copy up to its sync: nullopt when the destination already held
/// this file and nothing was written. Throws FileCopyError.
std::optional<StagedCopy> write(const Params& params, IngestControl& control, const Progress& progress);

/// The rest: the sync, the source's modification time, `afterWrite`, the
/// read-back (with `verify`) and the final name; then `record` (when
/// given) holds what the copy read. Throws FileCopyError, and the
/// temporary file is gone.
void finish(StagedCopy&& staged, IngestControl& control, const Progress& progress, SourceRecord* record = nullptr);

/// True when the destination already held this file and nothing was
/// written; false when the file was copied, and then `record` (when
/// given) holds what the copy read. Throws FileCopyError.
bool copy(const Params& params, IngestControl& control, const Progress& progress, SourceRecord* record = nullptr);

/// Why reading `source` failed with `error` (an errno): `sourceDisappeared`
/// when the file or the card or share holding it is gone, else
/// `sourceUnreadable` with the system's text.
IngestFailure sourceFailure(int error, const std::filesystem::path& source);

/// Whether a temporary name of a copy: "." + name + "." + 16 lower-case
/// hex digits + ".ingest-partial".
bool isPartialName(const std::string& name);

/// Removes the temporary files that interrupted copies left anywhere in
/// the tree under `folder` (symbolic links not followed); the count
/// removed. Only regular files of this user with a temporary name whose
/// lock no running copy holds are removed (on a share without locks, only
/// those unchanged for an hour); anything else is left alone.
std::int64_t sweepPartials(const std::filesystem::path& folder);

/// The same for the folders that hold `destinations` (not their subfolders).
std::int64_t sweepPartialsBeside(const std::vector<std::filesystem::path>& destinations);

}  // namespace FileCopier

}  // namespace zelto
