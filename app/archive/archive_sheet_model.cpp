// app/archive/archive_sheet_model.cpp: what the archive sheet shows.
#include "app/archive/archive_sheet_model.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QUrl>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "app/archive/archive_group_files.h"
#include "app/archive/archive_model.h"
#include "app/archive/archive_texts.h"
#include "app/archive/archive_view_texts.h"
#include "app/qt_text.h"
#include "platform/core/byte_count.h"
#include "platform/dispatch/worker_pool.h"
#include "raw/raw_file_opener.h"

namespace zelto {

namespace {

// No value becomes an invalid QVariant, which QML reads as undefined, so the sheet can tell an
// absent line from an empty one.
QVariant optionalText(const std::optional<std::string>& s) { return s ? QVariant(q(*s)) : QVariant(); }

// The longest the look at a result's folders waits for a volume that does
// not answer.
constexpr std::chrono::seconds kFolderLookLimit{2};

// The path text is converted in the same way as the entries of foundFolders, so QML can look one
// up in the other by plain comparison.
QVariantMap destinationRow(const char* label, const std::filesystem::path& folder) {
  return {{"label", label}, {"path", q(folder.string())}};
}

// The folders the results of `summary` name.
std::vector<std::string> resultFolders(const ArchiveSummary& summary) {
  // An item may name two folders, one or none; the list keeps the order of the items, with
  // originals before exports.
  std::vector<std::string> folders;
  for (const ArchiveItemResult& item : summary.items) {
    if (item.destination) folders.push_back(item.destination->string());
    if (item.exportDestination) folders.push_back(item.exportDestination->string());
  }
  return folders;
}

// Those of `folders` that are there, each looked at on the RAW file
// opener's threads: a share that does not answer counts as not there
// after the limit at most (at once when it is known not to answer).
QStringList foldersThere(const std::vector<std::string>& folders) {
  QStringList found;
  for (const std::string& folder : folders) {
    // The deadline is taken anew for each folder, so a slow folder does not use up the time of the
    // next one; three silent folders can keep the worker busy for up to 6 s.
    const auto seen = RawFileOpener::shared().status(folder, RawFileOpener::Clock::now() + kFolderLookLimit);
    // Three things must hold: an answer came in time, the status call succeeded, and the path is a
    // directory. A plain file of that name does not count as found.
    if (seen && seen->error == 0 && S_ISDIR(seen->status.st_mode)) found.append(q(folder));
  }
  return found;
}

// These words are the keys QML uses to tell the kinds apart, so they must change together with the
// sheet. The switch has no default, which lets the compiler warn when an enumerator is added; the
// return after it is reached just for a value outside the enumeration.
const char* groupKindName(ArchiveDetailGroup::Kind k) {
  using K = ArchiveDetailGroup::Kind;
  switch (k) {
    case K::moved: return "moved";
    case K::copied: return "copied";
    case K::exports: return "exports";
    case K::trashed: return "trashed";
    case K::left: return "left";
    case K::skipped: return "skipped";
    case K::kept: return "kept";
  }
  return "copied";
}

// Turns one result into plain values for QML. Each group carries its title, count and open state
// but not its files; those come from groupFiles(), which is asked by position. The items and
// groups must therefore stay in the order of the summary.
QVariantMap itemMap(const ArchiveItemResult& item) {
  QVariantList destinations, reports, notes, groups;
  if (item.destination) destinations.append(destinationRow("Originals", *item.destination));
  if (item.exportDestination) destinations.append(destinationRow("Exports", *item.exportDestination));
  for (const LabelledReport& r : item.reports) reports.append(q(reportLine(r.label, r.report)));
  for (const std::string& n : item.notes) notes.append(q(n));
  // Decided once for the item, so its groups start either all open or all closed.
  const bool open = groupsStartOpen(item);
  for (const ArchiveDetailGroup& g : item.groups) {
    groups.append(QVariantMap{{"title", q(g.title)},
                              {"caption", optionalText(g.caption)},
                              {"kind", groupKindName(g.kind)},
                              {"countText", q(groupCountText(g))},
                              {"fileCount", static_cast<int>(g.files.size())},
                              {"open", open}});
  }
  const double duration = item.duration();
  return {{"name", q(item.name)},
          {"destinations", destinations},
          {"reportLines", reports},
          {"duration", duration >= 1 ? QVariant(q(durationText(duration))) : QVariant()},
          {"freed", item.freedBytes >= 1 ? QVariant(q("Freed " + formatByteCount(item.freedBytes) + " on this computer"))
                                         : QVariant()},
          {"notes", notes},
          {"groups", groups}};
}

QVariantList issueLines(const std::vector<NamedIssue>& issues) {
  QVariantList out;
  for (const NamedIssue& i : issues) out.append(q(issueLine(i.issue.path, i.issue.message)));
  return out;
}

}  // namespace

// The archive model is held by reference and must outlive this object. The loops below sort its
// signals into the few change signals the sheet binds to.
ArchiveSheetModel::ArchiveSheetModel(ArchiveModel& archive, QObject* parent) : QObject(parent), archive_(archive) {
  connect(&archive_, &ArchiveModel::stageChanged, this, &ArchiveSheetModel::stageChanged);
  // The list in the loop compiles because these signals share one type, without arguments. A
  // signal with parameters needs a connect of its own.
  for (auto signal : {&ArchiveModel::previewChanged, &ArchiveModel::includeExportsChanged,
                      &ArchiveModel::backUpExportsChanged, &ArchiveModel::localChoiceChanged,
                      &ArchiveModel::collectionPreviewChanged, &ArchiveModel::rejectedChoiceChanged,
                      &ArchiveModel::settingsChanged, &ArchiveModel::canStartChanged}) {
    connect(&archive_, signal, this, &ArchiveSheetModel::reviewChanged);
  }
  for (auto signal : {&ArchiveModel::progressChanged, &ArchiveModel::statusLineChanged}) {
    connect(&archive_, signal, this, &ArchiveSheetModel::runningChanged);
  }
  connect(&archive_, &ArchiveModel::summaryChanged, this, &ArchiveSheetModel::finishedChanged);
  // Connected after finishedChanged, and Qt calls slots in the order of connection, so the sheet
  // is told of the new results before the look at their folders begins.
  connect(&archive_, &ArchiveModel::summaryChanged, this, &ArchiveSheetModel::lookAtResultFolders);
}

// Starts a new look for the current summary and makes any earlier one void. The number is raised
// before the early returns, so a summary that is cleared or names no folder also discards an
// answer still on its way. Example: look 1 is waiting on a slow share when a second summary raises
// the number to 2; when the answer of look 1 arrives, 1 is not 2 and it is dropped.
void ArchiveSheetModel::lookAtResultFolders() {
  const std::uint64_t generation = ++foldersGeneration_;
  if (!foundFolders_.isEmpty()) {
    foundFolders_.clear();
    emit foundFoldersChanged();
  }
  const auto& s = archive_.summary();
  if (!s) return;
  std::vector<std::string> folders = resultFolders(*s);
  if (folders.empty()) return;
  // The look can take longer than the model lives, so the job holds a guarded pointer. It also
  // takes its own list of folders, because the summary may be replaced while the worker is still
  // looking.
  QPointer<ArchiveSheetModel> self(this);
  WorkerPool::shared().submit(
      [self, generation, folders = std::move(folders)] {
        QStringList found = foldersThere(folders);
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, found = std::move(found)]() mutable {
              // This runs on the model's thread, the one that raises the number, so the comparison
              // needs no lock.
              if (!self || self->foldersGeneration_ != generation) return;
              // When no folder was found the list is already empty from the clearing above, and no
              // second change is announced.
              if (self->foundFolders_ == found) return;
              self->foundFolders_ = std::move(found);
              emit self->foundFoldersChanged();
            },
            Qt::QueuedConnection);
      },
      Priority::utility);
}

