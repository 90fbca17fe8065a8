// app/archive/archive_status_model.cpp: the archive's views outside the sheet.
#include "app/archive/archive_status_model.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>

#include "app/archive/archive_model.h"
#include "app/archive/archive_texts.h"
#include "app/archive/archive_view_texts.h"
#include "app/library/library_model.h"
#include "app/qt_text.h"
#include "platform/core/byte_count.h"

namespace zelto {

namespace {

// Adapts the archive and library models to properties and invokable calls that QML can bind to.
// The getters read the two referenced models afresh on each call, and the only state kept here is
// the text of the last connect problem. Views therefore depend on the relayed change signals to
// know when to read again. A settings edit is a JSON round trip: the current settings become an
// object, one key is replaced, and the whole object is parsed back and handed to the archive
// model. Both models are held by reference and must outlive this object.
QJsonObject settingsObject(const ArchiveSettings& s) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(dumpJSON(toJSON(s)))).object();
}

}  // namespace

// Each property has one notify signal here, so every model signal that can change its value must
// be relayed to it. A missing relay would leave QML showing an old value. The root's connection
// state shares settingsChanged because rootConnected is declared with that notifier.
ArchiveStatusModel::ArchiveStatusModel(ArchiveModel& archive, LibraryModel& library, QObject* parent)
    : QObject(parent), archive_(archive), library_(library) {
  connect(&archive_, &ArchiveModel::settingsChanged, this, &ArchiveStatusModel::settingsChanged);
  connect(&archive_, &ArchiveModel::rootConnectedChanged, this, &ArchiveStatusModel::settingsChanged);
  // The loop variable is deduced as one pointer-to-member type, so signals listed together must
  // have the same signature.
  for (auto signal : {&LibraryModel::archiveStateChanged, &LibraryModel::offlineNoticeChanged}) {
    connect(&library_, signal, this, &ArchiveStatusModel::libraryChanged);
  }
  // These four, together with the three connections below, cover the inputs that toast() passes to
  // archiveToast. archiveStateChanged is relayed twice in this constructor, once for the space
  // rows and the alert and once for the toast.
  for (auto signal : {&ArchiveModel::stageChanged, &ArchiveModel::showFinishedToastChanged,
                      &ArchiveModel::isPresentedChanged, &ArchiveModel::summaryChanged}) {
    connect(&archive_, signal, this, &ArchiveStatusModel::toastChanged);
  }
  connect(&library_, &LibraryModel::offlineCountChanged, this, &ArchiveStatusModel::toastChanged);
  connect(&library_, &LibraryModel::modeChanged, this, &ArchiveStatusModel::toastChanged);
  connect(&library_, &LibraryModel::archiveStateChanged, this, &ArchiveStatusModel::toastChanged);
}

// ---- settings pane --------------------------------------------------------------

QVariantMap ArchiveStatusModel::settings() const { return settingsObject(archive_.settings()).toVariantMap(); }

QString ArchiveStatusModel::layoutExample() const {
  const ArchiveSettings& s = archive_.settings();
  // The qualifier is needed because the member function of the same name hides the free one.
  return q(zelto::layoutExample(s.layoutTemplate, s.rootPath));
}

QVariant ArchiveStatusModel::rootConnected() const { return archive_.rootConnectedValue(); }

// Replaces one key in a local copy of the settings, so an early return leaves the stored ones
// untouched. An unknown key is ignored rather than added.
void ArchiveStatusModel::setSetting(const QString& key, const QVariant& value) {
  QJsonObject o = settingsObject(archive_.settings());
  if (!o.contains(key)) return;
  QJsonValue v = QJsonValue::fromVariant(value);
  // JSON has a single number type, so an int or a double from QML matches a numeric field, while
  // the string "3" is turned away.
  if (o.value(key).type() != v.type()) return;  // a value of the wrong form changes nothing
  // Out-of-range numbers are pulled to the nearest limit instead of refused: 9 is stored as 4 and
  // 0 as 1.
  if (key == "parallelism") v = std::clamp(v.toInt(), 1, 4);
  if (key == "networkURL" || key == "rootPath") setConnectProblem({});
  o[key] = v;
  try {
    // Parsing finishes before setSettings is entered, so a parse that throws never reaches the
    // archive model.
    archive_.setSettings(archiveSettingsFromJSON(parseJSON(QJsonDocument(o).toJson().toStdString())));
  } catch (const std::exception&) {
    // a value the settings cannot hold changes nothing
  }
}

// The two templates go through separate setSetting calls, so the archive model is handed the
// settings twice, the first time with only the layout template changed. An unknown preset name
// does nothing.
void ArchiveStatusModel::applyPreset(const QString& preset) {
  if (preset == "byYear") {
    // The template is passed with its length, so the conversion does not rely on a terminating
    // zero.
    setSetting("layoutTemplate", QString::fromUtf8(ArchiveLayout::defaultTemplate.data(),
                                                   static_cast<qsizetype>(ArchiveLayout::defaultTemplate.size())));
    setSetting("exportLayoutTemplate", QString());
  } else if (preset == "importExport") {
    setSetting("layoutTemplate", QStringLiteral("import/{event folder name}"));
    setSetting("exportLayoutTemplate", QStringLiteral("export/{export folder name}"));
  }
}

