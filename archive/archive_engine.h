// archive/archive_engine.h: one archive job from its plan to its report.
//
// `run` checks that the archive volume is there, creates, probes and locks
// the archive folder, checks free space, then copies the plan's files with
// at most p copies at once and has every copy read back and compared by
// SHA-256 by at most p read-back workers (p = the options' parallelism),
// with at most 2p copied files waiting for their read-back. It rewrites
// the manifest every 25 archived files and at its end, refreshes the lock
// at least hourly (a lock goes stale after a day), releases it and
// returns the report.
// It never removes anything from the source and never throws: every
// failure is the report's state or an issue.
//
// `run` blocks; the caller chooses its thread. The run owns its threads
// (one per copy or read-back in flight, one for the group being synced,
// plus the writer of each copy) and
// joins them all before it returns. Workers share only the control, the
// tracker and the phase clock, each with a mutex of its own held for
// single reads or writes. The progress callback is called from the
// calling thread and from the workers, possibly two at once.
//
// Per file (`archiveFile`): the copy goes to "." + 16 hex digits +
// ".zelto-part" beside its destination. Written copies whose source proved
// unchanged are synced in groups (`syncCopies`, one group at a time, taking
// every copy written while the last one was synced; at most `writtenAtMost`
// wait), so the disk is waited for once per group, not per file, and the
// copies go on meanwhile. Only a synced copy is moved into place, never
// replacing a file, and only as many as the 2p places of the queue for
// read-back allow (the others wait, synced, for the next group). A copy is
// read back only once its new name is durable too (one round of folder
// syncs serves all the moves made before it), and so are the folders the
// run made on the way to it (their parents synced). A folder sync that
// fails is a failure of every copy below that folder, mapped by its errno
// as a copy's own failure is; no copy there counts as archived. A file that
// already is on the archive is compared, never overwritten. A bad copy is
// removed. Where a share refuses renameat2 the move is link + unlink; a
// run killed between the two leaves both names on one file, and the next
// run verifies that file, then removes the temporary name (or, when the
// copy proves wrong, both names, and copies again). Errors map by errno: a full volume stops the run
// (`stoppedDestinationFull`), a dropped or unresponsive share pauses it
// (`pausedVolumeLost`), everything else is an issue of that file.
//
// Example:
//   ArchiveEngine engine(std::make_shared<RealArchiveIO>());
//   ArchiveControl control;
//   ArchiveReport r = engine.run(engine.plan(job), ArchiveOptions(v, 2, 4 << 20), control, onProgress);
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "archive/archive_control.h"
#include "archive/archive_io.h"
#include "archive/archive_manifest.h"
#include "archive/archive_plan.h"
#include "archive/archive_report.h"
#include "archive/archive_tracker.h"

namespace zelto {

class ArchiveEngine {
 public:
  /// How often a long run refreshes its lock at least.
  static constexpr std::chrono::minutes lockRefreshInterval{60};
  static constexpr std::int64_t checkpointEvery = 25;

  /// The copies moved into place and whether their names are durable yet:
  /// each move takes a ticket, and a copy is read back (or, verified by
  /// size, called archived) only once its folder has been synced after its
  /// move, and the parent of every folder the run made on the way to it
  /// after that folder was made. One round syncs every folder moved or made
  /// into since the last, one round at a time, and serves every move made
  /// before it began; on a journalled file system its first sync commits
  /// them all and the rest cost little. A folder whose sync failed stays
  /// failed for the run: no name below it counts as durable again.
  class Moves {
   public:
    /// The folder sync of a round: 0 or its errno.
    using Sync = std::function<int(const std::filesystem::path& folder)>;
    /// A folder whose sync failed, and its errno (0: none failed).
    struct Failure {
      int code = 0;
      std::filesystem::path folder;
      explicit operator bool() const { return code != 0; }
    };
    /// The ticket of a move into `folder` just made.
    std::uint64_t moved(const std::filesystem::path& folder);
    /// Makes `folder` with `make` (0 or its errno), so that the next round
    /// to begin after it syncs its parent. Rounds wait for it to begin.
    int making(const std::filesystem::path& folder, const std::function<int()>& make);
    /// Returns once the move of `ticket` into `folder` is durable, syncing
    /// with `sync` unless a round since that move has already done so:
    /// none, or the failed sync of `folder` or of a folder above it.
    Failure makeDurable(std::uint64_t ticket, const std::filesystem::path& folder, const Sync& sync);