QString ArchiveSheetModel::stage() const { return archive_.stageName(); }

// A collection review has both previews set, a folder review just the general one. The general
// preview is tested first, so without it there is nothing to review.
QString ArchiveSheetModel::reviewKind() const {
  if (!archive_.preview()) return {};
  return archive_.collectionPreview() ? "collection" : "folder";
}

QString ArchiveSheetModel::localChoice() const {
  const auto& c = archive_.localChoice();
  if (!c) return {};
  return *c == ArchiveLocalChoice::keep ? "keep" : "move";
}

// The counterpart of localChoice(): the empty string, like any unknown word, clears the choice.
void ArchiveSheetModel::setLocalChoice(const QString& choice) {
  if (choice == "keep") archive_.setLocalChoice(ArchiveLocalChoice::keep);
  else if (choice == "move") archive_.setLocalChoice(ArchiveLocalChoice::move);
  else archive_.setLocalChoice(std::nullopt);
}

// QML's word for the remove choice is "delete"; the setter below has to accept the same three
// words, or a value read here could not be written back.
QString ArchiveSheetModel::rejectedChoice() const {
  const auto& c = archive_.rejectedChoice();
  if (!c) return {};
  switch (*c) {
    case ArchiveRejectedChoice::leave: return "leave";
    case ArchiveRejectedChoice::archive: return "archive";
    case ArchiveRejectedChoice::remove: return "delete";
  }
  return {};
}

