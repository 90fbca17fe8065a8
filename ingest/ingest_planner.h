// ingest/ingest_planner.h: turns a card or folder into an import plan.
//
// `plan` validates the source and destination, scans the source for RAW
// files, pairs each with its companions (the camera's JPEG or HEIF, an XMP
// sidecar, a clip of the same name in its own folder), inspects every file
// on `concurrency` threads of its own (metadata, and the partial content
// hash when duplicates are to be found), orders the items by capture date
// (else modification date, then source path), marks duplicates (within
// the source, anywhere in the destination tree, in the catalog), and gives
// every file its destination from the naming templates. It only reads.
// `planItems` re-plans items of an existing plan into another folder: no
// scan, no inspection, only the destination checks and naming again.
//
// Naming: items without a skip reason are named first and claim their
// names (keyed as `destinationKey` compares: NFC and lower case), then the
// skipped ones, which claim nothing; sequence numbers follow that order. A
// clash inside the plan always moves to "-1", "-2", ... (overwrite never
// lets one item replace another's file); a clash with an existing file
// renames, overwrites or skips as the policy says. The primary and its
// companions always share one base name. A photo already in the
// destination whose companion is missing there (an import interrupted
// between its files, a deleted sidecar) is planned to copy just that
// companion beside it.
//
// Threads: the progress callback runs on the calling thread. Cancelling
// the token is noticed when the scan ends and after every inspected file;
// in-flight inspections finish, then PlanCancelled is thrown.
//
// Example:
//   IngestPlanner planner(std::make_shared<SystemFreeSpaceProvider>(), checker, 4);
//   IngestPlan plan = planner.plan("/media/ann/EOS_DIGITAL", "/home/ann/Pictures/Zelto", options);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "files/raw_file_scanner.h"
#include "ingest/ingest_plan.h"
#include "platform/core/error.h"
#include "platform/dispatch/cancellation.h"

namespace zelto {

struct IngestPlanProgress {
  enum class Phase { scanning, inspecting, resolving };
  Phase phase = Phase::scanning;
  int done = 0;
  std::optional<int> total;  // none while scanning
  bool operator==(const IngestPlanProgress&) const = default;
};

/// "scanning", "inspecting", "resolving".
std::string_view phaseName(IngestPlanProgress::Phase phase);

/// The catalog's side of duplicate detection.
class DuplicateChecker {
 public:
  virtual ~DuplicateChecker() = default;
  /// Those of `hashes` (distinct, never empty) the catalog holds. May throw;
  /// the plan then fails with that error.
  virtual std::set<std::string> knownHashes(const std::vector<std::string>& hashes) const = 0;
  /// Where the catalog files the photos of those of `hashes` it holds, so
  /// that a photo's companion that never arrived can be put beside it.
  /// May throw; then no companion is restored. None by default.
  virtual std::map<std::string, std::filesystem::path> cataloguedFiles(const std::vector<std::string>& hashes) const {
    (void)hashes;
    return {};
  }
  /// Why the catalogued copy of each of those of `hashes` that is known
  /// not to decode does not. May throw; then none is known. None by default.
  virtual std::map<std::string, std::string> damagedCopies(const std::vector<std::string>& hashes) const {
    (void)hashes;
    return {};
  }
};

/// Planning was cancelled through its token.
class PlanCancelled : public Error {
 public:
  PlanCancelled() : Error("planning was cancelled") {}
};

class IngestPlanner {
 public:
  struct Inspected {
    std::optional<TimePoint> captureDate;
    std::optional<std::int64_t> utcOffset;  // seconds east of UTC
    std::string camera;
    std::string lens;
    std::optional<std::string> hash;     // partial content hash
    std::optional<std::string> problem;  // why the file could not be read
    bool operator==(const Inspected&) const = default;
  };

  struct Companion {
    std::filesystem::path url;
    std::int64_t size = 0;
    TimePoint modified{TimePoint::min()};
    IngestFile::Kind kind = IngestFile::Kind::image;
    bool operator==(const Companion&) const = default;
  };

