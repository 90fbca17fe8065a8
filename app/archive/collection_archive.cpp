// app/archive/collection_archive.cpp: archiving the photos of one collection.
#include "app/archive/collection_archive.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <sys/stat.h>

#include "app/archive/archive_texts.h"
#include "archive/archive_commit.h"
#include "archive/archive_layout.h"
#include "archive/archive_planner.h"
#include "catalog/catalog_store.h"
#include "photo/mount_info.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

// Follows symbolic links, so a linked photo yields the time of the file it points to. A failed
// stat gives no time, which archiveDate skips instead of treating as a very early date.
std::optional<TimePoint> modificationTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  // Seconds and nanoseconds are added first and cast once, so the fraction of a second survives as
  // far as TimePoint's own resolution allows.
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(since));
}

// Anything that can be statted and is not a directory passes. A link whose target is gone fails
// the stat and counts as no file.
bool isFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The error_code overload keeps an unreadable or missing path from throwing; such a path simply
// reads as no directory.
bool isDirectory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Puts each candidate into exactly one list, and the order of the tests decides which. A rejected
// photo whose file is missing lands in unavailableFiles, not in rejected, so the Trash step is not
// handed a file that was already gone. A rejected photo that is also in another collection still
// lands in rejected; trashStep sorts those out later by otherCollections.
void sortCandidate(CollectionArchivePreview& p, const ArchiveCandidate& c) {
  if (c.alreadyArchived) {
    // Tested first, so a photo already on an archive volume is not looked up on disk here.
    p.archivedBefore.push_back(c);
  } else if (c.status != FileStatus::present || !isFile(c.path)) {
    // The catalog's status can be out of date, so a photo marked present must also be found on
    // disk. When the status already says otherwise, the short circuit saves the stat.
    p.unavailableFiles.push_back(c);
  } else if (c.flag == Flag::reject) {
    p.rejected.push_back(c);
  } else if (c.otherCollections < 1) {
    p.main.push_back(c);
  } else {
    p.shared.push_back(c);
  }
}

// Reads the lists that sortCandidate fills, so it must run after all candidates are sorted. The
// result is the earliest modification time found, or none when there are no candidates or none of
// their times can be read. With files from 3 May, 1 May and one unreadable, it returns 1 May.
std::optional<TimePoint> archiveDate(const CollectionArchivePreview& p) {
  std::optional<TimePoint> earliest;
  for (const ArchiveCandidate& c : p.candidates(true)) {
    std::optional<TimePoint> t = modificationTime(c.path);
    if (t && (!earliest || *t < *earliest)) earliest = t;
  }
  return earliest;
}

/// The first existing export folder beside or inside the photos' folders.
std::optional<fs::path> findExportFolder(const CollectionPreviewInput& in, const std::string& exportFolderName) {
  // A set holds each parent folder once, however many photos share it, and walks them in sorted
  // order, so the same input gives the same export folder every time.
  std::set<std::string> folders;
  for (const ArchiveCandidate& c : in.candidates) folders.insert(fs::path(c.path).parent_path().string());
  const std::vector<std::string> names = {exportFolderName, in.collection.name + " - export",
                                          in.collection.name + " export"};
  for (const std::string& folder : folders) {
    for (const std::string& name : names) {
      // The place beside the photo folder is tried before the one inside it. For a photo in
      // /p/Trip and the name "Trip export", /p/Trip export wins over /p/Trip/Trip export. Both
      // places are tried for one name before the next name gets its turn.
      for (const fs::path& place : {fs::path(folder).parent_path() / name, fs::path(folder) / name}) {
        if (isDirectory(place)) return place;
      }
    }
  }
  return std::nullopt;
}

// The empty third field means no remark on the file; trashStep fills that field with a reason for
// the photos it keeps.
std::vector<ArchiveDetailFile> candidateFiles(const std::vector<ArchiveCandidate>& list) {
  std::vector<ArchiveDetailFile> files;
  files.reserve(list.size());
  for (const ArchiveCandidate& c : list) files.push_back({fs::path(c.path).filename().string(), c.size, std::nullopt});
  return files;
}

