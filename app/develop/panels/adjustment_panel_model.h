// app/develop/panels/adjustment_panel_model.h: what the adjustment panel's QML reads and calls.
//
// The panel keeps no photo data: every value is read from the develop
// model's recipe and every change goes through it, so undo, redo, presets
// and pasted settings show at once. `revision` moves on every recipe
// change; QML bindings that read recipe values name it so they re-run.
// A slider drag writes the recipe in place between `beginDrag` and
// `endDrag` (one undo step, none when it ends where it began); typed
// values, resets and switches are one undo step each, none when nothing
// changes. The chosen workspace, the collapsed groups and the histogram's
// open state are kept in user defaults ("develop.workspace",
// "develop.collapsedSections", "edit.histogramExpanded").
//
// Example:
//   AdjustmentPanelModel panel(develop, defaults);
//   panel.commitTyped("exposure", "+2.5 EV", -5, 5);   // exposure 2.5, one undo step
//   panel.setCollapsed("light", true);
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "presets/preset_scope.h"

namespace zelto {

class DevelopModel;
class MaskPanelModel;
class SpotPanelModel;
class PresetModel;
class UserDefaults;

class AdjustmentPanelModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int revision READ revision NOTIFY recipeChanged)
  Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY photoChanged)
  // The photo's edit can be changed (its recipe is in; it is shown or still decoding).
  Q_PROPERTY(bool canEdit READ canEdit NOTIFY photoChanged)
  // False while the open photo's saved recipe is still being read: no value is shown.
  Q_PROPERTY(bool recipeKnown READ recipeKnown NOTIFY photoChanged)
  Q_PROPERTY(bool isDefault READ isDefault NOTIFY recipeChanged)
  Q_PROPERTY(bool isMagicWorking READ isMagicWorking NOTIFY magicChanged)
  Q_PROPERTY(int workspace READ workspace WRITE setWorkspace NOTIFY workspaceChanged)
  Q_PROPERTY(QString collapsedRaw READ collapsedRaw NOTIFY collapsedChanged)
  Q_PROPERTY(bool histogramExpanded READ histogramExpanded WRITE setHistogramExpanded NOTIFY histogramExpandedChanged)
  Q_PROPERTY(bool showClipping READ showClipping WRITE setShowClipping NOTIFY toolsChanged)
  Q_PROPERTY(bool hasHistogram READ hasHistogram NOTIFY histogramChanged)
  Q_PROPERTY(double shadowClip READ shadowClip NOTIFY histogramChanged)
  Q_PROPERTY(double highlightClip READ highlightClip NOTIFY histogramChanged)
  Q_PROPERTY(bool canSync READ canSync NOTIFY canSyncChanged)
  Q_PROPERTY(QString wbMode READ wbMode WRITE setWbMode NOTIFY recipeChanged)
  Q_PROPERTY(bool bwEnabled READ bwEnabled WRITE setBwEnabled NOTIFY recipeChanged)
  Q_PROPERTY(double denoiseProgress READ denoiseProgress NOTIFY denoiseChanged)  // -1: none running
  Q_PROPERTY(QString denoiseError READ denoiseError NOTIFY denoiseChanged)
  // The note under Denoise while it runs without a trained model; empty otherwise.
  Q_PROPERTY(QString denoiseNote READ denoiseNote NOTIFY recipeChanged)
  Q_PROPERTY(bool pickingWB READ pickingWB WRITE setPickingWB NOTIFY toolsChanged)
  Q_PROPERTY(bool pickingSkin READ pickingSkin WRITE setPickingSkin NOTIFY toolsChanged)
  Q_PROPERTY(bool cropMode READ cropMode WRITE setCropMode NOTIFY toolsChanged)
  Q_PROPERTY(bool aspectLocked READ aspectLocked NOTIFY toolsChanged)
  Q_PROPERTY(bool showGuides READ showGuides WRITE setShowGuides NOTIFY toolsChanged)
  Q_PROPERTY(bool hasCrop READ hasCrop NOTIFY recipeChanged)
  Q_PROPERTY(bool perspectiveIdentity READ perspectiveIdentity NOTIFY recipeChanged)
  Q_PROPERTY(bool uprightAnalyzing READ uprightAnalyzing NOTIFY uprightChanged)
  Q_PROPERTY(QString uprightText READ uprightText NOTIFY uprightChanged)
  Q_PROPERTY(QVariantList workspaces READ workspaceList CONSTANT)
  // The Masks and Retouch groups' own models.
  Q_PROPERTY(QObject* masks READ masks CONSTANT)
  Q_PROPERTY(QObject* spots READ spots CONSTANT)

 public:
  AdjustmentPanelModel(DevelopModel& develop, std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);
  ~AdjustmentPanelModel() override;

  QObject* masks() const;
  QObject* spots() const;

  /// Called by the sync actions with a group's sections, or none for all;
  /// the sync commands are shown only while `setCanSync(true)`.
  std::function<void(std::optional<PresetScope>)> onSync;
  void setCanSync(bool v);

  int revision() const { return revision_; }
  bool hasPhoto() const;
  bool canEdit() const;
  bool recipeKnown() const;
  bool isDefault() const;
  bool isMagicWorking() const;
  int workspace() const { return workspace_; }
  void setWorkspace(int w);
  QString collapsedRaw() const { return collapsedRaw_; }
  bool histogramExpanded() const { return histogramExpanded_; }
  void setHistogramExpanded(bool v);
  bool showClipping() const;
  void setShowClipping(bool v);
  bool hasHistogram() const;
  double shadowClip() const;
  double highlightClip() const;
  bool canSync() const { return canSync_; }
  QString wbMode() const;
  void setWbMode(const QString& mode);
  bool bwEnabled() const;
  void setBwEnabled(bool on);
  QVariantList workspaceList() const;
  double denoiseProgress() const;
  QString denoiseError() const;
  QString denoiseNote() const;
  bool pickingWB() const;
  void setPickingWB(bool on);
  bool pickingSkin() const;
  void setPickingSkin(bool on);
  bool cropMode() const;
  void setCropMode(bool on);
  bool aspectLocked() const;
  bool showGuides() const;
  void setShowGuides(bool on);
  bool hasCrop() const;
  bool perspectiveIdentity() const;
  bool uprightAnalyzing() const;
  QString uprightText() const;
  /// The aspect buttons: maps of label, ratio (0: the photo's own) and help.
  Q_INVOKABLE QVariantList aspectButtons() const;
  /// An aspect button: ratio 0 is "Original"; portrait turns the ratio on its side.
  Q_INVOKABLE void chooseAspect(double ratio, bool portrait);
  Q_INVOKABLE void freeAspect();
  Q_INVOKABLE void clearCrop();
  Q_INVOKABLE void rotate(bool clockwise);
  Q_INVOKABLE void flipHorizontally();
  /// "level", "vertical" or "full".
  Q_INVOKABLE void autoUpright(const QString& mode);
  Q_INVOKABLE void fitCropToFrame();
  Q_INVOKABLE void resetPerspective();
  // Lens corrections and the camera profile.
  Q_PROPERTY(bool lensEnabled READ lensEnabled WRITE setLensEnabled NOTIFY recipeChanged)
  Q_PROPERTY(bool hasLensProfile READ hasLensProfile NOTIFY recipeChanged)
  Q_PROPERTY(QVariantList profileChoices READ profileChoices NOTIFY profilesChanged)
  Q_PROPERTY(QString profileTag READ profileTag WRITE setProfileTag NOTIFY recipeChanged)
  Q_PROPERTY(QString lensStatus READ lensStatus NOTIFY lensChanged)
  Q_PROPERTY(QVariantList lensResults READ lensResults NOTIFY lensChanged)
  Q_PROPERTY(QString lensQuery READ lensQuery WRITE setLensQuery NOTIFY lensQueryChanged)
 public:
  bool lensEnabled() const;
  void setLensEnabled(bool on);
  bool hasLensProfile() const;
  /// Maps of tag and title: neutral, the built-in looks, then the imported profiles (after a divider, tag "").
  QVariantList profileChoices() const;
  QString profileTag() const;
  void setProfileTag(const QString& tag);
  /// Imports a ".dcp" file chosen by the user (a local file URL or path).
  Q_INVOKABLE void importProfile(const QString& file);
  QString lensStatus() const;
  /// Maps of maker, model and title (maker, a space, model), in the model's order.
  QVariantList lensResults() const;
  /// The search field's text; kept while the panel lives.
  QString lensQuery() const { return lensQuery_; }
  void setLensQuery(const QString& query);
  Q_INVOKABLE void detectLens();
  /// Searches the lens database for `lensQuery`.
  Q_INVOKABLE void searchLenses();
  /// Applies the calibration of the result at `index`; nothing for an index out of range.
  Q_INVOKABLE void applyLens(int index);
  // The copy-settings sheet, shown while `showCopySheet`.
  Q_PROPERTY(bool showCopySheet READ showCopySheet WRITE setShowCopySheet NOTIFY clipboardChanged)
 public:
  bool showCopySheet() const;
  void setShowCopySheet(bool v);
  /// Maps of bits and title, the sixteen sections in bit order.
  Q_INVOKABLE QVariantList copySections() const;
  /// Maps of title and bits: the quick scopes.
  Q_INVOKABLE QVariantList quickScopes() const;
  Q_INVOKABLE bool scopeHas(int scope, int bits) const;
  Q_INVOKABLE int scopeWith(int scope, int bits, bool on) const;
  /// Copies the recipe with the scope to the develop clipboard.
  Q_INVOKABLE void copySettings(int scope);
  /// A press on the panel while the photo's saved edits are read: says it changes nothing yet.
  Q_INVOKABLE void refuseWhileEditsAreRead();
  // Versions and snapshots of the open photo.
  Q_PROPERTY(QVariantList versions READ versions NOTIFY versionsChanged)
  Q_PROPERTY(QVariantList snapshots READ snapshots NOTIFY versionsChanged)
 public:
  /// Maps of id, name, isDefault and active.
  QVariantList versions() const;
  /// Maps of id and name, newest first.
  QVariantList snapshots() const;
  Q_INVOKABLE void switchVersion(qint64 id);
  Q_INVOKABLE void makeDefaultVersion(qint64 id);
  Q_INVOKABLE void deleteVersion(qint64 id);
  Q_INVOKABLE void newVirtualCopy();
  Q_INVOKABLE void takeSnapshot(const QString& name);
  Q_INVOKABLE void restoreSnapshot(qint64 id);
  Q_INVOKABLE void deleteSnapshot(qint64 id);
  // The presets section: hover to preview, click to apply, save the current look.
  Q_PROPERTY(QString hoveredPreset READ hoveredPreset NOTIFY hoveredPresetChanged)
 public:
  /// The presets model the section shows (none: no presets section).
  void setPresets(PresetModel* presets) { presets_ = presets; }
  /// The id of the preset whose preview is showing; empty for none.
  QString hoveredPreset() const;
  Q_INVOKABLE void enterPreset(const QString& id);
  Q_INVOKABLE void leavePreset(const QString& id);
  /// Blends the preset in at the presets model's strength: one undo step when it changes the recipe.
  Q_INVOKABLE void applyPreset(const QString& id);
  Q_INVOKABLE void saveCurrentLook();
  /// Noise reduction from the open photo's ISO; nothing without a photo file.
  Q_INVOKABLE void autoNoiseReduction();
  /// "Denoising, 42 percent".
  Q_INVOKABLE QString denoiseLabel(double progress) const;

  // ---- sliders ------------------------------------------------------------------
  /// The block's sliders: maps of label, key, lower, upper, format, neutral, help.
  Q_INVOKABLE QVariantList sliders(const QString& block, const QString& variant = {}) const;
  Q_INVOKABLE double value(const QString& key) const;
  Q_INVOKABLE QString formatValue(const QString& format, double value) const;
  Q_INVOKABLE QString entryText(double value) const;
  Q_INVOKABLE bool isChanged(double value, double neutral) const;
  Q_INVOKABLE void beginDrag();
  /// Writes the value in place, without an undo entry (inside a drag).
  Q_INVOKABLE void dragTo(const QString& key, double value);
  Q_INVOKABLE void endDrag();
  /// One undo step when the parsed, clamped value changes the recipe; false when the text forms no number.
  Q_INVOKABLE bool commitTyped(const QString& key, const QString& text, double lower, double upper);
  Q_INVOKABLE void resetField(const QString& key, double neutral);
  /// Sets the clamped value as one undo step (a keyboard step of the slider).
  Q_INVOKABLE void stepTo(const QString& key, double value, double lower, double upper);

  // ---- tone curve ("rgb", "red", "green", "blue") ------------------------------------------
  /// The channel's points as [x, y, x, y…].
  Q_INVOKABLE QVariantList curvePoints(const QString& channel) const;
  /// The curve's value at 129 evenly spaced inputs from 0 to 1.
  Q_INVOKABLE QVariantList curveSamples(const QString& channel) const;
  Q_INVOKABLE bool isCurveIdentity(const QString& channel) const;
  /// Starts a drag: grabs the point within 0.05 or adds one; returns its index.
  Q_INVOKABLE int curvePress(const QString& channel, double x, double y);
  Q_INVOKABLE void curveMove(const QString& channel, int index, double x, double y);
  Q_INVOKABLE void curveRelease();
  /// Removes the interior point within 0.05 of (x, y), one undo step.
  Q_INVOKABLE void curveRemoveNear(const QString& channel, double x, double y);
  Q_INVOKABLE void curveReset(const QString& channel);

  // ---- groups and workspaces -------------------------------------------------------
  Q_INVOKABLE QStringList groupsOf(int workspace) const;
  Q_INVOKABLE QString groupTitle(const QString& group) const;
  Q_INVOKABLE bool isEdited(const QString& group) const;
  Q_INVOKABLE bool isWorkspaceEdited(int workspace) const;
  Q_INVOKABLE bool isCollapsed(const QString& group) const;
  Q_INVOKABLE void setCollapsed(const QString& group, bool collapsed);
  Q_INVOKABLE bool hasSyncScope(const QString& group) const;
  Q_INVOKABLE void resetGroup(const QString& group);
  Q_INVOKABLE void sync(const QString& group);
  Q_INVOKABLE void syncAll();
  /// Whether a colour sub-section is in use: "mixer", "grading", "bw", "skin".
  Q_INVOKABLE bool isSubsectionActive(const QString& name) const;
  Q_INVOKABLE bool skinIsDefault() const;
  Q_INVOKABLE void resetSkin();
  /// The target skin colour as "#rrggbb".
  Q_INVOKABLE QString skinTargetColour() const;

  // ---- header ----------------------------------------------------------------------
  Q_INVOKABLE void magic();
  Q_INVOKABLE void resetAll();
  /// Three closed outlines (red, green, blue) of the histogram in a w x h canvas: [[x, y, x, y…], …].
  Q_INVOKABLE QVariantList histogramOutlines(double width, double height) const;
  Q_INVOKABLE QString clippingHelp(double fraction) const;
  Q_INVOKABLE bool clippingNoticeable(double fraction) const;
  /// Ends the pointer tools, as when the panel goes away.
  Q_INVOKABLE void endTools();

 signals:
  void recipeChanged();
  void photoChanged();
  void magicChanged();
  void workspaceChanged();
  void collapsedChanged();
  void histogramExpandedChanged();
  void toolsChanged();
  void histogramChanged();
  void canSyncChanged();
  void denoiseChanged();
  void uprightChanged();
  void profilesChanged();
  void lensChanged();
  void lensQueryChanged();
  void clipboardChanged();
  void versionsChanged();
  void hoveredPresetChanged();

 private:
  void storeWorkspace();
  void leaveAndEnter(int previous, int next);
  void followCropMode();
  /// One undo step when the value changes the field.
  void setField(const QString& key, double value);

  DevelopModel& develop_;
  std::shared_ptr<UserDefaults> defaults_;
  int revision_ = 0;
  int workspace_ = 0;
  QString collapsedRaw_;
  bool histogramExpanded_ = true;
  bool canSync_ = false;
  bool wasCropMode_ = false;
  std::unique_ptr<MaskPanelModel> masks_;
  std::unique_ptr<SpotPanelModel> spots_;
  PresetModel* presets_ = nullptr;
  std::optional<std::string> hovered_;
  QString lensQuery_;
};

}  // namespace zelto
