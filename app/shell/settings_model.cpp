/*
 * Puts the stored settings before the settings window as properties. A setter compares with its
 * getter, stores the value through `write` and emits `changed`; the getters read the defaults
 * again, so the model keeps no copy of a setting. Slow work on the preview cache runs on the
 * worker pool and its results return through the gate, as do reports of failed writes. The gate is
 * closed first when the model is destroyed.
 */
#include "app/shell/settings_model.h"

#include <QDir>
#include <array>
#include <filesystem>
#include <cstdio>

#include "app/library/gui_gate.h"
#include "app/library/library_model.h"
#include "app/shell/appearance.h"
#include "app/shell/view_slots.h"
#include "platform/core/byte_count.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/worker_pool.h"

namespace zelto {

namespace {

// These are only the sizes offered: `setCacheGB` stores the number it is given, so a stored size
// need not be one of them.
constexpr std::array<double, 6> kCacheChoices = {0.5, 1, 2, 5, 10, 20};

// A row of either table below. `needs` is held against the features of the build, and the order of
// the rows is the order shown.
struct Tab {
  const char* tag;
  const char* label;
  Features needs;
};

// The General tab, then the panes of the other features.
const Tab kTabs[] = {{"general", "General", {}},
                     {"import", "Import", Feature::cardImport},
                     {"rules", "Rules", Feature::develop},  // the rules model lives with the presets
                     {"archive", "Archive", Feature::archive},
                     {"updates", "Updates", Feature::updates},
                     {"privacy", "Privacy", Feature::telemetryCentre}};

const Tab kSections[] = {{"previewCache", "Preview cache", {}},
                         {"watchedFolders", "Watched folders", Feature::watch},
                         {"catalog", "Catalog", Feature::catalogs},
                         {"appearance", "Appearance", {}},
                         {"editing", "Editing", Feature::develop},
                         {"cull", "Cull", Feature::cull},
                         {"location", "Location", Feature::metadata},
                         {"welcome", "Welcome", Feature::onboarding}};

}  // namespace

QString gigabytesText(double gb) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", gb);  // digits and '.' only: no locale mark
  // `%g` drops trailing zeros but takes the decimal mark from the C locale in force, so a comma is
  // turned back into a point: "0,5" becomes "0.5 GB".
  return QString::fromLatin1(text).replace(',', '.') + " GB";
}

QString homeAbbreviatedPath(const QString& path, const QString& home) {
  QString root = home;
  while (root.size() > 1 && root.endsWith('/')) root.chop(1);
  // An empty home must stop here: every absolute path starts with "" + "/", so "/srv/x" would come
  // out as "~/srv/x".
  if (root.isEmpty() || root == "/") return path;
  if (path == root) return QStringLiteral("~");
  // The kept part begins at the slash: "/home/ann" has nine characters, and "/home/ann/x" without
  // them is "/x", giving "~/x".
  if (path.startsWith(root + '/')) return QStringLiteral("~") + path.mid(root.size());
  return path;
}

SettingsModel::SettingsModel(LibraryModel& library, std::shared_ptr<UserDefaults> defaults,
                             Appearance& appearance, Features built, QObject* parent)
    : QObject(parent),
      library_(library),
      defaults_(std::move(defaults)),
      appearance_(appearance),
      built_(built),
      gate_(std::make_shared<GuiGate>(this)) {
  // A settings write that fails is said until one goes in again; the
  // changes stay in memory and go with the next write.
  defaults_->onWriteProblem([gate = gate_, this](const std::string& why) {
    // The callback holds its own share of the gate and goes through it first; the model is touched
    // only in the posted step.
    gate->post([this, why] { setWriteProblem(why); });
  });
}

SettingsModel::~SettingsModel() {
  // Worker jobs and the write callback may still hold the gate after the model is gone, so it is
  // closed before any member goes.
  gate_->close();
  defaults_->onWriteProblem(nullptr);
}

void SettingsModel::setWriteProblem(const std::string& why) {
  // An empty reason means that writes go in again, and clears the notice.
  const QString text =
      why.empty() ? QString() : QString::fromStdString("Settings are not being saved: " + why + ". Changes hold until Zelto quits.");
  // A failure repeated for the same reason gives the same text and emits nothing.
  if (text == unsavedText_) return;
  unsavedText_ = text;
  emit unsavedChanged();
}

// Stores the value and tells the bound properties through their one shared signal. Callers compare
// with the current value first, so a control that writes back what it has just read causes no
// second write or signal.
template <class T>
void SettingsModel::write(const char* key, T value) {
  defaults_->set(key, Json(value));  // a write that fails is said by `unsavedText`
  emit changed();
}

