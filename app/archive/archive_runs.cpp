// app/archive/archive_runs.cpp: the archive runs, off the GUI thread.
#include "app/archive/archive_runs.h"

#include <algorithm>

#include "app/archive/archive_texts.h"
#include "archive/archive_commit.h"
#include "catalog/catalog_store.h"
#include "photo/mount_info.h"

namespace zelto {

namespace {

void addCopiedGroup(const ArchiveReport& report, ArchiveItemResult& result) {
  addGroup(result, ArchiveDetailGroup::Kind::copied, localWording("Copied to the NAS, still on this Mac"), std::nullopt,
           detailFiles(report.archived));
}

// Works because addGroup drops empty lists: a `moved` group exists only if at least one local file
// was really removed. A refused commit, or one that kept every file, gives false.
bool removedLocalOriginals(const ArchiveItemResult& result) {
  return std::any_of(result.groups.begin(), result.groups.end(),
                     [](const ArchiveDetailGroup& g) { return g.kind == ArchiveDetailGroup::Kind::moved; });
}

// Leaves `plan` and `report` default-constructed. runJob fills them only for `proceed`, so callers
// must check `kase` before reading them.
JobOutcome outcomeOf(JobOutcome::Case c, std::string message) {
  JobOutcome o;
  o.kase = c;
  o.message = std::move(message);
  return o;
}

// Counts every archived file, including those whose `copied` is false because they were on the
// archive already. It is the size of the archived set, not the bytes transferred.
std::int64_t archivedBytes(const ArchiveReport& report) {
  std::int64_t sum = 0;
  for (const ArchivedFile& f : report.archived) sum += f.size;
  return sum;
}

// Describes the folder as a plain copy. movePath passes the same record on to the store, which is
// told of a move by a different call, so this needs no knowledge of the user's choice.
ArchiveLocation locationFor(const ArchiveItemPreview& item, const ArchivePlan& plan, const ArchiveReport& report) {
  MountInfo::VolumeIdentity identity = MountInfo::volumeIdentity(item.destination.string());
  ArchiveLocation l;
  l.folderPath = normalizedArchivePath(item.source.string());
  l.state = ArchiveLocationState::copy;
  l.originalPath = l.folderPath;
  l.archivePath = normalizedArchivePath(item.destination.string());
  l.volumeRoot = plan.job.volumeRoot.string();
  l.volumeName = identity.volumeName;
  l.volumeUUID = identity.volumeUUID;
  l.volumeSource = identity.volumeSource;
  l.archivedAt = std::chrono::system_clock::now();
  l.manifestHash = report.manifestSHA256;
  l.fileCount = static_cast<std::int64_t>(report.archived.size());
  l.totalBytes = archivedBytes(report);
  return l;
}

/// The rows to point at the archive: every archived file of the plan, by its
/// local path; `paths` gets each move's archive-relative path.
std::vector<PathMove> archiveMoves(const ArchivePlan& plan, const ArchiveReport& report,
                                   const std::filesystem::path& destination, std::set<std::string>& removal,
                                   std::vector<std::string>& paths) {
  std::set<std::string> archived;
  for (const ArchivedFile& f : report.archived) archived.insert(f.path);
  std::vector<PathMove> moves;
  // The same normalisation as `folderPath` in locationFor, so the paths of the file rows and of
  // the folder record share one spelling.
  const std::string source = normalizedArchivePath(plan.job.source.string());
  for (const ArchiveEntry& e : plan.entries) {
    // A planned file that was not archived gets neither a move nor a place in `removal`, so its
    // row and its local file both stay as they are.
    if (!archived.contains(e.path)) continue;
    removal.insert(e.path);
    // Pushed together with the move below, so `paths[i]` always belongs to `moves[i]`; movesBack
    // depends on that. With source "/p/japan", destination "/nas/japan", source path "a.raw" and
    // archive path "raw/a.raw", the move runs from "/p/japan/a.raw" to "/nas/japan/raw/a.raw" and
    // the path is "raw/a.raw".
    paths.push_back(e.path);
    moves.push_back({source + "/" + e.sourcePath, (destination / e.path).string()});
  }
  return moves;
}

void keepPath(const ArchiveLocation& location, const std::string& note, CatalogStore& store,
              const ArchiveReport& report, ArchiveItemResult& result) {
  recordKeptCopy([&] { store.recordArchiveCopy(location); }, note, report, result);
}

// Frees the local originals in a fixed order: point the rows at the archive, commit the removal,
// point back the rows of files that stayed, then record the folder. Each step needs the result of
// the one before it, so they must not be swapped. `location` is stored as a move or as a copy
// depending on whether the commit was refused.
void movePath(const ArchiveItemPreview& item, const ArchivePlan& plan, const ArchiveReport& report,
              ArchiveLocation location, CatalogStore& store, const ArchiveIO& io, ArchiveItemResult& result) {
  std::set<std::string> removal;
  std::vector<std::string> paths;
  std::vector<PathMove> moves = archiveMoves(plan, report, item.destination, removal, paths);
  std::int64_t pointed = 0;
  try {
    pointed = store.repointFiles(moves);
  } catch (const std::exception& e) {
    result.notes.push_back(catalogNote(e.what()));
    // Returning here, before the commit, is what makes the "Local files were kept" in catalogNote
    // true.
    return;
  }
  // `removal` holds the same files whose rows were just repointed, so no file outside that set is
  // offered for removal.
  CommitReport commit = ArchiveCommit::commit(plan, report, io, false, removal);
  std::set<std::string> keptPaths;
  for (const ArchiveIssue& k : commit.kept) keptPaths.insert(k.path);
  try {
    std::int64_t restored = store.repointFiles(movesBack(moves, paths, commit));
    // If 10 rows were pointed at the archive and 2 pointed back, the note reports 8. The floor of
    // 0 keeps a negative count out of the text.
    pointed = std::max<std::int64_t>(0, pointed - restored);
    if (commit.refusal) {
      store.recordArchiveCopy(location);  // every local file is still there
    } else {
      store.recordArchiveMove(location, commit.kept.empty());
    }
  } catch (const std::exception& e) {
    // Not catalogNote: the commit has already run, so the text must not claim that local files
    // were kept.
    result.notes.push_back("The archive is verified but the catalog could not be updated: " +
                           std::string(e.what()));
  }
  if (!commit.refusal) {
    std::vector<ArchivedFile> removed;
    for (const ArchivedFile& f : report.archived) {
      // `keptPaths` and `f.path` are both archive-relative paths, so they compare directly. If
      // every file was kept, `removed` is empty and no moved group appears.
      if (!keptPaths.contains(f.path)) removed.push_back(f);
    }
    addGroup(result, ArchiveDetailGroup::Kind::moved, localWording("Moved to the NAS and removed from this Mac"),
             std::nullopt, detailFiles(removed));
  } else {
    addCopiedGroup(report, result);  // a refused commit removed nothing
  }
  result.freedBytes = commit.removedBytes;
  result.notes.push_back("Moved " + std::to_string(pointed) + " catalogued file" + pluralS(pointed) +
                         " to the archive; removed " + std::to_string(commit.removed) + " local file" +
                         pluralS(commit.removed) + ".");
  addCommitOutcome(commit, result);
}

// Cancellation wins over items needing attention, because the user first has to know that the run
// can be repeated.
std::string finishedHeadline(bool needsAttention, bool cancelled) {
  if (cancelled) return "Cancelled. What was copied is verified; run it again to finish.";
  return needsAttention ? "Finished with items that need attention." : "Archived and verified.";
}

}  // namespace

std::string catalogNote(const std::string& error) {
  return "The archive is verified but the catalog could not be updated: " + error + ". Local files were kept.";
}

// The copied group is added only after `save` succeeds. When it throws, the result carries the
// failure note alone, and the exception does not reach the run.
void recordKeptCopy(const std::function<void()>& save, const std::string& note, const ArchiveReport& report,
                    ArchiveItemResult& result) {
  try {
    save();
  } catch (const std::exception& e) {
    result.notes.push_back(catalogNote(e.what()));
    return;
  }
  result.notes.push_back(localWording(note));
  addCopiedGroup(report, result);
}

void noteIncompleteCopy(const ArchiveReport& report, ArchiveItemResult& result) {
  result.notes.push_back(localWording("Not everything could be archived, so nothing was removed from this Mac."));
  addCopiedGroup(report, result);
}

// Swaps `to` and `from` of the selected moves. With moves for "a" and "b" and only "b" kept, the
// result holds one move, from the archive copy of "b" to its local file. `paths` must be at least
// as long as `moves`.
std::vector<PathMove> movesBack(const std::vector<PathMove>& moves, const std::vector<std::string>& paths,
                                const CommitReport& commit) {
  std::set<std::string> kept;
  for (const ArchiveIssue& k : commit.kept) kept.insert(k.path);
  std::vector<PathMove> back;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    if (commit.refusal || kept.contains(paths[i])) back.push_back({moves[i].to, moves[i].from});
  }
  return back;
}

