// app/presets/preset_model.h: the application's one model of develop presets.
//
// Created once at start-up and shared by every screen that offers presets
// (the editor's presets section, the tether window's picker, the rules
// pane). It lists the built-in and the user's presets, holds the fields of
// the "Save current look" form (name, included sections, the strength at
// which presets are applied, 0...100), saves the current recipe as a user
// preset and deletes user presets. `message` is the one line under the
// form ("Saved “Name”.", "Could not save preset: …").
//
// Store work runs off the GUI thread, one job at a time; its answer comes
// back on the GUI thread. Reloads (at creation, after a save, after a
// delete) are numbered and only a listing newer than the one shown is
// applied, so a slow first reload can never hide a preset just saved.
// Until the first listing arrives `presets` holds the built-in presets.
// Every property notifies only when its value changes.
//
// Example:
//   PresetModel presets;                         // the default presets folder
//   presets.setNewName("  Night  ");
//   presets.save(develop.recipe());              // "Night", group "User"
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/develop/background_jobs.h"
#include "app/presets/preset_grouping.h"
#include "presets/develop_preset.h"

namespace zelto {

class PresetStore;

class PresetModel : public QObject {
  Q_OBJECT
  /// Maps of id, name, group and builtIn, in listing order.
  Q_PROPERTY(QVariantList presets READ presetRows NOTIFY presetsChanged)
  /// Maps of name and presets (maps as above), in group order.
  Q_PROPERTY(QVariantList groupedPresets READ groupedRows NOTIFY presetsChanged)
  Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)
  Q_PROPERTY(QString newName READ newNameText WRITE setNewNameText NOTIFY newNameChanged)
  Q_PROPERTY(int saveScope READ saveScopeRaw WRITE setSaveScopeRaw NOTIFY saveScopeChanged)
  Q_PROPERTY(double strength READ strength WRITE setStrength NOTIFY strengthChanged)
  /// Maps of bits and label: the sixteen sections in bit order.
  Q_PROPERTY(QVariantList orderedSections READ orderedSectionRows CONSTANT)

 public:
  using StoreJob = BackgroundJob;
  using StoreRunner = JobRunner;

  /// No store: one over `PresetStore::defaultDirectory()`. No runner: one
  /// job at a time on the shared worker pool. Starts the first reload.
  explicit PresetModel(std::shared_ptr<PresetStore> store = nullptr, StoreRunner runner = {},
                       QObject* parent = nullptr);
  ~PresetModel() override;

  const std::vector<DevelopPreset>& presets() const { return presets_; }
  std::vector<PresetGroup> groupedPresets() const { return groupPresets(presets_); }
  /// The listed preset with `id`, or none.
  const DevelopPreset* preset(const std::string& id) const;
  const std::shared_ptr<PresetStore>& store() const { return store_; }
  const std::optional<std::string>& message() const { return message_; }
  const std::string& newName() const { return newName_; }
  void setNewName(std::string name);
  PresetScope saveScope() const { return saveScope_; }
  void setSaveScope(PresetScope scope);
  double strength() const { return strength_; }
  /// Clamped to 0...100; a value that is not finite is ignored.
  void setStrength(double percent);

  /// Saves `recipe`'s sections of `saveScope` as a new user preset named
  /// the trimmed `newName`; nothing for a blank name. Returns at once.
  void save(const EditRecipe& recipe);
  /// Deletes a user preset, then reloads; `done` on the GUI thread at the end.
  void deletePreset(const DevelopPreset& preset, std::function<void()> done = {});
  Q_INVOKABLE void deletePreset(const QString& id);
  /// A section's label; "Other" for anything but a single section bit.
  Q_INVOKABLE QString sectionLabel(int bits) const;
  Q_INVOKABLE bool scopeHas(int scope, int bits) const;
  Q_INVOKABLE int scopeWith(int scope, int bits, bool on) const;

  QVariantList presetRows() const;
  QVariantList groupedRows() const;
  QString messageText() const;
  QString newNameText() const;
  void setNewNameText(const QString& name) { setNewName(name.toStdString()); }
  int saveScopeRaw() const { return static_cast<int>(saveScope_.rawValue); }
  void setSaveScopeRaw(int raw) { setSaveScope(PresetScope{static_cast<std::uint32_t>(raw)}); }
  QVariantList orderedSectionRows() const;

 signals:
  void presetsChanged();
  void messageChanged();
  void newNameChanged();
  void saveScopeChanged();
  void strengthChanged();

 private:
  void reload(std::function<void()> done = {});
  void setPresets(std::vector<DevelopPreset> presets);
  void setMessage(std::optional<std::string> text);

  std::shared_ptr<PresetStore> store_;
  StoreRunner runner_;
  std::shared_ptr<void> runnerState_;  // the default runner
  std::vector<DevelopPreset> presets_;
  std::optional<std::string> message_;
  std::string newName_;
  PresetScope saveScope_ = PresetScope::lookOnly;
  double strength_ = 100;
  std::uint64_t reloadsStarted_ = 0;
  std::uint64_t newestShown_ = 0;
};

/// Maps of bits and label: the sixteen sections in bit order, for section checklists.
QVariantList sectionChecklistRows();

/// The description shown after "Could not save preset: " and the like.
std::string presetErrorText(const std::exception& error);

}  // namespace zelto
