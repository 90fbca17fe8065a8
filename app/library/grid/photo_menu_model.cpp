/*
 * Connects the menu rules to the live library, the merge object and the application's commands.
 * For display, entries goes through menuFor, which gathers the inputs, then photoMenuEntries and
 * toVariant. For execution, a command string goes to actionFor, which returns a callable or an
 * empty function; handles and run both rely on it, so they decide by the same rules. The three
 * objects are held in QPointers, which become null when their object is destroyed, so they are
 * tested before use.
 */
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
  // An empty string, not null, marks "no such command": toVariant builds a QString from the result
  // and targetedAction reads its first character.
  return "";
}

QVariantList toVariant(const std::vector<PhotoMenuEntry>& entries) {
  QVariantList out;
  for (const PhotoMenuEntry& e : entries) {
    const char* kind = e.kind == PhotoMenuEntry::Kind::item        ? "item"
                       : e.kind == PhotoMenuEntry::Kind::separator ? "separator"
                                                                    : "menu";
    // The recursion ends at entries without children, which get an empty list, so every map has
    // the same keys.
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
  // labelMenuItems does not list the cleared state, so "none" needs its own case. An unknown title
  // gives nullopt, which later becomes an empty action.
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

// A missing object, a call that cannot be made and an answer of false all come back as false, so
// callers need no separate null check.
bool PhotoMenuModel::askCommands(const char* method, const char* id) const {
  bool answer = false;
  return commands_ &&
         QMetaObject::invokeMethod(commands_, method, Q_RETURN_ARG(bool, answer), Q_ARG(QString, QString(id))) &&
         answer;
}

std::vector<PhotoMenuEntry> PhotoMenuModel::menuFor(ImageID photo) const {
  if (!model_) return {};
  PhotoMenuInputs in;
  // Both tests matter: with three photos selected, a click on a fourth is not a group click, and
  // neither is a click on the only selected photo.
  in.inGroup = model_->selection().contains(photo) && model_->selection().size() > 1;
  in.isEditing = model_->isEditing();
  in.photoCount = static_cast<std::int64_t>(model_->ids().size());
  // The handler for "syncSettings" stands for the whole batch set: this one answer enables or
  // disables all the batch entries.
  in.hasBatchEditing = askCommands("hasHandler", "syncSettings");
  for (const CollectionInfo& c : model_->manualCollections()) in.manualCollections.emplace_back(c.id.rawValue, c.name);
  if (merge_) {
    PhotoMenuInputs::Merge m;
    m.targets = model_->targetCount();
    // Properties are read by name. One that does not exist gives an invalid QVariant, which reads
    // as false here and as an empty list for the suggestions.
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

// model_ must be set. actionFor checks that before it builds any action that calls this.
void PhotoMenuModel::target(ImageID photo) const {
  if (!model_->selection().contains(photo) || !model_->cursor()) model_->select(photo, false, false);
}

// The operations are looked up by name at run time, so renaming one in the merge object still
// compiles but the call no longer reaches it.
void PhotoMenuModel::runMerge(const QString& verb, const QString& arg) const {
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

// Nothing is executed here; the caller gets a callable, or an empty function when the verb is
// unknown, its argument does not parse or its handler is missing.
std::function<void()> PhotoMenuModel::targetedAction(const QString& verb, const QString& arg) const {
  LibraryModel* m = model_.data();
  bool ok = false;
  if (verb == "rating") {
    const int r = arg.toInt(&ok);
    // ok must be tested because toInt returns 0 on failure: without it, "rating:x" would act like
    // "rating:0" and clear the rating.
    if (ok && r >= 0 && r <= 5) return [m, r] { m->setRating(r); };
  } else if (verb == "flag") {
    if (auto f = fromString<Flag>(arg.toStdString())) return [m, f = *f] { m->setFlagOnTargets(f); };
  } else if (verb == "label") {
    if (auto l = labelFromTitle(arg)) return [m, l = *l] { m->setLabel(l); };
  } else if (verb == "collection") {
    const qint64 id = arg.toLongLong(&ok);
    if (ok) return [m, id] { m->addTargetsToCollection(CollectionID{id}); };
  } else if (verb == "stack") {
    return [m] { m->stackSelection(); };
  } else if (verb == "unstack") {
    return [m] { m->unstackSelection(); };
  } else if (verb == "showInFiles") {
    return [m] { m->showInFiles(); };
  } else if (verb == "export") {
    return [m] { m->setExportRequested(true); };
  } else if (verb == "merge") {
    if (merge_) return [this, verb, arg] { runMerge(verb, arg); };
  } else if (const char* id = appCommandOf(verb.toStdString()); *id && askCommands("hasHandler", id)) {
    // id points to a string literal in kAppCommands, so it outlives verb and can be captured as a
    // pointer. For "magicEdit" it is "magicSelection".
    return [this, id] { askCommands("trigger", id); };
  }
  return {};
}

std::function<void()> PhotoMenuModel::actionFor(const QString& command, ImageID photo) const {
  LibraryModel* m = model_.data();
  if (!m || command.isEmpty()) return {};
  // Everything after the first colon is the argument: "rating:5" gives "rating" and "5", while
  // "open" gives an empty argument.
  const QString verb = command.section(':', 0, 0), arg = command.section(':', 1);
  // The commands from here to the merge suggestions return without calling target, so this class
  // does not change the selection for them.
  if (verb == "open") return [m, photo] { m->openLoupe(photo); };
  if (verb == "edit") return [m, photo] { m->enterEdit(photo, false); };
  if (verb == "compare") return [m] { m->compare(); };
  if (verb == "survey") return [m] { m->survey(); };
  if (verb == "findBrackets" || verb == "suggestion") {
    if (!merge_) return {};
    return [this, verb, arg] { runMerge(verb, arg); };
  }
  // Every command below acts on the targets, the clicked photo among them.
  std::function<void()> act = targetedAction(verb, arg);
  if (!act) return {};
  // target must come first because act works on the library's current targets. With photos 1 to 3
  // selected and a click on 7, the selection becomes 7 and only then is the rating set.
  return [this, photo, act = std::move(act)] {
    target(photo);
    act();
  };
}

// The action is built but not called, so a default ImageID is enough and the library is not
// changed.
bool PhotoMenuModel::handles(const QString& command) const { return actionFor(command, ImageID{}) != nullptr; }

void PhotoMenuModel::run(const QString& command, qint64 photo) {
  // The action is built from the state at this moment, so a command whose handler has gone since
  // the menu opened does nothing.
  if (const std::function<void()> act = actionFor(command, ImageID{photo})) act();
}

}  // namespace zelto

#include "moc_photo_menu_model.cpp"