void addCommitOutcome(const CommitReport& commit, ArchiveItemResult& result) {
  std::vector<ArchiveDetailFile> kept;
  // The size is given as 0 because only the path and message are taken from the issue; the kept
  // group's bytes() is therefore 0 and says nothing about disk use.
  for (const ArchiveIssue& k : commit.kept) kept.push_back({k.path, 0, k.message});
  addGroup(result, ArchiveDetailGroup::Kind::kept, localWording("Kept on this Mac"),
           "These were copied but not removed, to be safe.", std::move(kept));
  if (commit.refusal) result.notes.push_back(*commit.refusal);
  if (!commit.kept.empty()) {
    const auto n = static_cast<std::int64_t>(commit.kept.size());
    result.notes.push_back(std::to_string(n) + " local file" + pluralS(n) + " kept (changed or not verified).");
  }
}

ArchiveOptions jobOptions(const ArchiveSettings& settings) {
  // The clamp bounds whatever the settings hold: 0 becomes 1 and 12 becomes 8.
  return ArchiveOptions(settings.verification, std::clamp<std::int64_t>(settings.parallelism, 1, 8),
                        ArchiveOptions::defaultChunkSize);
}

// Turns engine results into three outcomes. `proceed` means only that the job ran to its end,
// possibly with issues, so callers that depend on a complete copy must also check
// `report.isClean()`. Exceptions from planning become a stop; those from `engine.run` are not
// caught here.
JobOutcome runJob(const ArchiveEngine& engine, const ArchiveJob& job, const std::string& label,
                  ArchiveItemResult& result, ArchiveControl& control, const ArchiveOptions& options,
                  const ProgressCallback& progress) {
  ArchivePlan plan;
  try {
    plan = engine.plan(job);
  } catch (const std::exception& e) {
    result.notes.push_back(label + ": could not read " + job.source.filename().string() + ": " + e.what());
    // No report is added on this path, so a result can reach the end of a run with an empty
    // `reports`.
    return outcomeOf(JobOutcome::Case::stop, "Could not read the source folder.");
  }
  ArchiveReport report = engine.run(plan, options, control, progress);
  // Added before the state is examined, so paused, stopped and cancelled jobs leave their report
  // in the result too. It is a copy, as `report` is moved into the outcome below.
  result.reports.push_back({label, report});
  using S = ArchiveState::Case;
  switch (report.state.kase) {
    case S::pausedVolumeLost:
      return outcomeOf(JobOutcome::Case::paused, report.state.message);
    case S::stoppedDestinationFull:
    case S::refused:
      result.notes.push_back(label + ": " + report.state.message);
      return outcomeOf(JobOutcome::Case::stop, report.state.message);
    case S::cancelled:
      return outcomeOf(JobOutcome::Case::stop, "Cancelled.");
    case S::completed:
    case S::completedWithIssues:
      break;
  }
  JobOutcome o = outcomeOf(JobOutcome::Case::proceed, {});
  o.plan = std::move(plan);
  o.report = std::move(report);
  return o;
}

