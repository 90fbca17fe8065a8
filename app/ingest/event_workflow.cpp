/*
 * Keeps the import settings, the dismissed cards and the recent event names in memory and mirrors
 * each to the user defaults. The constructor reads all three once; later reads come from memory
 * and later edits write back only the part they concern. Edits from the settings pane pass through
 * `setValue` or `resetNames`, which change a copy and hand it to `setSettings`, the one place that
 * compares, saves and signals. For display, `valueMap` and `dismissedCardList` build fresh Qt
 * values on each call.
 */
#include "app/ingest/event_workflow.h"

#include <QDir>
#include <QVariantMap>
#include <algorithm>

#include "app/ingest/card_drafts.h"
#include "app/ingest/import_texts.h"

namespace zelto {

namespace {

// A missing value or one that is not an object gives an empty map. Nothing is written back here,
// so an unreadable value stays stored as it was.
std::map<std::string, std::string> readDismissed(const UserDefaults& d) {
  std::map<std::string, std::string> out;
  auto v = d.value(EventWorkflow::dismissedKey);
  if (!v || !v->is_object()) return out;
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (!it.value().is_string()) return {};  // one bad value: the whole map is ignored
    out[it.key()] = it.value().get<std::string>();
  }
  return out;
}

// Keeps the stored order. As with the dismissed cards, one entry that is not a string discards the
// whole list: ["Japan", 5] reads as empty, not as "Japan".
std::vector<std::string> readNames(const UserDefaults& d) {
  auto v = d.value(EventWorkflow::recentNamesKey);
  if (!v || !v->is_array()) return {};
  std::vector<std::string> out;
  for (const Json& e : *v) {
    if (!e.is_string()) return {};
    out.push_back(e.get<std::string>());
  }
  return out;
}

}  // namespace

// Without a store, an in-memory one takes its place, so the other methods can use `defaults_`
// without a null check; what they save then lasts only as long as that store.
EventWorkflow::EventWorkflow(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent), defaults_(defaults ? std::move(defaults) : std::make_shared<InMemoryDefaults>()) {
  settings_ = EventWorkflowSettings::load(*defaults_);
  dismissed_ = readDismissed(*defaults_);
  recent_ = readNames(*defaults_);
}

void EventWorkflow::setSettings(const EventWorkflowSettings& s) {
  // Equal settings stop here, with no write and no signal. This lets callers pass back an
  // unchanged copy freely.
  if (s == settings_) return;
  settings_ = s;
  settings_.save(*defaults_);
  emit settingsChanged();
}

void EventWorkflow::dismissCard(const QString& key, const QString& name) {
  if (key.isEmpty()) return;  // a card without a UUID can never be dismissed
  // Dismissing a known key again replaces its name. The map is updated before the signal, so a
  // slot reading `dismissedCards` sees the new entry, and the write comes last because its failure
  // must not undo the choice.
  dismissed_[key.toStdString()] = name.toStdString();
  emit dismissedCardsChanged();
  saveDismissed();
}

void EventWorkflow::askAgain(const QString& key) {
  dismissed_.erase(key.toStdString());
  emit dismissedCardsChanged();
  saveDismissed();
}

// Writes the whole map as one object, so an erased card vanishes from the store too; an empty map
// is stored as {}.
void EventWorkflow::saveDismissed() {
  Json j = Json::object();
  for (const auto& [k, v] : dismissed_) j[k] = v;
  try {
    defaults_->set(dismissedKey, j);
  } catch (const std::exception&) {
    // kept in memory; the defaults file reports its own trouble
  }
}

void EventWorkflow::rememberNames(const std::vector<std::string>& names) {
  // The merged list is compared as a whole, order included, so a name that only moves to another
  // place still counts as a change and signals.
  auto next = rememberedNames(recent_, names);
  if (next != recent_) {
    recent_ = std::move(next);
    emit recentNamesChanged();
  }
  try {
    // A failed write is swallowed: the names stay usable for this run, and the caller, which has
    // an import to finish, gets no exception.
    defaults_->set(recentNamesKey, Json(recent_));
  } catch (const std::exception&) {
  }
}