// Brings paths into one form, with links and ".." resolved, so that paths from the catalog and
// from the plan can be compared as text. weakly_canonical also accepts a path whose last parts do
// not exist. On an error the path comes back as it was given.
std::string resolved(const fs::path& path) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(path, ec);
  return ec ? path.string() : r.string();
}

// Builds the catalog row from the finished report, not from the plan, so its count and bytes cover
// what was really archived. The state starts as a plain copy; moveCollection raises it to moved
// once local files have been removed.
CollectionArchive collectionRow(const CollectionArchivePreview& preview, bool includeExports, const ArchivePlan& plan,
                                const ArchiveReport& report) {
  MountInfo::VolumeIdentity identity = MountInfo::volumeIdentity(preview.destination.string());
  CollectionArchive row;
  row.collectionID = preview.id;
  row.state = ArchiveLocationState::copy;
  row.archivePath = preview.destination.string();
  // The export path is recorded only when exports are wanted and the preview has a destination for
  // them; otherwise the field keeps its default.
  if (includeExports && preview.exportDestination) row.exportPath = preview.exportDestination->string();
  row.volumeRoot = plan.job.volumeRoot.string();
  row.volumeName = identity.volumeName;
  row.volumeUUID = identity.volumeUUID;
  row.volumeSource = identity.volumeSource;
  row.archivedAt = std::chrono::system_clock::now();
  row.manifestHash = report.manifestSHA256;
  row.fileCount = static_cast<std::int64_t>(report.archived.size());
  for (const ArchivedFile& f : report.archived) row.totalBytes += f.size;
  return row;
}

void keepCollection(CatalogStore& store, const CollectionArchive& row, const std::string& note,
                    const ArchiveReport& report, ArchiveItemResult& result) {
  recordKeptCopy([&] { store.saveCollectionArchive(row); }, note, report, result);
}

// moves and paths run in parallel: entry i of one belongs to entry i of the other, and movesBack
// receives both. Add to them together or not at all.
struct CollectionMoves {
  std::vector<PathMove> moves;      // photo rows to point at the archive
  std::vector<std::string> paths;   // each move's archive-relative path
  std::set<std::string> removal;    // every archive path the commit may remove
  std::int64_t bytes = 0;           // of the photos no other collection holds
};

// Works out which catalog rows to repoint and which local files may go. It must run before the
// commit, because it looks for sidecars beside photos that the commit may remove. A photo missing
// from the plan or from the report's archived files gets neither a move nor a removal entry.
CollectionMoves collectionMoves(const CollectionArchivePreview& preview, const std::vector<ArchiveCandidate>& archived,
                                const ArchivePlan& plan, const ArchiveReport& report) {
  std::map<std::string, std::string> sources;
  const fs::path source = resolved(plan.job.source);
  // Maps each resolved local path to its path inside the archive. With the source /p/Trip and an
  // entry IMG_1.CR3, the key is /p/Trip/IMG_1.CR3.
  for (const ArchiveEntry& e : plan.entries) sources[(source / e.sourcePath).string()] = e.path;
  std::set<std::string> done;
  for (const ArchivedFile& f : report.archived) done.insert(f.path);
  // Gives an archive path only when the file was planned and the report lists it as archived.
  // Being in the plan alone is not enough, since this answer decides what may be removed locally.
  auto archivePathOf = [&](const fs::path& file) -> std::optional<std::string> {
    auto it = sources.find(resolved(file));
    if (it == sources.end() || !done.contains(it->second)) return std::nullopt;
    return it->second;
  };
  CollectionMoves out;
  for (const ArchiveCandidate& c : archived) {
    // Another collection still needs the local file of a shared photo, so it is neither repointed
    // nor put up for removal.
    if (c.otherCollections != 0) continue;
    out.bytes += c.size;
    std::optional<std::string> rel = archivePathOf(c.path);
    if (!rel) continue;
    out.moves.push_back({c.path, (preview.destination / *rel).string()});
    out.paths.push_back(*rel);
    out.removal.insert(*rel);
    // Sidecars join the removal set but not the moves: they may leave with their photo, yet they
    // are not repointed as photo rows.
    for (const fs::path& sidecar : ArchivePlanner::xmpSidecars(resolved(c.path))) {
      if (std::optional<std::string> s = archivePathOf(sidecar)) out.removal.insert(*s);
    }
  }
  return out;
}