void ArchiveStatusModel::folderPicked(const QString& target, const QUrl& folder) {
  if (!folder.isLocalFile() || folder.toLocalFile().isEmpty()) return;
  const QString path = folder.toLocalFile();
  if (target == "backup") {
    setSetting("exportBackupRootPath", path);
  } else if (target == "root") {
    // The root is stored before the refresh is requested, so the refresh concerns the new folder
    // rather than the previous one.
    setSetting("rootPath", path);
    archive_.refreshRootConnected();
  }
}

void ArchiveStatusModel::refreshRootConnected() { archive_.refreshRootConnected(); }

// The text returned by the archive model becomes the connect problem, and an empty text clears an
// earlier one.
void ArchiveStatusModel::connectArchive() { setConnectProblem(archive_.connectArchive(q(archive_.settings().rootPath))); }

void ArchiveStatusModel::setConnectProblem(const QString& problem) {
  // Signals only a real change, so clearing an already empty problem on each edit costs no binding
  // updates.
  if (problem == connectProblem_) return;
  connectProblem_ = problem;
  emit connectProblemChanged();
}

// ---- free-up space -------------------------------------------------------------

QVariantMap ArchiveStatusModel::space() const {
  QVariantList copies, moved;
  for (const ArchiveLocation& l : library_.archiveLocations()) {
    const QString name = q(std::filesystem::path(l.folderPath).filename().string());
    // Any state other than copy lands in the moved list, which carries a status text instead of a
    // size.
    if (l.state == ArchiveLocationState::copy) {
      copies.append(QVariantMap{{"folderPath", q(l.folderPath)}, {"name", name}, {"size", q(formatByteCount(l.totalBytes))}});
    } else {
      moved.append(QVariantMap{{"folderPath", q(l.folderPath)},
                               {"name", name},
                               {"status", q(movedFolderStatus(l, library_.disconnectedVolumes()))}});
    }
  }
  return {{"freedSoFar", q(freedSoFarText(library_.archiveUsage()))},
          {"canBeFreed", q(canBeFreedText(library_.archiveUsage()))},
          {"copies", copies},
          {"moved", moved}};
}

void ArchiveStatusModel::freeUp(const QString& folderPath) { archive_.beginArchive(QStringList{folderPath}, true); }

// ---- offline alert --------------------------------------------------------------

QVariantMap ArchiveStatusModel::alert() const {
  const auto& n = library_.offlineNotice();
  // Without a notice the map holds only "visible", so a view must test that key before it reads
  // the others.
  if (!n) return {{"visible", false}};
  return {{"visible", true},
          {"id", q(n->id)},
          {"title", q(offlineAlertTitle(n->volumeName))},
          {"message", q(offlineAlertMessage(n->count, n->action, n->volumeName))}};
}

void ArchiveStatusModel::alertConnect() {
  const auto& n = library_.offlineNotice();
  // The root is copied out before the notice is cleared, since n may refer to the very object that
  // the next call resets. A notice without a volume root leads to an empty string.
  const QString root = n && n->volumeRoot ? q(*n->volumeRoot) : QString();
  library_.setOfflineNotice(std::nullopt);
  archive_.connectArchive(root);
}

void ArchiveStatusModel::alertClosed() { library_.setOfflineNotice(std::nullopt); }

// ---- toasts ------------------------------------------------------------------------

QVariantMap ArchiveStatusModel::toast() const {
  const auto& summary = archive_.summary();
  const ArchiveToast kind =
      archiveToast(archive_.stage(), archive_.showFinishedToast(), archive_.isPresented(), summary.has_value(),
                   library_.offlineCount(), library_.mode() == LibraryMode::grid);
  switch (kind) {
    case ArchiveToast::finished:
      // The summary can be dereferenced here because archiveToast returns finished only when
      // has_value() was passed in as true.
      return {{"kind", "finished"}, {"text", q(summary->headline)}, {"isClean", summary->isClean}};
    case ArchiveToast::offline:
      return {{"kind", "offline"}, {"text", q(offlineToastText(library_.offlineCount()))}};
    case ArchiveToast::none: break;
  }
  return {{"kind", ""}};
}

// An open sheet already suppresses the finished toast; clearing the flag as well keeps it from
// coming back once the sheet closes.
void ArchiveStatusModel::viewResults() {
  archive_.setPresented(true);
  archive_.setShowFinishedToast(false);
}

void ArchiveStatusModel::dismissFinished() { archive_.setShowFinishedToast(false); }

// Brings up one volume per press, the first disconnected one in location order, or passes an empty
// string when none is found.
void ArchiveStatusModel::connectOffline() {
  std::optional<std::string> root = firstDisconnectedVolume(library_.archiveLocations(), library_.disconnectedVolumes());
  archive_.connectArchive(root ? q(*root) : QString());
}

QString ArchiveStatusModel::icon(const QString& symbol) const {
  return q(archiveIconName(symbol.toStdString()));
}

}  // namespace zelto

#include "moc_archive_status_model.cpp"