void ArchiveSheetModel::setRejectedChoice(const QString& choice) {
  if (choice == "leave") archive_.setRejectedChoice(ArchiveRejectedChoice::leave);
  else if (choice == "archive") archive_.setRejectedChoice(ArchiveRejectedChoice::archive);
  else if (choice == "delete") archive_.setRejectedChoice(ArchiveRejectedChoice::remove);
  else archive_.setRejectedChoice(std::nullopt);
}

// Builds the part for a collection or for folders, then adds the keys both share. Without a
// preview the folder part is empty, but the shared keys are still set, so the sheet's bindings
// find them. The shared keys are written last and would replace a key of the same name from either
// part.
QVariantMap ArchiveSheetModel::review() const {
  QVariantMap m = archive_.collectionPreview() ? collectionReview() : folderReview();
  const ConfirmTexts confirm = confirmTexts(archive_.localChoice(), archive_.rejectedChoice());
  m["startLabel"] = q(startLabel(archive_.localChoice()));
  m["localCaption"] = q(localChoiceCaption(archive_.localChoice()));
  m["localChosen"] = archive_.localChoice().has_value();
  m["confirmTitle"] = q(confirm.title);
  m["confirmAction"] = q(confirm.action);
  m["confirmOfferKeep"] = confirm.offerKeep;
  // False when there is no preview, so the warning shows just for a volume known to be away.
  m["notConnected"] = archive_.preview() && !archive_.preview()->volumeConnected;
  return m;
}

QVariantMap ArchiveSheetModel::folderReview() const {
  QVariantMap m;
  if (!archive_.preview()) return m;
  const ArchivePreview& p = *archive_.preview();
  QVariantList items;
  for (const ArchiveItemPreview& i : p.items) {
    FolderItemLines l = folderItemLines(i, archive_.includeExports());
    items.append(QVariantMap{{"name", q(l.name)},
                             {"counts", q(l.counts)},
                             {"destination", q(l.destination)},
                             {"exports", optionalText(l.exports)},
                             {"issues", optionalText(l.issues)}});
  }
  // Without a backup folder the label points to Settings in place of the path, and backupEnabled
  // turns false with it.
  const std::string backupRoot = archive_.settings().exportBackupRootPath;
  m["items"] = items;
  m["total"] = q(folderTotalLine(p));
  m["lacksSpace"] = p.lacksSpace();
  m["backupLabel"] = q("Also back up the export folder to " +
                       (backupRoot.empty() ? std::string("(set a backup folder in Settings)") : backupRoot));
  m["backupEnabled"] = !backupRoot.empty();
  // The archive model's own answer is passed in along with the preview, so the button depends on
  // both.
  m["startEnabled"] = folderCanStart(p, archive_.canStart());
  return m;
}

// Both previews are dereferenced without a test. review() comes here when a collection preview is
// set, and the general preview has to be set with it.
QVariantMap ArchiveSheetModel::collectionReview() const {
  const CollectionArchivePreview& c = *archive_.collectionPreview();
  const ArchivePreview& p = *archive_.preview();
  // Comparing an empty optional with a value gives false, so an open choice counts as not
  // archiving the rejected photos.
  const bool archiveRejected = archive_.rejectedChoice() == ArchiveRejectedChoice::archive;
  const bool exports = archive_.includeExports();
  QVariantList rows;
  for (const CountRow& r : collectionCountRows(c)) {
    rows.append(QVariantMap{{"count", QString::number(r.count)}, {"label", q(r.label)}, {"orange", r.orange}});
  }
  const auto rejected = static_cast<std::int64_t>(c.rejected.size());
  QVariantMap m;
  m["name"] = q(c.name);
  m["smart"] = c.kind == CollectionKind::smart;
  m["destination"] = q("To " + c.destination.string());
  m["archivedBefore"] = optionalText(archivedBeforeLine(c));
  m["countRows"] = rows;
  // With no rejected photos the title is an invalid value, which is how the sheet can tell that
  // there is nothing to choose.
  m["rejectedTitle"] = rejected > 0 ? QVariant(q(std::to_string(rejected) + " rejected photo" + pluralS(rejected)))
                                    : QVariant();
  // Empty for leave and archive; an open choice gets a prompt and removal an explanation of where
  // the photos go.
  std::string rejectedCaption;
  if (!archive_.rejectedChoice()) rejectedCaption = "Choose one to continue.";
  if (archive_.rejectedChoice() == ArchiveRejectedChoice::remove) {
    rejectedCaption = "They go to the Trash, so they can be put back from there. Rejected photos that another "
                      "collection also holds are kept.";
  }
  m["rejectedCaption"] = q(rejectedCaption);
  // One of exportToggle and exportMissing is set, never both; the missing key reads as undefined
  // in QML. The destination line also needs the exports to be switched on.
  if (c.exportSource) {
    m["exportToggle"] = q("Also archive " + c.exportSource->filename().string() + " (" +
                          std::to_string(c.exportCount) + " files, " + formatByteCount(c.exportBytes) + ")");
    if (c.exportDestination && exports) m["exportDestination"] = q("To " + c.exportDestination->string());
  } else {
    m["exportMissing"] = q("No export folder named " + c.exportFolderName + " was found beside the photos.");
  }
  m["chooseExportLabel"] = c.exportSource ? "Choose Another Folder…" : "Choose Export Folder…";
  // The total, the space check and the start rule get the same exports flag, so the figures on the
  // sheet and the state of the button describe the same selection.
  m["total"] = q(collectionTotalLine(p, c, archiveRejected, exports));
  m["lacksSpace"] = collectionLacksSpace(p, c, archiveRejected, exports);
  m["startEnabled"] = collectionCanStart(p, c, archive_.canStart(), archive_.rejectedChoice(), exports);
  return m;
}

