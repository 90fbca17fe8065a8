// app/library/viewer/viewer_state.h: the viewer's and the toolbar's faces for QML.
//
// `ViewerState` (one per view that needs it, given the library model)
// publishes what the stage bar, the toolbar and the rating bar show of
// the library: the stage, the toolbar's groups, whether filters are on,
// the cursor photo's rating, flag, label and damage; and carries their clicks to
// the library model. `ViewerLogic` is the QML singleton of the fixed
// values and pure decisions those views and the edit canvas share (texts,
// before/after modes, the divider, the tool banner, the canvas's overlays,
// the palette, the shortcuts sheet, the spring the viewer moves with), each from app/library/logic/viewer_logic.h
// and app/library/logic/shortcut_table.h.
//
// Example (QML):
//   ViewerState { id: state; model: library }
//   Button { text: "★"; onClicked: state.rate(3) }
#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The generated meta-object code sees the model whole.
Q_MOC_INCLUDE("app/library/library_model.h")

namespace zelto {

class LibraryModel;

class ViewerState : public QObject {
  Q_OBJECT
  Q_PROPERTY(zelto::LibraryModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(QString stage READ stage NOTIFY changed)
  Q_PROPERTY(QStringList toolbarGroups READ toolbarGroups NOTIFY changed)
  Q_PROPERTY(bool showsBackButton READ showsBackButton NOTIFY changed)
  Q_PROPERTY(bool filtersActive READ filtersActive NOTIFY changed)
  Q_PROPERTY(int selectionCount READ selectionCount NOTIFY changed)
  Q_PROPERTY(int photoCount READ photoCount NOTIFY changed)
  Q_PROPERTY(QString sortKey READ sortKey WRITE setSortKey NOTIFY changed)
  Q_PROPERTY(bool hasSummary READ hasSummary NOTIFY changed)
  Q_PROPERTY(int rating READ rating NOTIFY changed)
  Q_PROPERTY(int flag READ flag NOTIFY changed)    // 0 none, 1 pick, 2 reject
  Q_PROPERTY(int label READ label NOTIFY changed)  // 0 none, 1 red … 5 purple
  Q_PROPERTY(QString damageNote READ damageNote NOTIFY changed)  // "Damaged: …", or empty
  // "The original cannot be read now: …" while its volume or its file does not answer (or
  // the volume is not connected, or the file was not found), or empty
  Q_PROPERTY(QString unreachableNote READ unreachableNote NOTIFY changed)

 public:
  explicit ViewerState(QObject* parent = nullptr);

  LibraryModel* model() const { return model_; }
  void setModel(LibraryModel* m);
  QString stage() const;
  QStringList toolbarGroups() const;
  bool showsBackButton() const;
  bool filtersActive() const;
  int selectionCount() const;
  int photoCount() const;
  QString sortKey() const;
  void setSortKey(const QString& raw);
  bool hasSummary() const { return summary_.has_value(); }
  int rating() const { return summary_ ? summary_->rating : 0; }
  int flag() const { return summary_ ? summary_->flag : 0; }
  int label() const { return summary_ ? summary_->label : 0; }
  QString damageNote() const { return summary_ ? summary_->damageNote : QString(); }
  QString unreachableNote() const { return summary_ ? summary_->unreachableNote : QString(); }

  Q_INVOKABLE void switchStage(const QString& stage);
  Q_INVOKABLE void backToGrid();
  Q_INVOKABLE void enterEdit();
  /// Star `n` of the rating bar (the same rating again clears).
  Q_INVOKABLE void rate(int n);
  /// The pick (1) or reject (2) button.
  Q_INVOKABLE void toggleFlag(int button);
  /// A colour of the label menu (1 red … 5 purple); 0 is "No Label".
  Q_INVOKABLE void chooseLabel(int colour);
  Q_INVOKABLE void clearFilters();
  Q_INVOKABLE void stackSelection();
  Q_INVOKABLE void unstackSelection();
  Q_INVOKABLE void autoStackBursts();

 signals:
  void modelChanged();
  void changed();

 private:
  struct CursorMarks {
    int rating = 0, flag = 0, label = 0;
    QString damageNote;
    QString unreachableNote;
  };
  void refresh();

  QPointer<LibraryModel> model_;
  std::optional<CursorMarks> summary_;
};

class ViewerLogic : public QObject {
  Q_OBJECT
  Q_PROPERTY(QColor canvas READ canvas CONSTANT)
  Q_PROPERTY(QColor strip READ strip CONSTANT)
  Q_PROPERTY(QColor hairline READ hairline CONSTANT)
  Q_PROPERTY(QColor panel READ panel CONSTANT)
  Q_PROPERTY(QVariantList beforeAfterModes READ beforeAfterModes CONSTANT)
  Q_PROPERTY(QVariantList stages READ stages CONSTANT)
  Q_PROPERTY(QVariantList shortcutSections READ shortcutSections CONSTANT)
  Q_PROPERTY(QVariantList ratingChoices READ ratingChoices CONSTANT)
  Q_PROPERTY(QVariantList flagChoices READ flagChoices CONSTANT)
  Q_PROPERTY(QVariantList sortChoices READ sortChoices CONSTANT)
  /// The curve and length of the viewer's spring (`kViewerSpring`): the one
  /// motion of every switch between the grid, the loupe and the editor.
  Q_PROPERTY(QEasingCurve spring READ spring CONSTANT)
  Q_PROPERTY(int springDuration READ springDuration CONSTANT)

 public:
  using QObject::QObject;

  static QColor canvas();
  static QColor strip();
  static QColor hairline();
  static QColor panel();
  /// The grid's ground under the dark or the light appearance.
  Q_INVOKABLE static QColor grid(bool dark);

  /// {value, title, symbol} of the four modes in order.
  static QVariantList beforeAfterModes();
  /// {value, title, tooltip} of the two stages.
  static QVariantList stages();
  /// {title, rows: [{keys, description}]}, keys as the desktop writes them.
  static QVariantList shortcutSections();
  static QVariantList ratingChoices();
  static QVariantList flagChoices();
  static QVariantList sortChoices();
  static QEasingCurve spring();
  /// In milliseconds: the spring's settling time.
  static int springDuration();

  /// A portable key sequence ("Ctrl+Shift+E") as the desktop writes it.
  Q_INVOKABLE static QString keyText(const QString& portable);
  Q_INVOKABLE static QString modeSymbol(const QString& raw);
  Q_INVOKABLE static bool showsBoth(const QString& raw);
  Q_INVOKABLE static double dividerFraction(double x, double width);
  /// The banner for the develop model's tool switches (EditToolState's
  /// field names); {} when no tool is active, else {title, hint, symbol, accessibleText}.
  Q_INVOKABLE static QVariantMap activeToolInfo(const QVariantMap& tools);
  Q_INVOKABLE static bool hasActiveTool(const QVariantMap& tools);
  /// The canvas's overlay names, bottom to top, and its margin.
  Q_INVOKABLE static QStringList canvasLayers(const QVariantMap& tools);
  Q_INVOKABLE static double canvasMargin(const QVariantMap& tools);
  Q_INVOKABLE static QString zoomIndicatorText(double zoomRelativeToFit, double pixelScale);
  Q_INVOKABLE static QString starHelp(int n);
  Q_INVOKABLE static QString starAccessibleName(int n);
  Q_INVOKABLE static QString flagHelp(int button);
};

}  // namespace zelto