// Points the catalog at the archive, removes the verified local files, then points back the photos
// whose files stayed. The row comes by value because its state changes here.
// finishCollectionArchive calls this only after a size and hash verification.
void moveCollection(const CollectionArchivePreview& preview, const std::vector<ArchiveCandidate>& archived,
                    CollectionArchive row, const ArchivePlan& plan, const ArchiveReport& report, CatalogStore& store,
                    const ArchiveIO& io, ArchiveItemResult& result) {
  CollectionMoves m = collectionMoves(preview, archived, plan, report);
  std::int64_t pointed = 0;
  try {
    // Done before any local file is removed. If the catalog refuses, the return below leaves every
    // local file in place; the other order could leave rows pointing at files that are already
    // gone.
    pointed = store.repointFiles(m.moves);
  } catch (const std::exception& e) {
    result.notes.push_back(catalogNote(e.what()));
    return;
  }
  // m.removal limits what the commit may delete, which is what keeps the shared photos on this Mac
  // although they are in the same plan and report.
  CommitReport commit = ArchiveCommit::commit(plan, report, io, false, m.removal);
  std::set<std::string> keptPaths;
  for (const ArchiveIssue& k : commit.kept) keptPaths.insert(k.path);
  try {
    // Photos whose local files the commit kept are pointed back, and the count shrinks with them.
    // If 10 rows were pointed at the archive and 2 go back, 8 remain. The lower bound of 0 keeps
    // the notes and the location row from showing a negative number.
    pointed = std::max<std::int64_t>(0, pointed - store.repointFiles(movesBack(m.moves, m.paths, commit)));
    // Without a single removed file nothing has moved, so no location is recorded and the row is
    // saved still marked as a copy.
    if (commit.removed > 0) {
      ArchiveLocation l;
      l.folderPath = normalizedArchivePath(preview.destination.string());
      l.originalPath = resolved(plan.job.source);
      l.archivePath = l.folderPath;
      l.volumeRoot = row.volumeRoot;
      l.volumeName = row.volumeName;
      l.volumeUUID = row.volumeUUID;
      l.volumeSource = row.volumeSource;
      l.archivedAt = row.archivedAt;
      l.manifestHash = row.manifestHash;
      l.fileCount = pointed;
      l.totalBytes = m.bytes;
      store.recordArchiveMove(l, false);
      // Set after recordArchiveMove has returned. If that call throws, the row is not saved at
      // all, so a moved state is not stored without its location.
      row.state = ArchiveLocationState::moved;
    }
    store.saveCollectionArchive(row);
  } catch (const std::exception& e) {
    result.notes.push_back("The archive is verified but the catalog could not be updated: " + std::string(e.what()));
    return;
  }
  result.freedBytes = commit.removedBytes;
  std::vector<ArchivedFile> removed, stayed;
  for (const ArchivedFile& f : report.archived) {
    // A file counts as gone when the commit was not refused, the file was up for removal and it is
    // not among the kept ones. A removable file that was kept appears in neither group here. With
    // files A, B and C, removal {A, B} and B kept, A is listed as moved and C as copied.
    const bool gone = !commit.refusal && m.removal.contains(f.path) && !keptPaths.contains(f.path);
    if (gone) removed.push_back(f);
    if (!m.removal.contains(f.path)) stayed.push_back(f);
  }
  addGroup(result, ArchiveDetailGroup::Kind::moved, localWording("Moved to the NAS and removed from this Mac"),
           std::nullopt, detailFiles(removed));
  addGroup(result, ArchiveDetailGroup::Kind::copied, localWording("Copied to the NAS, still on this Mac"),
           localWording("These photos are also in another collection, so their local copies were kept."),
           detailFiles(stayed));
  result.notes.push_back("Moved " + std::to_string(pointed) + " photo" + pluralS(pointed) +
                         " to the archive; removed " + std::to_string(commit.removed) + " local file" +
                         pluralS(commit.removed) + ".");
  const auto shared = std::count_if(archived.begin(), archived.end(),
                                    [](const ArchiveCandidate& c) { return c.otherCollections > 0; });
  if (shared > 0) {
    result.notes.push_back(std::to_string(shared) + (shared == 1 ? " photo is" : " photos are") +
                           localWording(" also in another collection: copied to the NAS and kept on this Mac."));
  }
  addCommitOutcome(commit, result);
}

