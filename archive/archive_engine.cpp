#include "archive/archive_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <utility>

#include "archive/archive_planner.h"
#include "platform/core/byte_count.h"
#include "platform/core/uuid.h"
#include "platform/dispatch/worker_pool.h"

namespace zelto {

namespace {

using WallClock = std::chrono::system_clock;

std::filesystem::path resolved(const std::filesystem::path& p) {
  std::error_code ec;
  auto r = std::filesystem::canonical(p, ec);
  return ec ? p : r;
}

/// The results of the run's workers, handed to the scheduling loop.
class ResultQueue {
 public:
  enum class Task { copy, sync, readBack };
  struct Result {
    Task task;
    std::vector<ArchiveEngine::FileOutcome> outcomes;  // one, or a synced group's
  };
  void push(Result r) {
    std::lock_guard g(m_);
    results_.push_back(std::move(r));
    cv_.notify_one();
  }
  /// The next result, or none after `timeout`.
  std::optional<Result> pop(std::chrono::milliseconds timeout) {
    std::unique_lock g(m_);
    if (!cv_.wait_for(g, timeout, [&] { return !results_.empty(); })) return std::nullopt;
    Result r = std::move(results_.front());
    results_.pop_front();
    return r;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Result> results_;
};

/// The working state of one run, touched only by the scheduling loop.
struct RunState {
  std::vector<ArchivedFile> archived;
  std::vector<ArchiveIssue> runIssues;
  std::deque<ArchiveEngine::Pending> verificationQueue;
  // Written copies under their temporary names, synced ones first, waiting
  // for the next group; and how many the group being synced holds.
  std::deque<ArchiveEngine::Written> written;
  std::int64_t syncing = 0;
  std::optional<ArchiveState> stopState;
  std::int64_t filesDone = 0;
  std::int64_t bytesCopied = 0;
  std::int64_t bytesVerified = 0;
  std::int64_t copiesInFlight = 0;
  std::int64_t readBacksInFlight = 0;
  std::size_t nextEntry = 0;
};

ArchiveReport earlyReport(const ArchivePlan& plan, const ArchiveOptions& options, ArchiveState state,
                          WallClock::time_point start) {
  ArchiveReport r;
  r.state = std::move(state);
  r.job = plan.job;
  r.issues = plan.issues;
  r.remaining = plan.fileCount();
  r.verification = options.verification;
  r.duration = std::chrono::duration<double>(WallClock::now() - start).count();
  return r;
}

/// The folders on the way to `folder` that do not exist yet, the deepest first.
std::vector<std::filesystem::path> missingArchiveFolders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (std::filesystem::path p = folder; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
    if (ec || p == p.parent_path()) break;
    missing.push_back(p);
  }
  return missing;
}

/// Removes what `missingArchiveFolders` listed, as far as it is still empty.
void removeEmptyArchiveFolders(const std::vector<std::filesystem::path>& folders) {
  for (const std::filesystem::path& p : folders) {
    if (::rmdir(p.c_str()) != 0) return;
  }
}

constexpr std::string_view probePrefix = ".zelto-probe-";

/// The probes of runs killed between creating and removing them.
void removeLeftoverProbes(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(probePrefix)) (void)::unlink(it->path().c_str());
  }
}

std::optional<dev_t> deviceOf(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

}  // namespace

ArchivePlan ArchiveEngine::plan(const ArchiveJob& job) const { return ArchivePlanner::plan(job); }

ArchiveEngine::Prepared ArchiveEngine::prepareDestination(const std::filesystem::path& folder, Moves& moves) {
  if (int e = createFolders(folder, std::nullopt,
                            [&](const std::filesystem::path& made, const std::function<int()>& make) {
                              return moves.making(made, make);
                            })) {
    return {ArchiveState::refused("Could not create the archive folder: " +
                                  ArchiveIOError::describe(e, ArchiveIOError::Side::destination, folder.string())),
            std::nullopt};
  }
  // A temporary's name: a run killed before the unlink leaves no file
  // that looks archived, and the next run that holds the lock sweeps it.
  std::filesystem::path probe = folder / (std::string(probePrefix) + newUUIDString() + ".zelto-part");
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    return {ArchiveState::refused(std::string("The archive folder is not writable: ") + std::strerror(errno)),
            std::nullopt};
  }
  ::close(fd);
  (void)::unlink(probe.c_str());
  auto held = ArchiveLock::acquire(folder, WallClock::now());
  if (!held.owner) return {ArchiveState::refused("Not started: " + held.reason.value_or("") + "."), std::nullopt};
  removeLeftoverProbes(folder);
  return {std::nullopt, held.owner};
}

std::int64_t ArchiveEngine::bytesStillNeeded(const ArchivePlan& plan, const std::filesystem::path& folder) {
  std::int64_t needed = 0;
  for (const ArchiveEntry& e : plan.entries) {
    struct stat st {};
    std::filesystem::path there = folder / e.path;
    if (::stat(there.c_str(), &st) != 0 || st.st_size != e.size) needed += e.size;
  }
  return needed;
}