QString SettingsModel::tab() const { return QString::fromStdString(defaults_->stringOr("settingsTab", "general")); }
void SettingsModel::setTab(const QString& t) {
  if (t != tab()) write("settingsTab", t.toStdString());
}

double SettingsModel::cacheGB() const { return defaults_->doubleOr("previewCacheGB", 2.0); }
void SettingsModel::setCacheGB(double gb) {
  if (gb != cacheGB()) write("previewCacheGB", gb);
}

QString SettingsModel::appearance() const {
  // Stored text other than "system" reads as "dark", also an unknown word.
  return defaults_->stringOr("appearance", "dark") == "system" ? "system" : "dark";
}
void SettingsModel::setAppearance(const QString& a) {
  if (a == appearance()) return;
  write("appearance", a == "system" ? std::string("system") : std::string("dark"));
  // Comes after the write because `apply` is given no value here.
  appearance_.apply();
}

bool SettingsModel::lookUpPlaceNames() const { return defaults_->boolOr("lookUpPlaceNames", true); }
void SettingsModel::setLookUpPlaceNames(bool v) {
  if (v == lookUpPlaceNames()) return;
  write("lookUpPlaceNames", v);
  // Switching on starts the library's background work; switching off only stores the choice.
  if (v) library_.startBackgroundWork();
}

bool SettingsModel::cullStartsOnSuggestion() const { return defaults_->boolOr("cull.startOnSuggestion", true); }
void SettingsModel::setCullStartsOnSuggestion(bool v) {
  if (v != cullStartsOnSuggestion()) write("cull.startOnSuggestion", v);
}

bool SettingsModel::showPerfHUD() const { return defaults_->boolOr("showPerfHUD", false); }
void SettingsModel::setShowPerfHUD(bool v) {
  if (v != showPerfHUD()) write("showPerfHUD", v);
}

bool SettingsModel::beforeKeepsCrop() const { return defaults_->boolOr("edit.beforeKeepsCrop", true); }
void SettingsModel::setBeforeKeepsCrop(bool v) {
  if (v != beforeKeepsCrop()) write("edit.beforeKeepsCrop", v);
}

QString SettingsModel::cacheBytesText() const { return QString::fromStdString(formatByteCount(cacheBytes_)); }

QVariantList SettingsModel::cacheChoices() const {
  QVariantList out;
  for (double gb : kCacheChoices) out.append(QVariantMap{{"value", gb}, {"text", gigabytesText(gb)}});
  return out;
}

QVariantList SettingsModel::tabs() const {
  QVariantList out;
  for (const Tab& t : kTabs) {
    // A feature's tab shows once its pane is built too.
    const bool hasPane = std::string_view(t.tag) == "general" || !viewURL(std::string("settings.") + t.tag).empty();
    // A pane is looked up under "settings." and the tag, so "rules" asks for "settings.rules".
    if (built_.covers(t.needs) && hasPane) out.append(QVariantMap{{"tag", t.tag}, {"label", t.label}});
  }
  return out;
}

QStringList SettingsModel::sections() const {
  QStringList out;
  for (const Tab& s : kSections) {
    if (built_.covers(s.needs)) out.append(s.tag);
  }
  return out;
}

QString SettingsModel::catalogFileText(const QString& catalogDirectory) const {
  // Joining as paths makes "/a" and "/a/" both give "/a/catalog.sqlite".
  const QString file = QString::fromStdString((std::filesystem::path(catalogDirectory.toStdString()) / "catalog.sqlite").string());
  return homeAbbreviatedPath(file, QDir::homePath());
}

void SettingsModel::setCacheBytes(std::int64_t bytes) {
  if (bytes == cacheBytes_) return;
  cacheBytes_ = bytes;
  emit cacheBytesChanged();
}

// The job holds a plain pointer to the previews, which must outlive it; the measured size returns
// through the gate, where the model is used again.
void SettingsModel::measureCache() {
  PreviewProvider* previews = &library_.previews();
  WorkerPool::shared().submit(
      [gate = gate_, previews, self = this] {
        std::int64_t bytes = previews->diskUsage();
        gate->post([self, bytes] {
          self->setCacheBytes(bytes);
        });
      },
      Priority::userInitiated);
}

// Clearing and measuring share one job, so the size is read after the clearing ends and shows what
// is really left on disk, not an assumed zero.
void SettingsModel::clearPreviewCache() {
  PreviewProvider* previews = &library_.previews();
  WorkerPool::shared().submit(
      [gate = gate_, previews, self = this] {
        previews->clearAll();
        std::int64_t bytes = previews->diskUsage();
        gate->post([self, bytes] {
          self->setCacheBytes(bytes);
        });
      },
      Priority::userInitiated);
}

}  // namespace zelto

#include "moc_settings_model.cpp"
