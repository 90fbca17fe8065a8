// app/shell/settings_model.h: the settings window's stored settings and actions.
//
// Each setting reads its user-defaults key when asked and writes it when
// set, so every change is stored at once and read where it is used:
//   "settingsTab"             text, "general"  the tab the window opens on
//   "previewCacheGB"          number, 2        disk preview cache, from the next launch
//   "appearance"              "dark"/"system", "dark"  applied at once
//   "lookUpPlaceNames"        Boolean, true    place-name lookup
//   "cull.startOnSuggestion"  Boolean, true    cull groups open on the suggestion
//   "edit.beforeKeepsCrop"    Boolean, true    the before view keeps the crop
// A value of the wrong type reads as its default. A write that cannot be
// saved keeps the value for this session; `unsavedText` says so, and why,
// for as long as the settings' writes fail (the library window's notice and
// the top of this window show it), and is empty once one goes in again. `tabs` and `sections` list what this build has: the
// General tab with its preview-cache and appearance sections, and the
// panes of the other features as they are built. The preview cache's size
// is measured and the cache cleared on the worker pool.
//
// Example (QML):
//   ComboBox { model: settings.cacheChoices; onActivated: settings.cacheGB = ... }
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <cstdint>
#include <memory>
#include <string>

#include "app/shell/commands/shell_features.h"

namespace zelto {

class GuiGate;
class LibraryModel;
class UserDefaults;
class Appearance;

class SettingsModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY changed)
  Q_PROPERTY(double cacheGB READ cacheGB WRITE setCacheGB NOTIFY changed)
  Q_PROPERTY(QString appearance READ appearance WRITE setAppearance NOTIFY changed)
  Q_PROPERTY(bool lookUpPlaceNames READ lookUpPlaceNames WRITE setLookUpPlaceNames NOTIFY changed)
  Q_PROPERTY(bool cullStartsOnSuggestion READ cullStartsOnSuggestion WRITE setCullStartsOnSuggestion
                 NOTIFY changed)
  Q_PROPERTY(bool beforeKeepsCrop READ beforeKeepsCrop WRITE setBeforeKeepsCrop NOTIFY changed)
  Q_PROPERTY(bool showPerfHUD READ showPerfHUD WRITE setShowPerfHUD NOTIFY changed)
  Q_PROPERTY(qint64 cacheBytes READ cacheBytes NOTIFY cacheBytesChanged)
  Q_PROPERTY(QString cacheBytesText READ cacheBytesText NOTIFY cacheBytesChanged)
  Q_PROPERTY(QVariantList cacheChoices READ cacheChoices CONSTANT)
  Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
  Q_PROPERTY(QStringList sections READ sections CONSTANT)
  Q_PROPERTY(QString unsavedText READ unsavedText NOTIFY unsavedChanged)

 public:
  SettingsModel(LibraryModel& library, std::shared_ptr<UserDefaults> defaults, Appearance& appearance,
                Features built, QObject* parent = nullptr);
  ~SettingsModel() override;

  QString tab() const;
  void setTab(const QString& t);
  double cacheGB() const;
  void setCacheGB(double gb);
  QString appearance() const;
  void setAppearance(const QString& a);
  bool lookUpPlaceNames() const;
  void setLookUpPlaceNames(bool v);
  bool cullStartsOnSuggestion() const;
  void setCullStartsOnSuggestion(bool v);
  bool beforeKeepsCrop() const;
  void setBeforeKeepsCrop(bool v);
  /// "showPerfHUD", default off: the edit canvas's performance display.
  bool showPerfHUD() const;
  void setShowPerfHUD(bool v);

  qint64 cacheBytes() const { return cacheBytes_; }
  QString cacheBytesText() const;
  /// [{value, text}] for 0.5, 1, 2, 5, 10 and 20 GB ("0.5 GB" … "20 GB").
  QVariantList cacheChoices() const;
  /// [{tag, label}] of the tabs of this build, in order.
  QVariantList tabs() const;
  /// The General tab's sections of this build, in order.
  QStringList sections() const;
  /// "Settings are not being saved: <why>. Changes hold until Zelto
  /// quits." while the settings' writes fail; empty while they go in.
  QString unsavedText() const { return unsavedText_; }

  /// The catalog file "catalog.sqlite" of `catalogDirectory`, as the
  /// Catalog section shows it: the home folder written as "~".
  Q_INVOKABLE QString catalogFileText(const QString& catalogDirectory) const;

  /// Measures the disk preview cache in the background.
  Q_INVOKABLE void measureCache();
  /// Empties both preview caches, then measures the disk cache again.
  Q_INVOKABLE void clearPreviewCache();

 signals:
  void changed();
  void cacheBytesChanged();
  void unsavedChanged();

 private:
  template <class T>
  void write(const char* key, T value);
  void setCacheBytes(std::int64_t bytes);
  void setWriteProblem(const std::string& why);

  LibraryModel& library_;
  std::shared_ptr<UserDefaults> defaults_;
  Appearance& appearance_;
  Features built_;
  std::int64_t cacheBytes_ = 0;
  QString unsavedText_;
  std::shared_ptr<GuiGate> gate_;  // closed when the model goes
};

/// "%g GB" of `gb`, locale-free ("0.5 GB", "20 GB").
QString gigabytesText(double gb);

/// `path` with the home folder `home` written as "~" where the path lies in
/// it ("/home/ann/x" → "~/x"); a path elsewhere, or one that merely starts
/// with the same letters ("/home/anna"), is kept as it is.
QString homeAbbreviatedPath(const QString& path, const QString& home);

}  // namespace zelto