/// The Trash step: trashes the rejected photos no other collection holds
/// and removes them from the catalog.
void trashStep(const CollectionRunInput& in, const RunCallbacks& cb, ArchiveItemResult& result) {
  cb.status("Moving rejected photos to the Trash");
  const std::vector<ArchiveCandidate>& rejected = in.preview.rejected;
  std::vector<ArchiveCandidate> toTrash;
  // Being rejected in this collection does not settle the matter for another one, so photos that
  // other collections hold are left out of the Trash step.
  std::copy_if(rejected.begin(), rejected.end(), std::back_inserter(toTrash),
               [](const ArchiveCandidate& c) { return c.otherCollections == 0; });
  // The files go to the Trash first, and only the ids that made it are deleted from the catalog. A
  // photo that could not be trashed therefore stays in the library.
  std::vector<std::int64_t> moved = trashRejectedPhotos(toTrash, in.trash);
  std::optional<std::string> catalogError;
  if (!moved.empty()) {
    try {
      // Uses the store without a check; runCollectionArchive tests it before calling this step.
      in.store->deleteFiles(moved);
    } catch (const std::exception& e) {
      // The error is held back, not returned on, because the photos are already in the Trash and
      // the groups and counts below must still be reported.
      catalogError = e.what();
    }
  }
  const std::set<std::int64_t> ids(moved.begin(), moved.end());
  std::vector<ArchiveCandidate> trashed;
  std::vector<ArchiveDetailFile> kept;
  for (const ArchiveCandidate& c : toTrash) {
    if (ids.contains(c.fileID)) trashed.push_back(c);
  }
  // Walks all rejected photos, not just those meant for the Trash, so that each one left behind is
  // shown with its reason.
  for (const ArchiveCandidate& c : rejected) {
    if (ids.contains(c.fileID)) continue;
    kept.push_back({fs::path(c.path).filename().string(), c.size,
                    c.otherCollections > 0 ? "also in another collection" : "could not be moved to the Trash"});
  }
  addGroup(result, ArchiveDetailGroup::Kind::trashed, "Rejected: moved to the Trash",
           "Removed from the library. They can be put back from the Trash.", candidateFiles(trashed));
  addGroup(result, ArchiveDetailGroup::Kind::kept, "Rejected, but kept", std::nullopt, std::move(kept));
  const auto count = static_cast<std::int64_t>(moved.size());
  result.notes.push_back("Moved " + std::to_string(count) + " rejected photo" + pluralS(count) +
                         " to the Trash and removed " + (count == 1 ? "it" : "them") + " from the library.");
  if (catalogError) {
    result.notes.push_back("The rejected photos are in the Trash, but the library still lists them: " + *catalogError);
  }
  // With 10 rejected photos of which 3 are in other collections, 7 are meant for the Trash. If 5
  // of them get there, left is 2 here and other is 3 below.
  const auto left = static_cast<std::int64_t>(toTrash.size()) - count;
  if (left > 0) {
    result.notes.push_back(std::to_string(left) +
                           " rejected photo(s) could not be moved to the Trash and were left alone.");
  }
  const auto other = static_cast<std::int64_t>(rejected.size() - toTrash.size());
  if (other > 0) {
    result.notes.push_back(std::to_string(other) + " rejected photo" + (other == 1 ? " is" : "s are") +
                           " also in another collection and " + (other == 1 ? "was" : "were") + " kept.");
  }
}

}  // namespace