// The keys fraction, line and currentFile exist just while there is a progress value, so the sheet
// has to look at hasProgress first.
QVariantMap ArchiveSheetModel::running() const {
  QVariantMap m{{"statusLine", archive_.statusLineText()}, {"hasProgress", archive_.progress().has_value()}};
  if (const auto& p = archive_.progress()) {
    m["fraction"] = progressFraction(*p);
    m["line"] = q(progressLine(*p));
    m["currentFile"] = optionalText(p->currentFile);
  }
  return m;
}

// Without a summary the map holds hasSummary alone. The conflicts and problems are listed for the
// summary as a whole, beside the items instead of inside them.
QVariantMap ArchiveSheetModel::finished() const {
  const auto& s = archive_.summary();
  if (!s) return {{"hasSummary", false}};
  QVariantList items;
  for (const ArchiveItemResult& i : s->items) items.append(itemMap(i));
  return {{"hasSummary", true},
          {"headline", q(s->headline)},
          {"isClean", s->isClean},
          {"items", items},
          {"conflicts", issueLines(s->conflicts())},
          {"problems", issueLines(s->problems())}};
}

// The indexes come from QML and may be out of range, for example -1 or a position from an earlier
// summary; those give an empty list. The test for a negative number has to come before the cast to
// size_t, which would turn -1 into a huge index. The files are copied, so an open list does not
// change when the summary is replaced.
QObject* ArchiveSheetModel::groupFiles(int item, int group) const {
  std::vector<ArchiveDetailFile> files;
  const auto& s = archive_.summary();
  if (s && item >= 0 && item < static_cast<int>(s->items.size())) {
    const auto& groups = s->items[static_cast<std::size_t>(item)].groups;
    if (group >= 0 && group < static_cast<int>(groups.size())) files = groups[static_cast<std::size_t>(group)].files;
  }
  return new ArchiveGroupFiles(std::move(files));  // no parent: QML owns it
}

// The choice has to be set before start(), or the run would begin with the earlier one. The
// confirmation flag is lowered first as well, so it is no longer set when the run begins.
void ArchiveSheetModel::keepAndStart() {
  archive_.setLocalChoice(ArchiveLocalChoice::keep);
  archive_.setConfirmDelete(false);
  archive_.start();
}

void ArchiveSheetModel::chooseExportFolder(const QUrl& folder) {
  // The second test is needed because a URL such as "file:" counts as local although its path is
  // empty.
  if (folder.isLocalFile() && !folder.toLocalFile().isEmpty()) archive_.chooseExportFolder(folder.toLocalFile());
}

// Asks the desktop's file manager over D-Bus. The call is asynchronous, so the sheet does not wait
// for a file manager that is slow to start or to answer.
void ArchiveSheetModel::reveal(const QString& folder) const {
  const QUrl url = QUrl::fromLocalFile(folder);
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  // ShowItems takes a list of URIs, not paths, and a startup id, which is left empty here.
  call << QStringList{url.toString()} << QString();
  // Without a file manager that answers, the folder itself is opened.
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
  // The answer arrives after reveal() has returned, so the URL is captured by value. The watcher
  // has no parent and has to free itself; deleteLater is used because it is still emitting its own
  // signal at this point.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [url](QDBusPendingCallWatcher* w) {
    if (w->isError()) QDesktopServices::openUrl(url);
    w->deleteLater();
  });
}

QString ArchiveSheetModel::icon(const QString& symbol) const {
  return q(archiveIconName(symbol.toStdString()));
}

}  // namespace zelto

#include "moc_archive_sheet_model.cpp"