// Expects a clean report; runFolderArchive checks that before calling. Without a store it returns
// at once, leaving neither a note nor a group.
void finishFolderArchive(const ArchiveItemPreview& item, const ArchivePlan& plan, const ArchiveReport& report,
                         std::optional<ArchiveLocalChoice> choice, CatalogStore* store, const ArchiveIO& io,
                         ArchiveItemResult& result) {
  if (!store) return;
  ArchiveLocation location = locationFor(item, plan, report);
  // Removal needs both an explicit `move` and a report verified by size and hash. With weaker
  // verification the choice falls back to keeping the files, with a note saying why. An unset
  // choice takes the last branch, like `keep`.
  if (choice == ArchiveLocalChoice::move && report.verification == ArchiveVerification::sizeAndHash) {
    movePath(item, plan, report, location, *store, io, result);
  } else if (choice == ArchiveLocalChoice::move) {
    keepPath(location, "Local files were kept: they are only removed after SHA-256 verification.", *store, report,
             result);
  } else {
    keepPath(location,
             "Copy verified. The photos are still on this Mac; \"Free Up Local Copy\" can remove them later.",
             *store, report, result);
  }
}

RunEnd runFolderArchive(FolderRunInput in, const RunCallbacks& cb) {
  RunEnd end;
  // Carried over from the earlier run, so that another pause hands back the old finished items
  // together with the new ones.
  end.finishedItems = std::move(in.finishedItems);
  end.partial = std::move(in.partial);
  const std::filesystem::path volume = in.volumeRoot;
  std::vector<ArchiveItemResult> results;
  // Called anew for each job, so a settings change made during a long run applies from the next
  // job on.
  auto options = [&] { return jobOptions(in.shared->currentSettings()); };
  for (const ArchiveItemPreview& item : in.preview.items) {
    const std::string key = item.source.string();
    if (end.finishedItems.contains(key)) {
      // The stored result goes into this run's summary, so a resumed run reports on the items
      // finished before the pause as well.
      if (auto it = end.partial.find(key); it != end.partial.end()) results.push_back(it->second);
      continue;
    }
    ArchiveItemResult result = ArchiveItemResult::starting(item.source.filename().string(), item.destination);
    // On a pause the result is saved under `key`, but `key` is not added to `finishedItems`, so a
    // resume runs the item again from its originals with a fresh result. On a stop the unfinished
    // result joins the summary instead. The caller must still break out of the loop.
    auto stopHere = [&](const JobOutcome& o) {
      if (o.kase == JobOutcome::Case::paused) {
        end.partial[key] = result;
        end.kind = RunEnd::Kind::paused;
      } else {
        results.push_back(result);
        end.kind = RunEnd::Kind::stopped;
      }
      end.message = o.message;
    };
    cb.status("Archiving " + result.name);
    JobOutcome o = runJob(*in.engine, ArchiveJob(item.source, item.destination, volume, ArchiveJob::Kind::event, item.event),
                          "Originals", result, *in.control, options(), cb.progress);
    if (o.kase != JobOutcome::Case::proceed) {
      stopHere(o);
      break;
    }
    // Issues with the originals do not end the item: its exports are still archived, and only the
    // recording and the freeing of local files are skipped.
    if (o.report.isClean()) {
      finishFolderArchive(item, o.plan, o.report, in.localChoice, in.store.get(), in.engine->io(), result);
      // Asks the result rather than the user's choice, since a requested move may have removed
      // nothing.
      if (removedLocalOriginals(result)) end.movedFolders[normalizedArchivePath(key)] = item.destination;
    } else {
      noteIncompleteCopy(o.report, result);
    }
    // The toggle is read when the item gets this far, so switching it during the run affects the
    // exports not yet started.
    if (in.shared->includeExports.load() && item.exportSource && item.exportDestination) {
      cb.status("Archiving exports of " + result.name);
      o = runJob(*in.engine, ArchiveJob(*item.exportSource, *item.exportDestination, volume, ArchiveJob::Kind::exports, item.event),
                 "Exports", result, *in.control, options(), cb.progress);
      if (o.kase != JobOutcome::Case::proceed) {
        stopHere(o);
        break;
      }
      result.exportDestination = item.exportDestination;
      addGroup(result, ArchiveDetailGroup::Kind::exports, "Exports copied to the NAS",
               localWording("They also stay on this Mac."), detailFiles(o.report.archived));
    }
    const ArchiveSettings settings = in.shared->currentSettings();
    // Independent of `includeExports`: exports can be backed up without being archived. An empty
    // backup root turns the step off even when the toggle is on.
    if (in.shared->backUpExports.load() && item.exportSource && item.backupDestination &&
        !settings.exportBackupRootPath.empty()) {
      cb.status("Backing up exports of " + result.name);
      // The backup gets its own volume, derived from the backup root, instead of the `volume` used
      // by the item's other jobs.
      std::filesystem::path backupVolume = MountInfo::volumeRootOrPath(settings.exportBackupRootPath);
      o = runJob(*in.engine, ArchiveJob(*item.exportSource, *item.backupDestination, backupVolume, ArchiveJob::Kind::exports, item.event),
                 "Export backup", result, *in.control, options(), cb.progress);
      if (o.kase != JobOutcome::Case::proceed) {
        stopHere(o);
        break;
      }
    }
    // Reached only when every job of the item proceeded. An item archived with issues also counts
    // as finished and is skipped on a resume.
    end.finishedItems.insert(key);
    // Must come before the next line, which moves `result` away.
    end.partial[key] = result;
    results.push_back(std::move(result));
  }
  // A paused run has no summary; the caller gets the reason in `message` and the state to resume
  // from in `finishedItems` and `partial`.
  if (end.kind == RunEnd::Kind::paused) return end;
  if (end.kind == RunEnd::Kind::stopped) {
    end.summary = {std::move(results), end.message, false};
    return end;
  }
  const bool attention = std::any_of(results.begin(), results.end(),
                                     [](const ArchiveItemResult& r) { return !r.isClean(); });
  // Catches a cancel that arrived too late to stop a job. Even if every report is clean, the
  // summary is then not marked clean.
  const bool cancelled = in.control->cancelled();
  end.summary = {std::move(results), finishedHeadline(attention, cancelled), !attention && !cancelled};
  return end;
}

// A stopped job does not set `stopped` here: the run ends as `finished`, with a summary that shows
// the trouble through its reports and notes.
RunEnd runExportBackup(const BackupRunInput& in, const RunCallbacks& cb) {
  RunEnd end;
  std::string name = in.exportFolder.filename().string();
  ArchiveItemResult result = ArchiveItemResult::starting(name, std::nullopt);
  cb.status("Backing up " + name);
  JobOutcome o = runJob(*in.engine, ArchiveJob(in.exportFolder, in.destination, std::filesystem::path(in.volumeRoot), ArchiveJob::Kind::exports, std::nullopt),
                        "Export backup", result, *in.control, jobOptions(in.shared->currentSettings()), cb.progress);
  if (o.kase == JobOutcome::Case::paused) {
    end.kind = RunEnd::Kind::paused;
    end.message = o.message;
    return end;
  }
  // isClean() is true for a result without reports, which is what a failed plan leaves behind. The
  // emptiness check keeps that case from being announced as verified.
  const bool clean = !result.reports.empty() && result.isClean();
  end.summary = {{std::move(result)},
                 clean ? "Export folder backed up and verified." : "The export backup needs attention.",
                 clean};
  return end;
}

}  // namespace zelto
