#include "app/library/grid/photo_menu_model.h"

#include <QVariantMap>

namespace zelto {

namespace {

// The menu's commands that are the application's, and the ids they run.
constexpr std::pair<const char*, const char*> kAppCommands[] = {
    {"copyEdits", "copySettings"},        {"pasteEdits", "pasteSettings"}, {"syncSettings", "syncSettings"},
    {"matchLook", "matchLook"},           {"matchLookSelection", "matchLookSelection"},
    {"magicEdit", "magicSelection"},      {"applyRules", "applyRules"}};

// The application's command an entry runs, or none.
const char* appCommandOf(const std::string& command) {
  for (const auto& [entry, id] : kAppCommands) {
    if (command == entry) return id;
  }
  return "";
}

QVariantList toVariant(const std::vector<PhotoMenuEntry>& entries) {
  QVariantList out;
  for (const PhotoMenuEntry& e : entries) {
    const char* kind = e.kind == PhotoMenuEntry::Kind::item        ? "item"
                       : e.kind == PhotoMenuEntry::Kind::separator ? "separator"
                                                                    : "menu";
    out.push_back(QVariantMap{{"kind", kind},
                              {"title", QString::fromStdString(e.title)},
                              {"enabled", e.enabled},
                              {"command", QString::fromStdString(e.command)},
                              {"appCommand", QString(appCommandOf(e.command))},
                              {"children", toVariant(e.children)}});
  }
  return out;
}

std::optional<ColorLabel> labelFromTitle(const QString& title) {
  if (title == "none") return ColorLabel::none;
  for (const auto& [label, name] : labelMenuItems()) {
    if (title == QString::fromStdString(name)) return label;
  }
  return std::nullopt;
}

}  // namespace

void PhotoMenuModel::setModel(LibraryModel* m) {
  if (model_ == m) return;
  model_ = m;
  emit modelChanged();
}

void PhotoMenuModel::setMerge(QObject* m) {
  if (merge_ == m) return;
  merge_ = m;
  emit mergeChanged();
}

void PhotoMenuModel::setCommands(QObject* c) {
  if (commands_ == c) return;
  commands_ = c;
  emit commandsChanged();
}

bool PhotoMenuModel::askCommands(const char* method, const char* id) const {
  bool answer = false;
  return commands_ &&
         QMetaObject::invokeMethod(commands_, method, Q_RETURN_ARG(bool, answer), Q_ARG(QString, QString(id))) &&
         answer;
}

std::vector<PhotoMenuEntry> PhotoMenuModel::menuFor(ImageID photo) const {
  if (!model_) return {};
  PhotoMenuInputs in;
  in.inGroup = model_->selection().contains(photo) && model_->selection().size() > 1;
  in.isEditing = model_->isEditing();
  in.photoCount = static_cast<std::int64_t>(model_->ids().size());
  in.hasBatchEditing = askCommands("hasHandler", "syncSettings");
  for (const CollectionInfo& c : model_->manualCollections()) in.manualCollections.emplace_back(c.id.rawValue, c.name);
  if (merge_) {
    PhotoMenuInputs::Merge m;
    m.targets = model_->targetCount();
    m.running = merge_->property("isRunning").toBool();
    m.scanning = merge_->property("isScanning").toBool();
    for (const QVariant& s : merge_->property("suggestions").toList()) {
      m.suggestionTitles.push_back(s.toMap().value("title").toString().toStdString());
    }
    in.merge = m;
  }
  return photoMenuEntries(in);
}

QVariantList PhotoMenuModel::entries(qint64 photo) const { return toVariant(menuFor(ImageID{photo})); }

void PhotoMenuModel::target(ImageID photo) {
  if (!model_->selection().contains(photo) || !model_->cursor()) model_->select(photo, false, false);
}

void PhotoMenuModel::runMerge(const QString& verb, const QString& arg) {
  if (!merge_) return;
  LibraryModel* library = model_.data();
  if (verb == "merge") {
    QMetaObject::invokeMethod(merge_, "begin", Q_ARG(QString, arg), Q_ARG(zelto::LibraryModel*, library));
  } else if (verb == "findBrackets") {
    QMetaObject::invokeMethod(merge_, "findBrackets", Q_ARG(zelto::LibraryModel*, library));
  } else if (verb == "suggestion") {
    QMetaObject::invokeMethod(merge_, "mergeSuggestion", Q_ARG(int, arg.toInt()), Q_ARG(zelto::LibraryModel*, library));
  }
}

void PhotoMenuModel::run(const QString& command, qint64 rawPhoto) {
  if (!model_ || command.isEmpty()) return;
  const ImageID photo{rawPhoto};
  const QString verb = command.section(':', 0, 0), arg = command.section(':', 1);
  if (verb == "open") return model_->openLoupe(photo);
  if (verb == "edit") return model_->enterEdit(photo, false);
  if (verb == "compare") return model_->compare();
  if (verb == "survey") return model_->survey();
  if (verb == "findBrackets" || verb == "suggestion") return runMerge(verb, arg);
  // Every command below acts on the targets, the clicked photo among them.
  target(photo);
  if (verb == "rating") {
    bool ok = false;
    const int r = arg.toInt(&ok);
    if (ok && r >= 0 && r <= 5) model_->setRating(r);
  } else if (verb == "flag") {
    if (auto f = fromString<Flag>(arg.toStdString())) model_->setFlagOnTargets(*f);
  } else if (verb == "label") {
    if (auto l = labelFromTitle(arg)) model_->setLabel(*l);
  } else if (verb == "collection") {
    bool ok = false;
    const qint64 id = arg.toLongLong(&ok);
    if (ok) model_->addTargetsToCollection(CollectionID{id});
  } else if (verb == "stack") {
    model_->stackSelection();
  } else if (verb == "unstack") {
    model_->unstackSelection();
  } else if (verb == "showInFiles") {
    model_->showInFiles();
  } else if (verb == "export") {
    model_->setExportRequested(true);
  } else if (verb == "merge") {
    runMerge(verb, arg);
  } else if (const char* id = appCommandOf(verb.toStdString()); *id) {
    askCommands("trigger", id);
  }
}

}  // namespace zelto