// Gathers what a run would do without copying or changing anything. The order matters: the sorted
// lists give the date, the date goes into the destination, and the export destination is derived
// from that destination.
CollectionPreviewResult previewCollection(const CollectionPreviewInput& in, const ArchiveIO& io) {
  CollectionFolderNames names = ArchiveLayout::collectionFolderNames(in.collection.name, "import", "export");
  CollectionPreviewResult out;
  CollectionArchivePreview& p = out.collection;
  p.id = in.collection.id;
  p.name = in.collection.name;
  p.kind = in.collection.kind;
  p.importFolderName = names.importFolderName;
  p.exportFolderName = names.exportFolderName;
  p.event = names.event;
  p.existing = in.existing;
  for (const ArchiveCandidate& c : in.candidates) sortCandidate(p, c);
  const std::optional<TimePoint> date = archiveDate(p);
  // The photos may come from several folders, so the layout is given a path made from the folder
  // name alone. An import folder name of "Trip" becomes /Trip.
  const fs::path stand = fs::path("/") / p.importFolderName;
  p.destination = ArchiveLayout::eventDestination(in.root, in.settings.layoutTemplate, stand, p.event, date);
  if (std::optional<fs::path> folder = findExportFolder(in, p.exportFolderName)) {
    std::pair<std::int64_t, std::int64_t> counts = countExportFolder(folder);
    // A folder with nothing to archive, or one that could not be planned, counts 0 and is treated
    // as if there were no export folder.
    if (counts.first > 0) {
      p.exportSource = folder;
      p.exportCount = counts.first;
      p.exportBytes = counts.second;
      p.exportDestination = ArchiveLayout::exportDestination(in.root, in.settings.exportLayoutTemplate,
                                                             p.exportFolderName, p.destination, p.importFolderName,
                                                             p.event, date);
    }
  }
  // The free space of a volume that is not there, or does not answer, is
  // not asked: that would wait as long as the volume does.
  out.preview.volumeConnected = io.isVolumeConnected(in.volumeRoot);
  if (out.preview.volumeConnected) out.preview.freeSpace = io.freeSpace(in.root);
  return out;
}

// Lets the planner do the counting, so the numbers follow the same rules as a real exports job.
// The plan is dropped afterwards and nothing is copied; the folder stands in as its own
// destination because only the counts are read. A planning failure gives {0, 0}, the same as no
// folder.
std::pair<std::int64_t, std::int64_t> countExportFolder(const std::optional<fs::path>& folder) {
  if (!folder) return {0, 0};
  try {
    ArchivePlan plan =
        ArchivePlanner::plan(ArchiveJob(*folder, *folder, std::nullopt, ArchiveJob::Kind::exports, std::nullopt));
    return {plan.fileCount(), plan.totalBytes()};
  } catch (const std::exception&) {
    return {0, 0};
  }
}