  using CompanionMap = std::map<std::filesystem::path, std::vector<Companion>>;
  using OffsetMap = std::map<std::filesystem::path, std::int64_t>;
  using ProgressCallback = std::function<void(const IngestPlanProgress&)>;

  /// A concurrency below 1 counts as 1.
  IngestPlanner(std::shared_ptr<const FreeSpaceProvider> freeSpace,
                std::shared_ptr<const DuplicateChecker> duplicateChecker, int concurrency);

  /// Throws IngestError (validation), PlanCancelled, or the duplicate
  /// checker's error.
  IngestPlan plan(const std::filesystem::path& source, const std::filesystem::path& destination,
                  const IngestOptions& options, const ProgressCallback& progress = {},
                  CancellationToken cancel = {}) const;

  /// `items` planned into `destination`; selected exactly when their id is
  /// in `select` and they have neither skip reason nor problem. Never fails.
  IngestPlan planItems(std::vector<IngestItem> items, const std::filesystem::path& source,
                       const std::filesystem::path& destination, const IngestOptions& options,
                       const std::set<std::int64_t>& select) const;

  /// Throws IngestError: source missing or unreadable, not a folder, the
  /// same folder as the destination or holding it, or an unusable destination.
  static void validate(const std::filesystem::path& source, const std::filesystem::path& destination);
  /// Throws sourceDestinationOverlap when `a` and `b` (symbolic links
  /// resolved) are the same folder or either lies inside the other.
  static void checkSeparate(const std::filesystem::path& a, const std::filesystem::path& b, std::string_view what);
  /// Never throws: unreadable metadata leaves the facts empty; an
  /// unhashable file gets a problem.
  static Inspected inspect(const std::filesystem::path& file, bool hashing);

  /// Companions of each RAW file (sorted by path) in its own folder.
  static CompanionMap findCompanions(const std::vector<ScannedFile>& raws);
  /// The companion kind of an extension (any case); none for others.
  static std::optional<IngestFile::Kind> companionKind(std::string_view extension);

  /// Source, destination and catalog passes, in that order.
  void markDuplicates(std::vector<IngestItem>& items, const std::filesystem::path& destination) const;
  static void markSourceDuplicates(std::vector<IngestItem>& items);
  static void markDestinationDuplicates(std::vector<IngestItem>& items, const std::filesystem::path& destination);
  void markCatalogDuplicates(std::vector<IngestItem>& items) const;
  void bindMissingCompanions(const std::vector<IngestItem*>& items) const;

  /// Names every item; never fails.
  static void resolveDestinations(std::vector<IngestItem>& items, const std::filesystem::path& destination,
                                  const IngestOptions& options, const OffsetMap& offsets);
  /// After naming: the companions of a photo found in the destination are
  /// bound for the same name beside that file. When one of them is missing
  /// there, the item is no longer skipped: its primary and the companions
  /// already there are marked `alreadyThere`, and only the missing ones
  /// are copied. A companion file there, even a different one (an edited
  /// sidecar), is never replaced; a name another item claims is left out.
  static void completeCompanions(std::vector<IngestItem>& items, const std::filesystem::path& destination);

  std::shared_ptr<const FreeSpaceProvider> freeSpace;
  std::shared_ptr<const DuplicateChecker> duplicateChecker;
  int concurrency = 1;

 private:
  std::vector<Inspected> inspectAll(const std::vector<ScannedFile>& files, bool hashing,
                                    const ProgressCallback& progress, const CancellationToken& cancel) const;
  std::optional<std::int64_t> freeBytes(const std::filesystem::path& destination) const;
};

/// The path with symbolic links resolved (as far as it exists) and
/// standardized.
std::string resolvedPath(const std::filesystem::path& p);
/// `inner` begins with `outer` followed by "/" (both resolved paths).
bool liesInside(const std::string& inner, const std::string& outer);

/// Paths compared as Unicode text (NFC, code point by code point); raw
/// bytes when not valid UTF-8.
bool pathLess(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace zelto
