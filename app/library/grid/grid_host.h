// app/library/grid/grid_host.h: the state behind the library window's grid area.
//
// The grid area shows the photo grid while the photo list holds a photo and
// otherwise one of four panels: "Importing…" while the first import of an
// empty library runs, "Welcome to Zelto" for an empty library, "No Photos
// Here" for an empty source without filters, "No Matching Photos" when a
// filter or search hides everything. `GridHost` follows the library model
// and answers which, runs the panels' actions and maps the columns slider
// (far left 14 columns, far right 2).
//
// Example (QML):
//   GridHost { id: host; model: library }
//   host.emptyState      // "welcome"
//   host.clearFiltersAndSearch()
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/library/library_model.h"

namespace zelto {

enum class GridEmptyState { none, importing, welcome, noPhotos, noMatching };

struct GridEmptyInputs {
  bool hasPhotos = false;
  bool hasFolders = false;
  bool scopeIsAll = true;
  std::string searchText;
  bool importRunning = false;
  std::int64_t minRating = 0;
  bool flagFilterIsAll = true;
  bool reviewFilterIsNone = true;
};

/// Which face the grid area shows; the first matching row of the table wins.
GridEmptyState gridEmptyState(const GridEmptyInputs& in);

/// The columns slider: its value for a column count, and the count for a value.
double columnsSliderValue(std::int64_t columns);
std::int64_t columnsFromSlider(double value);

class GridHost : public QObject {
  Q_OBJECT
  Q_PROPERTY(zelto::LibraryModel* model READ model WRITE setModel NOTIFY modelChanged)
  /// "", "importing", "welcome", "noPhotos" or "noMatching".
  Q_PROPERTY(QString emptyState READ emptyStateName NOTIFY emptyStateChanged)
  Q_PROPERTY(double sliderValue READ sliderValue NOTIFY sliderValueChanged)

 public:
  explicit GridHost(QObject* parent = nullptr) : QObject(parent) {}
  LibraryModel* model() const { return model_; }
  void setModel(LibraryModel* m);
  GridEmptyState emptyState() const;
  QString emptyStateName() const;
  double sliderValue() const;

  /// Sets the column count from a slider position; nothing when it rounds to the current count.
  Q_INVOKABLE void setSliderValue(double v);
  Q_INVOKABLE void toggleWholePhoto();
  /// "Import Folder…": asks the window for its folder picker.
  Q_INVOKABLE void importFolder();
  /// "Copy from Card or Folder…": asks the window for the copy dialog.
  Q_INVOKABLE void copyFromCard() { emit copyFromCardRequested(); }
  /// "Clear Filters and Search".
  Q_INVOKABLE void clearFiltersAndSearch();

 signals:
  void modelChanged();
  void emptyStateChanged();
  void sliderValueChanged();
  void copyFromCardRequested();

 private:
  QPointer<LibraryModel> model_;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace zelto