// Returns a changed copy of the preview for another export folder, or for none. The counts are
// taken as given, so the caller must pass the ones that belong to this folder.
CollectionArchivePreview withExportFolder(CollectionArchivePreview p, const std::optional<fs::path>& folder,
                                          std::pair<std::int64_t, std::int64_t> counts, const fs::path& root,
                                          const ArchiveSettings& settings) {
  p.exportSource = folder;
  p.exportCount = counts.first;
  p.exportBytes = counts.second;
  // Cleared first, so that choosing no folder does not leave the previous destination behind. The
  // exports step in runCollectionArchive needs both source and destination.
  p.exportDestination.reset();
  if (folder) {
    p.exportDestination = ArchiveLayout::exportDestination(root, settings.exportLayoutTemplate, p.exportFolderName,
                                                           p.destination, p.importFolderName, p.event, std::nullopt);
  }
  return p;
}

// Returns the ids of the photos that really reached the Trash. Without a trash function the result
// is empty, which trashStep reports as photos that could not be moved.
std::vector<std::int64_t> trashRejectedPhotos(const std::vector<ArchiveCandidate>& candidates, const TrashFile& trash) {
  std::vector<std::int64_t> moved;
  for (const ArchiveCandidate& c : candidates) {
    const fs::path file(c.path);
    // The sidecars are looked for while the photo is still beside them.
    std::vector<fs::path> sidecars = ArchivePlanner::xmpSidecars(file);
    if (!trash || !trash(file)) continue;
    // The sidecars follow only after the photo itself has gone. Their results are not looked at:
    // the photo alone decides whether the id is returned.
    for (const fs::path& s : sidecars) trash(s);
    moved.push_back(c.fileID);
  }
  return moved;
}

// Decides whether local files may be removed at all. That takes both the wish to move and a
// verification by size and hash; in the other cases the row is saved as a copy with a note saying
// why the files remain. The caller passes only clean reports.
void finishCollectionArchive(const CollectionArchivePreview& preview, const std::vector<ArchiveCandidate>& archived,
                             bool move, bool includeExports, const ArchivePlan& plan, const ArchiveReport& report,
                             CatalogStore& store, const ArchiveIO& io, ArchiveItemResult& result) {
  CollectionArchive row = collectionRow(preview, includeExports, plan, report);
  if (!move) {
    keepCollection(store, row, "Copy verified. The photos are still on this Mac.", report, result);
  } else if (report.verification != ArchiveVerification::sizeAndHash) {
    keepCollection(store, row, "Local files were kept: they are only removed after SHA-256 verification.", report,
                   result);
  } else {
    moveCollection(preview, archived, row, plan, report, store, io, result);
  }
}

