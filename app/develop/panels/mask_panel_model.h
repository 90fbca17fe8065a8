// app/develop/panels/mask_panel_model.h: what the Masks group of the adjustment
// panel reads and calls: the layer list, the selected layer's detail
// (overlay switch, inversion, opacity, selection components, the edited
// shape's controls, range limits and the thirteen local adjustments).
//
// It keeps nothing of the photo: every value comes from the develop
// model and every change goes through it, so the panel follows undo,
// redo, presets and pasted settings. `revision` moves with every change
// of the recipe or the mask tool state; QML bindings name it to re-run.
// Sliders are rows of key, label, format, range, value and text; a drag
// writes in place between `beginDrag` and `endDrag` (one undo step, none
// when nothing changed); switches and buttons are one undo step each.
// Actions name layers and components by id and do nothing when they are
// gone.
//
// Example:
//   MaskPanelModel masks(develop);
//   masks.addLayer("radial");                 // "Radial gradient 1", selected
//   masks.beginDrag(); masks.setSlider("local.exposure", 1); masks.endDrag();
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <string>

namespace zelto {

class DevelopModel;
struct LocalAdjustment;

class MaskPanelModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int revision READ revision NOTIFY changed)
  Q_PROPERTY(QVariantList layers READ layers NOTIFY changed)
  Q_PROPERTY(QVariantList newLayerMenu READ newLayerMenu CONSTANT)
  Q_PROPERTY(QString selectedID READ selectedID NOTIFY changed)
  Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
  Q_PROPERTY(bool showDeselect READ showDeselect NOTIFY changed)
  Q_PROPERTY(QString pickingRange READ pickingRange NOTIFY changed)
  Q_PROPERTY(QString aiProgress READ aiProgress NOTIFY changed)
  Q_PROPERTY(QString aiError READ aiError NOTIFY changed)
  Q_PROPERTY(bool showMaskOverlay READ showMaskOverlay WRITE setShowMaskOverlay NOTIFY changed)
  Q_PROPERTY(bool invert READ invert WRITE setInvert NOTIFY changed)
  Q_PROPERTY(QVariantMap selection READ selection NOTIFY changed)
  Q_PROPERTY(QVariantMap shapeEditor READ shapeEditor NOTIFY changed)
  Q_PROPERTY(QVariantMap rangeLimits READ rangeLimits NOTIFY changed)
  Q_PROPERTY(QVariantList adjustments READ adjustments NOTIFY changed)
  Q_PROPERTY(QVariantMap opacityRow READ opacityRow NOTIFY changed)
  Q_PROPERTY(QString structure READ structure NOTIFY structureChanged)

 public:
  explicit MaskPanelModel(DevelopModel& develop, QObject* parent = nullptr);

  int revision() const { return revision_; }
  /// Maps of id, title (shown name), name (stored), enabled, components, index, last, selected.
  QVariantList layers() const;
  /// The New Layer menu: a header (header true, title) before each section's
  /// items (kind, title, symbol, ai).
  QVariantList newLayerMenu() const;
  QString selectedID() const;
  bool hasSelection() const;
  bool showDeselect() const;
  QString pickingRange() const;
  QString aiProgress() const;
  QString aiError() const;
  bool showMaskOverlay() const;
  void setShowMaskOverlay(bool on);
  bool invert() const;
  void setInvert(bool on);
  /// baseTitle, baseIsAI, editingBase, canAdd, components: maps of id, op, title, invert, isAI, editing.
  QVariantMap selection() const;
  /// kind ("" none, "linear", "radial", "brush", "ai"), sliders, invert, erase, missing, sky.
  QVariantMap shapeEditor() const;
  /// luminanceOn, colorOn, luminance and color (slider rows), swatch.
  QVariantMap rangeLimits() const;
  /// The thirteen local adjustment rows in screen order.
  QVariantList adjustments() const;
  QVariantMap opacityRow() const;
  /// Moves only when the set of slider rows changes (another layer, shape
  /// kind, edited component or limit), so a drag keeps its slider.
  QString structure() const { return structure_; }
  /// The slider rows of "opacity", "shape", "luminance", "color" or "adjustments".
  Q_INVOKABLE QVariantList rows(const QString& block) const;
  /// The current value and text of the slider row `key` (0 and "" when there is none).
  Q_INVOKABLE double sliderValue(const QString& key) const;
  Q_INVOKABLE QString sliderText(const QString& key) const;

  // ---- the list ------------------------------------------------------------------
  /// "linear", "radial", "brush", "colorRange", "luminanceRange", "subject", "background", "people", "sky".
  Q_INVOKABLE void addLayer(const QString& kind);
  Q_INVOKABLE void deselect();
  Q_INVOKABLE void toggleSelection(const QString& id);
  Q_INVOKABLE void setEnabled(const QString& id, bool on);
  Q_INVOKABLE void rename(const QString& id, const QString& name);
  Q_INVOKABLE void duplicate(const QString& id);
  Q_INVOKABLE void move(const QString& id, int offset);
  Q_INVOKABLE void remove(const QString& id);

  // ---- the selected layer's detail ---------------------------------------------------
  Q_INVOKABLE void beginDrag();
  Q_INVOKABLE void endDrag();
  /// A slider row's new value, by the row's key.
  Q_INVOKABLE void setSlider(const QString& key, double value);
  /// "add", "subtract" or "intersect".
  Q_INVOKABLE void setComponentOp(const QString& componentID, const QString& op);
  Q_INVOKABLE void setComponentInvert(const QString& componentID, bool on);
  /// "" edits the layer's own shape.
  Q_INVOKABLE void editComponent(const QString& componentID);
  Q_INVOKABLE void removeComponent(const QString& componentID);
  Q_INVOKABLE void addComponent(const QString& op, const QString& kind);
  Q_INVOKABLE void setShapeInvert(bool on);
  Q_INVOKABLE void setBrushErase(bool on);
  Q_INVOKABLE void clearStrokes();
  Q_INVOKABLE void recompute();
  Q_INVOKABLE void setLuminanceLimit(bool on);
  Q_INVOKABLE void setColorLimit(bool on);
  /// The eyedroppers: "color" or "luminance"; pressing the waiting one cancels it.
  Q_INVOKABLE void toggleRangePick(const QString& kind);

 signals:
  void changed();
  void structureChanged();

 private:
  void bump();
  QVariantMap findRow(const QString& key) const;
  std::string selected() const;
  void updateSelected(const std::function<void(LocalAdjustment&)>& change);

  DevelopModel& develop_;
  int revision_ = 0;
  QString structure_;
};

}  // namespace zelto
