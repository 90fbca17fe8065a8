// ingest/file_copier.h: one verified copy of a file from a card or a
// source folder to its planned place.
//
// The copy is written under a hidden temporary name next to the
// destination (".IMG_0001.CR3.<random>.ingest-partial", created
// exclusively so two copies to one destination never share a file),
// hashed while written, synced, optionally read back past the page cache
// and compared by SHA-256, and only then renamed to its final name; the
// folder is synced after the rename so the name survives a power cut.
// Every failure and cancellation removes the temporary file; a file
// already at the destination is touched only by that final rename, and
// under `neverReplace` not even then.
//
// Example:
//   bool present = FileCopier::copy(params, control, [&](std::int64_t n, bool verifying) { ... });
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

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

/// True when the destination already held this file and nothing was
/// written; false when the file was copied. Throws FileCopyError.
bool copy(const Params& params, IngestControl& control, const Progress& progress);

/// Whether a temporary name of a copy ("." … ".ingest-partial").
bool isPartialName(const std::string& name);

/// Removes the temporary files that interrupted copies left anywhere in
/// the tree under `folder` (symbolic links not followed); the count removed.
std::int64_t sweepPartials(const std::filesystem::path& folder);

}  // namespace FileCopier

}  // namespace zelto