// Runs the originals, then the exports, then the Trash step, and turns the outcome into one
// RunEnd. pauseText and stopText carry an early end forward: once either is set, the later file
// steps are skipped, while the skipped photos are still grouped. At most one of them is set in a
// run.
RunEnd runCollectionArchive(const CollectionRunInput& in, const RunCallbacks& cb) {
  RunEnd end;
  const CollectionArchivePreview& p = in.preview;
  const fs::path volume = in.volumeRoot;
  ArchiveItemResult result = ArchiveItemResult::starting(p.name, p.destination);
  // Rejected photos are copied only when the choice is to archive them. For leave and remove they
  // stay out of the plan and are dealt with further down.
  const std::vector<ArchiveCandidate> files = p.candidates(in.rejectedChoice == ArchiveRejectedChoice::archive);
  std::optional<std::string> pauseText, stopText;
  // A callable, not a value, so each job takes the settings as they are when it starts, including
  // a change made while the originals were being copied.
  auto options = [&] { return jobOptions(in.shared->currentSettings()); };
  auto take = [&](const JobOutcome& o) {
    (o.kase == JobOutcome::Case::paused ? pauseText : stopText) = o.message;
  };
  cb.status("Archiving " + p.name);
  if (files.empty()) {
    result.notes.push_back("There was nothing to copy: every photo is already archived, unavailable or left out.");
  } else {
    std::vector<fs::path> urls;
    for (const ArchiveCandidate& c : files) urls.emplace_back(c.path);
    ArchivePlan plan = ArchivePlanner::planFiles(urls, p.destination, volume, ArchiveJob::Kind::event, p.event, true);
    ArchiveReport report = in.engine->run(plan, options(), *in.control, cb.progress);
    result.reports.push_back({"Originals", report});
    using S = ArchiveState::Case;
    if (report.state.kase == S::pausedVolumeLost) {
      pauseText = report.state.message;
    } else if (report.state.kase == S::stoppedDestinationFull || report.state.kase == S::refused) {
      result.notes.push_back("Originals: " + report.state.message);
      stopText = report.state.message;
    } else if (report.state.kase == S::cancelled) {
      stopText = "Cancelled.";
    } else if (report.isClean()) {
      // Without a store the copy still counts as done, but nothing is recorded and no local file
      // is removed.
      if (in.store) {
        finishCollectionArchive(p, files, in.localChoice == ArchiveLocalChoice::move, in.shared->includeExports.load(),
                                plan, report, *in.store, in.engine->io(), result);
      }
    } else {
      noteIncompleteCopy(report, result);
    }
  }
  // Also reached when there were no originals to copy, so a collection whose photos are all
  // archived can still have its exports archived.
  if (!pauseText && !stopText && in.shared->includeExports.load() && p.exportSource && p.exportDestination) {
    cb.status("Archiving exports of " + p.name);
    JobOutcome o = runJob(*in.engine,
                          ArchiveJob(*p.exportSource, *p.exportDestination, volume, ArchiveJob::Kind::exports, p.event),
                          "Exports", result, *in.control, options(), cb.progress);
    if (o.kase == JobOutcome::Case::proceed) {
      // Set only when the job went through, so a paused or stopped exports job does not show a
      // destination in the result.
      result.exportDestination = p.exportDestination;
      addGroup(result, ArchiveDetailGroup::Kind::exports, "Exports copied to the NAS",
               localWording("They also stay on this Mac."), detailFiles(o.report.archived));
    } else {
      take(o);
    }
  }
  if (in.rejectedChoice == ArchiveRejectedChoice::leave) {
    addGroup(result, ArchiveDetailGroup::Kind::left, localWording("Rejected: left on this Mac, not archived"),
             std::nullopt, candidateFiles(p.rejected));
  }
  addGroup(result, ArchiveDetailGroup::Kind::skipped, "Skipped: already on an archive volume", std::nullopt,
           candidateFiles(p.archivedBefore));
  addGroup(result, ArchiveDetailGroup::Kind::skipped, "Skipped: missing or offline",
           "Their originals could not be read. Reconnect or relink them and archive the collection again.",
           candidateFiles(p.unavailableFiles));
  // Nothing is trashed after a pause, a stop or a cancel. The cancel is asked for separately
  // because it can arrive after the last copy has ended, when neither text is set.
  if (!pauseText && !stopText && !in.control->cancelled() && in.store &&
      in.rejectedChoice == ArchiveRejectedChoice::remove && !p.rejected.empty()) {
    trashStep(in, cb, result);
  }
  // A paused end carries just its message; the result gathered so far is not put into the summary,
  // unlike for a stopped run.
  if (pauseText) {
    end.kind = RunEnd::Kind::paused;
    end.message = *pauseText;
    return end;
  }
  if (stopText) {
    end.kind = RunEnd::Kind::stopped;
    end.message = *stopText;
    end.summary = {{std::move(result)}, *stopText, false};
    return end;
  }
  const bool cancelled = in.control->cancelled();
  // Read before the result is moved into the summary, since a moved-from result must not be asked.
  // The final flag is true only for a clean result without a cancel.
  const bool clean = result.isClean();
  std::string headline = cancelled ? "Cancelled. What was copied is verified; run it again to finish."
                         : clean   ? "Archived and verified."
                                   : "Finished with items that need attention.";
  end.summary = {{std::move(result)}, std::move(headline), clean && !cancelled};
  return end;
}

}  // namespace zelto
