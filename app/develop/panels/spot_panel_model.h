// app/develop/panels/spot_panel_model.h: what the Retouch group's spot controls
// read and call.
//
// Two groups of controls look alike: the tool settings (mode, size,
// feather, opacity of spots added next) are the develop model's and make
// no undo steps; the selected spot's rows change that spot in the recipe,
// a switch or button one undo step, a slider drag one step between
// `beginDrag` and `endDrag`. Nothing is kept here: a spot that undo took
// away simply stops being the selected one.
//
// Example:
//   SpotPanelModel spots(develop);
//   spots.setToolSetting("size", 48);       // new spots twice as large
//   spots.setSelectedMode("clone");         // one undo step
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

namespace zelto {

class DevelopModel;
struct HealSpot;

class SpotPanelModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int revision READ revision NOTIFY changed)
  Q_PROPERTY(bool toolActive READ toolActive WRITE setToolActive NOTIFY changed)
  Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY changed)
  Q_PROPERTY(QVariantList toolRows READ toolRows NOTIFY changed)
  Q_PROPERTY(bool hasSelected READ hasSelected NOTIFY changed)
  Q_PROPERTY(QString selectedMode READ selectedMode WRITE setSelectedMode NOTIFY changed)
  Q_PROPERTY(bool selectedEnabled READ selectedEnabled NOTIFY changed)
  Q_PROPERTY(QVariantList selectedRows READ selectedRows NOTIFY changed)
  Q_PROPERTY(int count READ count NOTIFY changed)
  Q_PROPERTY(QString countText READ countText NOTIFY changed)
  Q_PROPERTY(QString structure READ structure NOTIFY structureChanged)

 public:
  explicit SpotPanelModel(DevelopModel& develop, QObject* parent = nullptr);

  int revision() const { return revision_; }
  bool toolActive() const;
  void setToolActive(bool on);
  /// "heal" or "clone" for spots added next.
  QString mode() const;
  void setMode(const QString& m);
  /// Size, Feather and Opacity: maps of key, label, format, lower, upper, value, text.
  QVariantList toolRows() const;
  bool hasSelected() const;
  QString selectedMode() const;
  void setSelectedMode(const QString& m);
  bool selectedEnabled() const;
  /// Spot size, Spot feather and Spot opacity of the selected spot.
  QVariantList selectedRows() const;
  int count() const;
  /// "1 spot", "3 spots".
  QString countText() const;
  /// Moves only when another spot is selected, so a drag keeps its slider.
  QString structure() const { return structure_; }
  /// The slider rows of "tool" or "selected".
  Q_INVOKABLE QVariantList rows(const QString& block) const;
  /// The current value and text of the slider row `key` (0 and "" when there is none).
  Q_INVOKABLE double sliderValue(const QString& key) const;
  Q_INVOKABLE QString sliderText(const QString& key) const;

  /// "size", "feather" or "opacity": stored in the tool settings.
  Q_INVOKABLE void setToolSetting(const QString& key, double value);
  Q_INVOKABLE void beginDrag();
  Q_INVOKABLE void endDrag();
  /// "spot.size", "spot.feather" or "spot.opacity" of the selected spot, in place.
  Q_INVOKABLE void setSelectedValue(const QString& key, double value);
  Q_INVOKABLE void toggleSelectedEnabled();
  Q_INVOKABLE void repickSelected();
  Q_INVOKABLE void deleteSelected();
  Q_INVOKABLE void removeAll();

 signals:
  void changed();
  void structureChanged();

 private:
  void bump();
  QVariantMap findRow(const QString& key) const;
  const HealSpot* selectedSpot() const;
  /// One undo step changing the selected spot.
  void editSelected(const std::function<void(HealSpot&)>& change);

  DevelopModel& develop_;
  int revision_ = 0;
  QString structure_;
};

}  // namespace zelto
