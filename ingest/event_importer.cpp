/*
 * Imports a card's photos into event folders, one job after another, and reports progress through
 * an event stream. Each job checks its folders, plans, copies, writes the event file, makes the
 * backup from the copies in the event folder, and erases from the card last, because the erase
 * depends on how all earlier steps ended. One SessionBox carries a cancel to whichever copy
 * session is running and is asked again between the steps. Problems of a copy or backup are mostly
 * recorded in the job's result, so that the next job still runs.
 */
#include "ingest/event_importer.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>

#include "ingest/card_eraser.h"
#include "ingest/copy_check.h"
#include "ingest/ingest_runner.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kChunk = 1 << 20;

template <typename F>
int sumOf(const std::vector<EventJobResult>& jobs, F field) {
  int n = 0;
  for (const auto& j : jobs) n += field(j);
  return n;
}

// The pointer leads into the plan's own items, so it holds only while the plan lives and its items
// are not moved.
const IngestItem* findItem(const IngestPlan& plan, std::int64_t id) {
  auto it = std::find_if(plan.items.begin(), plan.items.end(), [&](const IngestItem& i) { return i.id == id; });
  return it == plan.items.end() ? nullptr : &*it;
}

// lstat makes a symbolic link fail this test even when it points to a regular file; fileExists
// further down follows links.
bool isRegularFile(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool contains(const std::vector<std::int64_t>& ids, std::int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// A card root is the mount point of its own volume; a backup there is no
// second copy. A plain source folder has no volume of its own to compare.
bool onCardVolume(const fs::path& card, const fs::path& folder) {
  struct stat root {}, parent {}, target {};
  if (::stat(card.c_str(), &root) != 0 || ::stat((card / "..").c_str(), &parent) != 0) return false;
  // A folder on its parent's device with another inode is an ordinary folder, not a mount point.
  // The inode is compared because the file system root is its own parent: it shares the device yet
  // still counts as a volume root.
  if (root.st_dev == parent.st_dev && root.st_ino != parent.st_ino) return false;
  // The backup folder may not have been created yet, so the device is taken from an ancestor of it
  // that exists.
  return ::stat(existingAncestor(folder).c_str(), &target) == 0 && target.st_dev == root.st_dev;
}

// The work of one import, holding its own copies of all inputs because it runs after start has
// returned. The box and the event stream are shared with the session object, which cancels and
// listens through them.
class ImportRun {
 public:
  ImportRun(const EventImporter& importer, fs::path source, std::vector<IngestItem> items, EventInfo::SourceCard card,
            std::vector<EventImportJob> jobs, EventImporter::OnLanded onLanded, std::shared_ptr<SessionBox> box,
            std::shared_ptr<EventStream<EventImportEvent>> events)
      : importer_(importer),
        source_(std::move(source)),
        items_(std::move(items)),
        card_(std::move(card)),
        jobs_(std::move(jobs)),
        onLanded_(std::move(onLanded)),
        box_(std::move(box)),
        events_(std::move(events)) {}

  EventImportResult operator()() {
    EventImportResult result;
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
      const int index = static_cast<int>(i);
      EventJobResult r;
      // A job not begun before the cancel still gets a result, so result.jobs keeps one entry for
      // each job, in the order of the job indexes.
      if (box_->isCancelled()) {
        r.folder = jobs_[i].destination;
        r.wasCancelled = true;
      } else {
        r = runJob(index, jobs_[i]);
      }
      result.jobs.push_back(r);
      EventImportEvent e{EventImportEvent::Kind::jobFinished, index};
      e.result = std::move(r);
      events_->push(std::move(e));
    }
    // The box is read before the stream is closed, because start registers a close hook that
    // cancels the box.
    result.wasCancelled = box_->isCancelled();
    EventImportEvent e{EventImportEvent::Kind::finished};
    e.final = result;
    events_->push(std::move(e));
    events_->close();
    return result;
  }

 private:
  void send(EventImportEvent e) { events_->push(std::move(e)); }
  void landed(int index, const std::vector<fs::path>& files) {
    if (onLanded_ && !files.empty()) onLanded_(index, files);
  }
  // The backup keeps the event folder's name: destination /E/Trip with backup root /B gives
  // /B/Trip. backupRoot is dereferenced unchecked, so callers test it first.
  fs::path backupFolder(const EventImportJob& job) const { return *importer_.settings.backupRoot / job.destination.filename(); }
  void checkFolders(const EventImportJob& job) const;
  std::optional<IngestSummary> copy(int index, const IngestPlan& plan, EventJobResult& r, CopyCheck& check);
  void keepUndecodable(int jobIndex, const IngestPlan& plan, IngestSummary& summary, EventJobResult& r, CopyCheck& check);
  EventJobResult runJob(int index, const EventImportJob& job);
  std::vector<IngestItem> itemsOf(const std::set<std::int64_t>& ids) const {
    std::vector<IngestItem> out;
    std::copy_if(items_.begin(), items_.end(), std::back_inserter(out), [&](const IngestItem& i) { return ids.count(i.id) > 0; });
    return out;
  }

  EventImporter importer_;  // a copy: the caller's may go before the import ends
  fs::path source_;
  std::vector<IngestItem> items_;
  EventInfo::SourceCard card_;
  std::vector<EventImportJob> jobs_;
  EventImporter::OnLanded onLanded_;
  std::shared_ptr<SessionBox> box_;
  std::shared_ptr<EventStream<EventImportEvent>> events_;
};

// Runs before the plan is made, so a job with overlapping folders ends before anything is written.
// Card, event folder and backup folder are compared in all three pairs.
void ImportRun::checkFolders(const EventImportJob& job) const {
  IngestPlanner::checkSeparate(source_, job.destination, "the event folder and the card are the same folder or lie inside one another");
  if (!importer_.settings.backupRoot) return;
  const fs::path backup = backupFolder(job);
  IngestPlanner::checkSeparate(source_, backup, "the backup folder and the card are the same folder or lie inside one another");
  IngestPlanner::checkSeparate(job.destination, backup,
                               "the backup folder and the event folder are the same folder or lie inside one another");
  // This compares devices rather than paths, so it also catches a backup folder that reaches the
  // card by another route.
  if (onCardVolume(source_, backup)) {
    throw IngestError(IngestError::Kind::sourceDestinationOverlap, "the backup folder is on the card itself, so it is no second copy");
  }
}

// Copies whose RAW data do not decode are named in the result and left out
// of what the copy counts as copied, so that the erase keeps them. Each was
// checked as it landed; one the check never saw is asked for now (a
// cancelled import checks no more, and erases nothing).
void ImportRun::keepUndecodable(int jobIndex, const IngestPlan& plan, IngestSummary& summary, EventJobResult& r,
                                CopyCheck& check) {
  if (!importer_.settings.damageOf) return;
  // add ignores an id it was asked for before, so copies queued as they landed are not decoded
  // twice.
  for (std::int64_t id : summary.copied) {
    if (const IngestItem* item = findItem(plan, id)) check.add(id, item->primary.destination);
  }
  send({EventImportEvent::Kind::checkingStarted, jobIndex});
  const auto answers = check.results();
  // The predicate also records each damaged copy in the result. r.copied was set in copy and is
  // not lowered: of 10 copies with one damaged, r.copied stays 10 while summary.copied drops to 9,
  // and the erase works from those 9.
  std::erase_if(summary.copied, [&](std::int64_t id) {
    const IngestItem* item = findItem(plan, id);
    const auto answer = answers.find(id);
    if (!item || answer == answers.end() || !answer->second) return false;
    r.undecodable.push_back(item->primary.source.filename().string() + ": " + *answer->second);
    r.damagedCopies[item->primary.destination] = *answer->second;
    return true;
  });
}

// Returns nothing only when the runner refuses to start, with the reason in r.error. Files that
// fail later are counted in the summary instead.
std::optional<IngestSummary> ImportRun::copy(int index, const IngestPlan& plan, EventJobResult& r, CopyCheck& check) {
  const auto& s = importer_.settings;
  IngestConfiguration config(s.concurrency, s.verify, kChunk, s.metadata, s.freeSpace,
                             [this, index, &check](const IngestFinishedFile& f) {
                               // Only files written by this import are checked for damage, while
                               // onLanded also hears of those that were already there. The
                               // callback holds check by reference, so check must outlive the
                               // session.
                               if (!f.alreadyPresent) check.add(f.itemID, f.url);
                               landed(index, {f.url});
                             });
  std::shared_ptr<IngestSession> session;
  try {
    session = IngestRunner(config).start(plan);
  } catch (const std::exception& e) {
    r.error = e.what();
    return std::nullopt;
  }
  // Attached for as long as the session runs, so that a cancel of the box can reach it.
  box_->attach(session);
  // Reads until the stream ends; the summary is taken only after that.
  while (auto e = session->events().next()) {
    if (e->kind == IngestEvent::Kind::fileState && e->state.kind == IngestFileState::Kind::failed) {
      const IngestItem* item = findItem(plan, e->itemID);
      EventImportEvent out{EventImportEvent::Kind::fileFailed, index};
      out.name = item ? item->primary.source.filename().string() : "file";
      out.reason = e->state.failure.description();
      send(std::move(out));
    } else if (e->kind == IngestEvent::Kind::progress) {
      EventImportEvent out{EventImportEvent::Kind::progress, index};
      out.progress = e->progress;
      send(std::move(out));
    }
  }
  IngestSummary summary = session->summary();
  box_->detach();
  r.copied = static_cast<int>(summary.copied.size());
  // Added rather than assigned, because runJob has already counted the photos the planner skipped:
  // 3 skipped there and 2 met while copying make 5.
  r.alreadyPresent += static_cast<int>(summary.alreadyPresent.size());
  r.failed = static_cast<int>(summary.failed.size());
  r.restored = summary.companionsRestored;
  r.bytesCopied = summary.bytesCopied;
  r.verified = summary.verified;
  r.wasCancelled = summary.wasCancelled;
  for (const auto* ids : {&summary.copied, &summary.alreadyPresent}) {
    for (std::int64_t id : *ids) {
      if (const IngestItem* item = findItem(plan, id)) r.landed.push_back(item->primary.destination);
    }
  }
  return summary;
}

EventJobResult ImportRun::runJob(int index, const EventImportJob& job) {
  const auto& s = importer_.settings;
  EventJobResult r;
  r.folder = job.destination;
  send({EventImportEvent::Kind::started, index});
  try {
    checkFolders(job);
  } catch (const IngestError& e) {
    r.error = e.what();
    return r;
  }

  const IngestPlan plan = importer_.planner.planItems(itemsOf(job.itemIDs), source_, job.destination, s.options, job.itemIDs);

  // Photos the planner found in the event folder take no part in the copy session, so they are
  // counted and reported here, under the path of the file that is there and not under the planned
  // destination.
  std::vector<fs::path> present;
  for (const auto& item : plan.items) {
    if (job.itemIDs.count(item.id) && item.skipReason &&
        item.skipReason->kind == IngestSkipReason::Kind::duplicateInDestination) {
      present.push_back(item.skipReason->url);
    }
  }
  r.alreadyPresent = static_cast<int>(present.size());
  r.landed = present;
  landed(index, present);

  std::optional<IngestSummary> summary;
  // An empty summary has two meanings: nothing was selected for copying, or the runner refused.
  // Only the second stops the event file and the backup.
  bool refused = false;
  CopyCheck check(s.damageOf, box_);
  if (!plan.selectedItems().empty()) {
    summary = copy(index, plan, r, check);
    refused = !summary;
  }
  // After a copy, r.alreadyPresent includes the planner's duplicates as well; without one, present
  // is all there is.
  const bool anyLanded = summary ? r.copied + r.alreadyPresent > 0 : !present.empty();
  if (s.writeEventFiles && !refused && anyLanded) EventImporter::writeEventFile(job, card_, r.copied, r.bytesCopied);

  bool backupFailed = false;
  const std::vector<IngestItem> catalogued = itemsOf(job.cataloguedIDs);
  // Catalogued photos are reason enough for a backup even when nothing landed, but a cancelled
  // copy gets none.
  if (s.backupRoot && !refused && (anyLanded || !catalogued.empty()) && !(summary && summary->wasCancelled)) {
    send({EventImportEvent::Kind::backupStarted, index});
    // Catches the error of one backup step so that the other can still run. Two messages are
    // joined by a space, and either one is enough to prevent the erase.
    auto attempt = [&](const std::function<void()>& copy) {
      try {
        copy();
      } catch (const std::exception& e) {
        r.backupError = r.backupError ? *r.backupError + " " + e.what() : std::string(e.what());
        backupFailed = true;
      }
    };
    if (anyLanded) attempt([&] { importer_.copyToBackup(plan, job.itemIDs, summary, backupFolder(job), *box_); });
    // Photos an earlier, interrupted import catalogued were never backed up by it.
    if (!catalogued.empty() && !box_->isCancelled()) {
      attempt([&] { r.backedUpFromCatalog = importer_.copyCataloguedToBackup(catalogued, *s.backupRoot, *box_); });
    }
  }

  // This has to come after the backup, which takes only photos listed in the summary. Damaged
  // copies are therefore backed up too, and leave the list just before the erase reads it.
  if (summary) keepUndecodable(index, plan, *summary, r, check);
  // The first reason that applies is the one reported. Without a summary no copy was made in this
  // run, so nothing is erased and no reason is given.
  if (s.eraseAfterVerified && summary) {
    if (!s.verify) {
      r.eraseSkippedReason = "verification was off";
    } else if (summary->wasCancelled || box_->isCancelled()) {
      r.eraseSkippedReason = "the import was cancelled";
    } else if (backupFailed) {
      r.eraseSkippedReason = "the backup copy failed";
    } else {
      CardEraser::Outcome outcome = CardEraser::erase(plan, *summary, source_);
      r.erased = outcome.erasedPhotos;
      if (!outcome.problems.empty()) {
        std::string joined;
        for (const auto& p : outcome.problems) joined += (joined.empty() ? "" : "; ") + p;
        // Photos may have been erased even so; r.erased and this text can both be set when only
        // some of them caused problems.
        r.eraseSkippedReason = joined;
      }
    }
  }
  return r;
}

IngestFile backupFile(const IngestFile& f, const fs::path& folder) {
  IngestFile out = f;
  out.source = f.destination;
  out.destination = folder / f.destination.filename();
  out.relativePath = f.destination.filename().string();
  out.alreadyThere = false;
  return out;
}

// Names and folders were settled by the first copy, so the templates add nothing. Companions are
// listed in the backup items by the callers, and a name already taken in the backup is skipped.
IngestOptions backupOptions() {
  IngestOptions options;
  options.folderTemplate = FolderTemplate::empty();
  options.filenameTemplate = FilenameTemplate::originalName();
  options.collisionPolicy = CollisionPolicy::skip;
  options.includeCompanions = false;
  options.detectDuplicates = false;
  return options;
}

/// `item`'s files as they lie beside its catalogued copy `copy`, to be
/// backed up into `folder`: the copy itself and each companion found beside it.
IngestItem cataloguedBackupItem(IngestItem item, const fs::path& copy, const fs::path& folder) {
  item.primary.destination = copy;
  // Companions carry the copy's stem and their own extension: for a copy /E/Trip/A.CR3, IMG_1.xmp
  // is looked for as /E/Trip/A.xmp. Until backupFile turns it into the source, destination means
  // the place where the file lies now.
  for (auto& c : item.companions) c.destination = copy.parent_path() / (copy.stem().string() + c.source.extension().string());
  std::erase_if(item.companions, [](const IngestFile& c) { return !isRegularFile(c.destination); });
  // What is backed up is the file as it is now (a sidecar may have been edited since).
  auto taken = [&](IngestFile f) {
    struct stat st {};
    if (::stat(f.destination.c_str(), &st) == 0) {
      f.size = st.st_size;
      f.modified = TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                             std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    }
    return backupFile(f, folder);
  };
  item.primary = taken(item.primary);
  for (auto& c : item.companions) c = taken(c);
  // The skip applied to the event folder; the backup has to take the photo all the same.
  item.skipReason.reset();
  item.isSelected = true;
  return item;
}

bool fileExists(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

int EventImportResult::totalCopied() const { return sumOf(jobs, [](const EventJobResult& j) { return j.copied; }); }
int EventImportResult::totalAlreadyPresent() const {
  return sumOf(jobs, [](const EventJobResult& j) { return j.alreadyPresent; });
}
int EventImportResult::totalFailed() const { return sumOf(jobs, [](const EventJobResult& j) { return j.failed; }); }
int EventImportResult::totalErased() const { return sumOf(jobs, [](const EventJobResult& j) { return j.erased; }); }
int EventImportResult::totalRefused() const { return sumOf(jobs, [](const EventJobResult& j) { return j.error ? 1 : 0; }); }
int EventImportResult::totalRestored() const { return sumOf(jobs, [](const EventJobResult& j) { return j.restored; }); }

// A skipped erase and damaged copies do not count against success here; only a cancel, a refused
// job, a failed file or a backup error does.
bool EventImportResult::allSucceeded() const {
  return !wasCancelled && std::none_of(jobs.begin(), jobs.end(), [](const EventJobResult& j) {
    return j.error || j.failed != 0 || j.backupError;
  });
}

BackupError BackupError::failed(int files) {
  return BackupError(Kind::failed, files,
                     std::to_string(files) + (files == 1 ? " file" : " files") + " could not be copied to the backup location.");
}

EventImportSession::~EventImportSession() {
  // Closing comes first because its hook cancels the box; joining first would wait for the whole
  // import to run to its end.
  if (events_) events_->close();
  run_.join();
}

std::shared_ptr<EventImportSession> EventImporter::start(const fs::path& source, std::vector<IngestItem> items,
                                                         EventInfo::SourceCard card, std::vector<EventImportJob> jobs,
                                                         OnLanded onLanded) const {
  std::shared_ptr<EventImportSession> session(new EventImportSession());
  auto box = std::make_shared<SessionBox>();
  auto events = std::make_shared<EventStream<EventImportEvent>>();
  // The hook is in place before the run starts, so a stream closed early still cancels the import.
  events->setOnClose([box] { box->cancel(); });
  session->box_ = box;
  session->events_ = events;
  session->run_.start(
      ImportRun(*this, source, std::move(items), std::move(card), std::move(jobs), std::move(onLanded), box, events));
  return session;
}

BackupError BackupError::withoutCopy(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) list += (i == 0 ? "" : ", ") + names[i];
  // For one name the text reads "1 photo already in the catalog has no second copy: its catalogued
  // copy could not be found (IMG_1.CR3)."
  const bool one = names.size() == 1;
  return BackupError(Kind::failed, static_cast<int>(names.size()),
                     std::to_string(names.size()) + (one ? " photo already in the catalog has" : " photos already in the catalog have") +
                         " no second copy: " + (one ? "its catalogued copy" : "their catalogued copies") +
                         " could not be found (" + list + ").");
}

int EventImporter::copyCataloguedToBackup(const std::vector<IngestItem>& items, const fs::path& backupRoot,
                                          SessionBox& box) const {
  std::vector<std::string> hashes;
  for (const auto& item : items) {
    if (item.contentHash) hashes.push_back(*item.contentHash);
  }
  std::map<std::string, fs::path> copies;
  if (planner.duplicateChecker && !hashes.empty()) {
    try {
      copies = planner.duplicateChecker->cataloguedFiles(hashes);
    } catch (const std::exception&) {
      // every photo is named below as having no second copy
    }
  }
  IngestPlan backup{{}, backupRoot, backupOptions(), {}, std::nullopt};
  std::vector<std::string> without;
  for (const auto& item : items) {
    // A photo without a hash cannot be looked up and is treated like one the catalog does not
    // know.
    const auto copy = item.contentHash ? copies.find(*item.contentHash) : copies.end();
    // The backup keeps the event folders' layout: the copy's folder, by name.
    const fs::path folder = copy == copies.end() ? fs::path() : backupRoot / copy->second.parent_path().filename();
    if (copy != copies.end() && isRegularFile(copy->second)) {
      backup.items.push_back(cataloguedBackupItem(item, copy->second, folder));
    } else if (copy == copies.end() || !isRegularFile(folder / copy->second.filename())) {
      without.push_back(item.primary.source.filename().string());
    }
  }
  int copied = 0;
  // The photos that were found are backed up before the others are reported, so one lost copy does
  // not hold back the rest. An error from runBackup leaves first, and the names are then not
  // reported. The count covers new backup copies only.
  if (!backup.items.empty()) copied = static_cast<int>(runBackup(backup, box).copied.size());
  if (!without.empty()) throw BackupError::withoutCopy(without);
  return copied;
}

void EventImporter::copyToBackup(const IngestPlan& plan, const std::set<std::int64_t>& ids,
                                 const std::optional<IngestSummary>& summary, const fs::path& backupFolder,
                                 SessionBox& box) const {
  IngestPlan backup{plan.destination, backupFolder, backupOptions(), {}, std::nullopt};
  for (const auto& item : plan.items) {
    if (!ids.count(item.id)) continue;
    IngestItem taken = item;
    const bool skipped = item.skipReason && item.skipReason->kind == IngestSkipReason::Kind::duplicateInDestination;
    // True whether the planner or the copy session found the photo in the event folder; either way
    // its companions there may be older than this import.
    const bool wasThere = skipped || (summary && contains(summary->alreadyPresent, item.id));
    if (skipped) {
      // The companions beside it, where the planner found them.
      taken.primary.destination = item.skipReason->url;
      std::erase_if(taken.companions, [](const IngestFile& c) { return !fileExists(c.destination); });
    } else if (!summary || !(contains(summary->copied, item.id) || contains(summary->alreadyPresent, item.id))) {
      continue;  // it did not land in the event folder
    } else if (summary->companionFailures.count(item.id) || wasThere) {
      // Only the companions that reached the event folder can be backed up.
      std::erase_if(taken.companions, [](const IngestFile& c) { return !fileExists(c.destination); });
    }
    taken.primary = backupFile(taken.primary, backupFolder);
    for (auto& c : taken.companions) {
      c = backupFile(c, backupFolder);
      // A photo that was already there may have had its sidecar edited
      // since the last backup; a companion the backup holds is kept.
      c.alreadyThere = wasThere && fileExists(c.destination);
    }
    // A photo skipped for the event folder would otherwise carry that skip into the backup plan.
    taken.skipReason.reset();
    taken.isSelected = true;
    backup.items.push_back(std::move(taken));
  }
  // With nothing to back up, the step ends without an error.
  if (backup.selectedItems().empty()) return;
  runBackup(backup, box);
}

// Copies with verification on, whatever the import's own setting, and waits for the end. A return
// means that no file failed and nothing was cancelled; every other outcome is thrown.
IngestSummary EventImporter::runBackup(const IngestPlan& backup, SessionBox& box) const {
  IngestConfiguration config(settings.concurrency, true, kChunk, std::nullopt, settings.freeSpace);
  config.recordsImportMetrics = false;
  auto session = IngestRunner(config).start(backup);
  box.attach(session);
  IngestSummary result = session->summary();
  box.detach();
  int failed = static_cast<int>(result.failed.size());
  for (const auto& [id, lines] : result.companionFailures) {
    // Companions stopped by a cancel are not failures. One failed photo and two companion lines,
    // one ending in ": cancelled", make 2.
    failed += static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return !l.ends_with(": cancelled"); }));
  }
  // Real failures are reported ahead of a cancel when both happened.
  if (failed > 0) throw BackupError::failed(failed);
  if (result.wasCancelled) throw BackupError::cancelled();
  return result;
}

void EventImporter::writeEventFile(const EventImportJob& job, const EventInfo::SourceCard& card, int copied,
                                   std::int64_t bytesCopied) {
  std::error_code ec;
  // An error here is dropped, as a folder that cannot be created makes the write below fail, and
  // that is caught.
  fs::create_directories(job.destination, ec);
  EventInfo info = job.info;
  info.photoCount = copied;
  info.totalBytes = bytesCopied;
  info.importFolderName = job.destination.filename().string();
  info.sources = {card};
  EventInfo written = info;
  if (auto existing = EventInfo::read(job.destination)) {
    // The file already in the folder is the base, and this import is merged into it, so a second
    // import into the same event adds to the record. An export folder name given now replaces the
    // stored one, while an empty name leaves the merged value alone.
    written = *existing;
    written.merged(info);
    if (!info.exportFolderName.empty()) written.exportFolderName = info.exportFolderName;
  }
  try {
    written.write(job.destination);
  } catch (const std::exception&) {
    // The event file is a convenience; the photos are in place.
  }
}

}  // namespace zelto