std::optional<std::string> ArchiveEngine::writeManifest(const ArchivePlan& plan,
                                                        const std::optional<ArchiveManifest>& previous,
                                                        const std::vector<ArchivedFile>& archived, bool complete) {
  try {
    return ArchiveManifest::write(mergedManifest(plan, previous, archived, complete, WallClock::now()),
                                  plan.job.destination, AtomicFile::FolderSync::byCaller);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

ArchiveReport ArchiveEngine::run(const ArchivePlan& plan, ArchiveOptions options, ArchiveControl& control,
                                 const ProgressCallback& progress) const {
  const auto start = WallClock::now();
  options = options.clamped();  // a parallelism below 1 would copy nothing and still "complete"
  const ArchiveJob& job = plan.job;
  const std::filesystem::path& folder = job.destination;
  PhaseClock clock;
  const std::int64_t total = 2 * plan.totalBytes();
  if (progress) {
    ArchiveProgress preparing;
    preparing.filesTotal = plan.fileCount();
    preparing.bytesTotal = total;
    progress(preparing);
  }
  if (!io_->isVolumeConnected(job.volumeRoot)) {
    return earlyReport(plan, options, ArchiveState::pausedVolumeLost("The archive volume is not connected."), start);
  }
  const std::vector<std::filesystem::path> created = missingArchiveFolders(folder);
  // The folders made here are durable once their parents are synced: the
  // first round of syncs, before any copy counts as archived, does that.
  Moves moves;
  Prepared prepared = prepareDestination(folder, moves);
  if (prepared.refusal) return earlyReport(plan, options, *prepared.refusal, start);
  ArchiveLock::Owner lock = *prepared.lock;
  const std::optional<dev_t> destinationDevice = deviceOf(folder);
  // A volume that went between the look above and the folder's creation
  // left its bare mount-point folder, and the folder was made there: it
  // goes again and the run pauses, as for a volume lost during the copies.
  if (!io_->isVolumeConnected(job.volumeRoot)) {
    ArchiveLock::release(folder, lock);
    removeEmptyArchiveFolders(created);
    return earlyReport(plan, options, ArchiveState::pausedVolumeLost("The archive volume is not connected."), start);
  }
  const std::optional<ArchiveManifest> previousManifest = ArchiveManifest::read(folder);
  const std::int64_t needed = bytesStillNeeded(plan, folder);
  if (auto free = io_->freeSpace(folder)) {
    const std::int64_t margin = std::max<std::int64_t>(needed / 100, 64 * 1024 * 1024);
    if (*free < needed + margin) {
      ArchiveLock::release(folder, lock);
      return earlyReport(plan, options,
                         ArchiveState::stoppedDestinationFull("The archive volume has " + formatByteCount(*free) +
                                                              " free but " + formatByteCount(needed) + " is needed."),
                         start);
    }
  }

  ArchiveTracker tracker(total, plan.fileCount(), progress);
  Context context{job,      resolved(job.source), destinationDevice, options, io_.get(),
                  &control, &tracker,             &clock,            &moves};
  RunState s;
  ResultQueue results;
  const std::int64_t p = options.parallelism;
  // At most p copies, one group sync and p read-backs at once, each on a
  // thread of the run's own pool: no thread is made per file.
  WorkerPool workers(static_cast<std::size_t>(std::max<std::int64_t>(1, 2 * p) + 1));
  std::int64_t running = 0;
  auto lastRefresh = WallClock::now();
  using Task = ResultQueue::Task;

  auto launch = [&](Task task, auto body) {
    ++running;
    workers.submit([&results, task, body = std::move(body)]() mutable { results.push({task, body()}); },
                   Priority::utility);
  };
  auto startCopies = [&] {
    while (s.copiesInFlight < p && static_cast<std::int64_t>(s.verificationQueue.size()) < 2 * p &&
           static_cast<std::int64_t>(s.written.size()) + s.syncing < writtenAtMost &&
           s.nextEntry < plan.entries.size() && !s.stopState && !control.cancelled()) {
      const ArchiveEntry& entry = plan.entries[s.nextEntry++];
      ++s.copiesInFlight;
      launch(Task::copy, [&entry, context] { return std::vector<FileOutcome>{archiveFile(entry, context)}; });
    }
  };
  // One group at a time, taking every copy written while the last was
  // synced; it moves into place as many as the queue for read-back has room for.
  auto startSync = [&] {
    const std::int64_t room = 2 * p - static_cast<std::int64_t>(s.verificationQueue.size());
    const bool toSync = std::any_of(s.written.begin(), s.written.end(), [](const Written& w) { return !w.synced; });
    if (s.syncing > 0 || s.written.empty() || (!toSync && room <= 0)) return;
    std::vector<Written> group(std::make_move_iterator(s.written.begin()), std::make_move_iterator(s.written.end()));
    s.written.clear();
    s.syncing = static_cast<std::int64_t>(group.size());
    launch(Task::sync, [group = std::move(group), room, context] { return syncCopies(group, room, context); });
  };
  auto startReadBacks = [&] {
    while (s.readBacksInFlight < p && !s.verificationQueue.empty()) {
      Pending pending = std::move(s.verificationQueue.front());
      s.verificationQueue.pop_front();
      ++s.readBacksInFlight;
      launch(Task::readBack, [pending = std::move(pending), context] {
        return std::vector<FileOutcome>{verifyCopy(pending, context)};
      });
    }
  };
  auto refreshLock = [&] {
    ArchiveLock::refresh(folder, lock, WallClock::now());
    lastRefresh = WallClock::now();
  };
  auto handle = [&](FileOutcome& outcome, bool readBack) {
    if (auto* written = std::get_if<Written>(&outcome)) {
      s.written.push_back(std::move(*written));
    } else if (auto* pending = std::get_if<Pending>(&outcome)) {
      s.verificationQueue.push_back(std::move(*pending));
    } else if (auto* file = std::get_if<ArchivedFile>(&outcome)) {
      s.archived.push_back(*file);
      ++s.filesDone;
      if (file->copied) s.bytesCopied += file->size;
      if (readBack) s.bytesVerified += file->size;
      tracker.fileFinished();
      if (static_cast<std::int64_t>(s.archived.size()) % checkpointEvery == 0) {
        writeManifest(plan, previousManifest, s.archived, false);  // durable with the next round
      }
    } else if (auto* issue = std::get_if<ArchiveIssue>(&outcome)) {
      s.runIssues.push_back(*issue);
      ++s.filesDone;
      tracker.fileFinished();
    } else if (auto* stop = std::get_if<Stop>(&outcome)) {
      if (!s.stopState) {
        s.stopState = stop->state;
        control.abort();
      }
      if (stop->issue) s.runIssues.push_back(*stop->issue);
    }
  };

  startCopies();
  while (running > 0) {
    auto result = results.pop(std::chrono::seconds(30));
    if (WallClock::now() - lastRefresh > lockRefreshInterval) refreshLock();
    if (!result) continue;
    --running;
    switch (result->task) {
      case Task::copy: --s.copiesInFlight; break;
      case Task::sync: s.syncing = 0; break;
      case Task::readBack: --s.readBacksInFlight; break;
    }
    const std::size_t waitingBefore = s.written.size();
    for (FileOutcome& outcome : result->outcomes) handle(outcome, result->task == Task::readBack);
    // Synced copies a group left under their temporary names go first, in their order.
    if (result->task == Task::sync) {
      std::rotate(s.written.begin(), s.written.begin() + static_cast<std::ptrdiff_t>(waitingBefore), s.written.end());
    }
    startReadBacks();
    startSync();
    startCopies();
  }

  // Files finish in whatever order the copies end: the report lists them by path, the same every run.
  std::stable_sort(s.archived.begin(), s.archived.end(),
                   [](const ArchivedFile& a, const ArchivedFile& b) { return utf8Less(a.path, b.path); });
  std::stable_sort(s.runIssues.begin(), s.runIssues.end(),
                   [](const ArchiveIssue& a, const ArchiveIssue& b) { return utf8Less(a.path, b.path); });
  const std::int64_t remaining = std::max<std::int64_t>(plan.fileCount() - s.filesDone, 0);
  ArchiveState state = s.stopState                                   ? *s.stopState
                       : control.cancelled()                         ? ArchiveState::cancelled()
                       : (!s.runIssues.empty() || !plan.issues.empty()) ? ArchiveState::completedWithIssues()
                                                                        : ArchiveState::completed();
  if (progress) {
    ArchiveProgress finishing;
    finishing.phase = ArchiveProgress::Phase::finishing;
    finishing.filesDone = s.filesDone;
    finishing.filesTotal = plan.fileCount();
    finishing.bytesDone = tracker.done();
    finishing.bytesTotal = tracker.total();
    finishing.bytesPerSecond = tracker.rate();
    progress(finishing);
  }
  ArchiveReport report;
  report.manifestSHA256 = writeManifest(plan, previousManifest, s.archived,
                                        state.kase == ArchiveState::Case::completed && remaining == 0);
  // The last manifest counts as written once its name is durable.
  if (report.manifestSHA256 &&
      moves.makeDurable(moves.moved(folder), folder, [&](const std::filesystem::path& f) { return io_->syncFolder(f); })) {
    report.manifestSHA256 = std::nullopt;
  }
  ArchiveLock::release(folder, lock);
  report.state = std::move(state);
  report.job = job;
  report.archived = std::move(s.archived);
  report.issues = plan.issues;
  report.issues.insert(report.issues.end(), s.runIssues.begin(), s.runIssues.end());
  report.remaining = remaining;
  report.verification = options.verification;
  report.duration = std::chrono::duration<double>(WallClock::now() - start).count();
  report.bytesCopied = s.bytesCopied;
  report.copySeconds = clock.seconds(0);
  report.verifySeconds = clock.seconds(1);
  report.bytesVerified = s.bytesVerified;
  recordArchiveRates(report);
  return report;
}

}  // namespace zelto