QVariantList EventWorkflow::dismissedCardList() const {
  // The map yields its entries by key and the sort is stable, so cards of the same name stay in
  // key order. Names compare byte by byte: "Zoo" comes before "alpha".
  std::vector<std::pair<std::string, std::string>> byName(dismissed_.begin(), dismissed_.end());
  std::stable_sort(byName.begin(), byName.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  QVariantList out;
  for (const auto& [k, v] : byName) {
    out.append(QVariantMap{{"key", QString::fromStdString(k)}, {"name", QString::fromStdString(v)}});
  }
  return out;
}

void EventWorkflow::setValue(const QString& key, const QVariant& value) {
  // Every branch edits this copy. A key that matches no branch leaves it equal to `settings_`, so
  // `setSettings` neither saves nor signals. Numbers are pulled into range before they are stored:
  // a gap of 60 hours becomes 48, and a minimum of 0 photos becomes 1.
  EventWorkflowSettings s = settings_;
  const std::string k = key.toStdString();
  const std::string text = value.toString().toStdString();
  if (k == "enabled") s.enabled = value.toBool();
  else if (k == "promptOnCardInsert") s.promptOnCardInsert = value.toBool();
  else if (k == "askForNames") s.askForNames = value.toBool();
  else if (k == "ejectWhenDone") s.ejectWhenDone = value.toBool();
  else if (k == "openFirstEventWhenDone") s.openFirstEventWhenDone = value.toBool();
  else if (k == "secondBackupEnabled") s.secondBackupEnabled = value.toBool();
  else if (k == "separateCatalogs") s.separateCatalogs = value.toBool();
  else if (k == "eraseAfterVerifiedImport") s.eraseAfterVerifiedImport = value.toBool();
  else if (k == "importRoot") s.importRoot = text;
  else if (k == "secondBackupPath") s.secondBackupPath = text;
  else if (k == "catalogsFolder") s.catalogsFolder = text;
  else if (k == "importTemplate") s.naming.importTemplate = text;
  else if (k == "exportTemplate") s.naming.exportTemplate = text;
  else if (k == "eventGapHours") s.eventGapHours = std::clamp(value.toDouble(), 1.0, 48.0);
  else if (k == "minimumEventPhotos") s.minimumEventPhotos = std::clamp<qint64>(value.toLongLong(), 1, 50);
  setSettings(s);
}

void EventWorkflow::resetNames() {
  EventWorkflowSettings s = settings_;
  // Replaces both folder templates with their defaults and leaves the other settings alone.
  // Already default names cause no write.
  s.naming = EventNaming{};
  setSettings(s);
}

QVariantMap EventWorkflow::valueMap() const {
  const EventWorkflowSettings& s = settings_;
  const std::string home = QDir::homePath().toStdString();
  // The pane's example: an event of 10 October 2026, 08:00.
  const TimePoint sample = TimePoint(std::chrono::seconds(1791619200));
  auto q = [](const std::string& t) { return QString::fromStdString(t); };
  // The keys match those `setValue` accepts, apart from the derived texts: the two examples,
  // `gapText` and `minimumText`. Since `settingsChanged` announces the whole map, a template edit
  // refreshes its example as well. The 'g' format drops trailing zeros, so a gap of 3.0 reads "3
  // hours" and 2.5 reads "2.5 hours".
  return {{"enabled", s.enabled},
          {"promptOnCardInsert", s.promptOnCardInsert},
          {"askForNames", s.askForNames},
          {"ejectWhenDone", s.ejectWhenDone},
          {"openFirstEventWhenDone", s.openFirstEventWhenDone},
          {"secondBackupEnabled", s.secondBackupEnabled},
          {"separateCatalogs", s.separateCatalogs},
          {"eraseAfterVerifiedImport", s.eraseAfterVerifiedImport},
          {"importRoot", q(tildePath(s.importRoot, home))},
          {"secondBackupPath", q(tildePath(s.secondBackupPath, home))},
          {"catalogsFolder", q(tildePath(s.catalogsFolderURL(), home))},
          {"importTemplate", q(s.naming.importTemplate)},
          {"exportTemplate", q(s.naming.exportTemplate)},
          {"importExample", q("e.g. " + s.naming.importFolderName(sample, "japan", "Canon R5", 1))},
          {"exportExample", q("e.g. " + s.naming.exportFolderName(sample, "japan", "Canon R5", 1))},
          {"eventGapHours", s.eventGapHours},
          {"gapText", QString("Start a new event after a gap of %1 hours").arg(s.eventGapHours, 0, 'g')},
          {"minimumEventPhotos", qint64(s.minimumEventPhotos)},
          {"minimumText", q(minimumEventText(s.minimumEventPhotos))}};
}

}  // namespace zelto

#include "moc_event_workflow.cpp"