   private:
    /// The failed sync of `folder` or of a folder above it (m_ held).
    Failure failureAt(const std::filesystem::path& folder) const;

    std::mutex round_;   // held through a round of syncs
    std::mutex making_;  // held while a folder is made; taken in this order
    std::mutex m_;       // guards the fields below
    std::uint64_t moved_ = 0;
    std::uint64_t durable_ = 0;
    std::set<std::filesystem::path> unsynced_;
    std::map<std::filesystem::path, int> failed_;  // folder: errno of its failed sync
  };

  struct Context {
    ArchiveJob job;
    std::filesystem::path sourceRoot;  // the job's source with links resolved
    /// The device of the archive folder when the run began: a share that is
    /// unmounted during the run leaves an empty mount-point folder behind on
    /// another device, and nothing may be written there.
    std::optional<dev_t> destinationDevice;
    ArchiveOptions options;
    const ArchiveIO* io = nullptr;
    ArchiveControl* control = nullptr;
    ArchiveTracker* tracker = nullptr;
    PhaseClock* clock = nullptr;
    Moves* moves = nullptr;
  };

  /// A copy written under its temporary name; `synced` once its bytes are durable.
  struct Written {
    ArchiveEntry entry;
    std::string sha256;
    std::int64_t bytes = 0;
    bool synced = false;
  };
  struct Pending {
    ArchiveEntry entry;
    std::string sha256;
    std::uint64_t moveTicket = 0;  // its `Moves` ticket
  };
  struct Stop {
    ArchiveState state;
    std::optional<ArchiveIssue> issue;
  };
  struct Interrupted {};
  /// written (awaits its sync), copied (awaits its read-back), archived,
  /// issue, stop, interrupted.
  using FileOutcome = std::variant<Written, Pending, ArchivedFile, ArchiveIssue, Stop, Interrupted>;

  explicit ArchiveEngine(std::shared_ptr<const ArchiveIO> io) : io_(std::move(io)) {}

  const ArchiveIO& io() const { return *io_; }

  /// `ArchivePlanner::plan`; throws its FsError.
  ArchivePlan plan(const ArchiveJob& job) const;

  ArchiveReport run(const ArchivePlan& plan, ArchiveOptions options, ArchiveControl& control,
                    const ProgressCallback& progress) const;

  struct Prepared {
    std::optional<ArchiveState> refusal;
    std::optional<ArchiveLock::Owner> lock;  // held when there is no refusal
  };
  /// Creates the folder (each new one noted in `moves`), proves it writable
  /// with a probe file and takes its lock.
  static Prepared prepareDestination(const std::filesystem::path& folder, Moves& moves);
  /// Bytes of entries not yet in `folder` with their planned size.
  static std::int64_t bytesStillNeeded(const ArchivePlan& plan, const std::filesystem::path& folder);
  /// Writes the updated manifest; its digest, or none when the write failed.
  /// Its new name is durable once the folder is synced (the run's next
  /// round of syncs); until then a power cut leaves the previous manifest.
  static std::optional<std::string> writeManifest(const ArchivePlan& plan,
                                                  const std::optional<ArchiveManifest>& previous,
                                                  const std::vector<ArchivedFile>& archived, bool complete);

  static FileOutcome archiveFile(const ArchiveEntry& entry, const Context& context);
  /// Syncs the group's copies not yet synced, then moves the first
  /// `moveAtMost` of them into place: one outcome per copy, in order (a
  /// synced copy left under its temporary name comes back as `Written`).
  static std::vector<FileOutcome> syncCopies(const std::vector<Written>& written, std::int64_t moveAtMost,
                                             const Context& context);
  /// How many written copies may wait under their temporary names.
  static constexpr std::int64_t writtenAtMost = 16;
  static FileOutcome verifyCopy(const Pending& pending, const Context& context);
  /// The outcome of an error that ended the handling of one file.
  static FileOutcome failureOutcome(const std::exception& error, const ArchiveEntry& entry,
                                    const Context& context);
  /// The temporary name of a copy of `path` in progress.
  static std::string temporaryName(const std::string& path);

 private:
  std::shared_ptr<const ArchiveIO> io_;
};

/// Modification time of `path` in nanoseconds since 1970; none when stat fails.
std::optional<std::int64_t> modificationNanos(const std::filesystem::path& path);

}  // namespace zelto
