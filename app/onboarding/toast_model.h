// app/onboarding/toast_model.h: the timers, texts and buttons of the library window's notices.
//
// The notices are read from other models' properties; this object adds
// the overlay's own two values and its four timers:
//   cull action note  8 s: each new `lastActionTitle` becomes `actionNote`;
//                     8 s later it is cleared only if it is still that note
//   import result     6 s: when the import's `finished` turns true the result
//                     shows (`finishedVisible`), and hides 6 s later, unchecked; a card import
//                     whose backup failed (or whose card was not erased) adds its
//                     warning and the warning sign, gone with the notice; with no
//                     notice standing when the card import ends, the first notice
//                     within 2 s takes it, else it is the error notice
//   merge result     14 s: each new `finished` clears itself after 14 s
//                     unless it changed meanwhile
//   error notice      9 s: the same for the library's `errorMessage`
// The card notice, the batch note and the tether photo notice have no timer
// here: they stay until their model clears them (the batch model's note
// clears itself 9 s after it was posted). The buttons call the owning
// models. A model this build lacks is null and its notices never show.
//
// Example:
//   ToastModel toasts(library, {.cull = &cull, .merge = &merge}, Delays::real());
//   toasts.actionNote()   // "Rejected 3 blurry photos"
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/onboarding/delays.h"

namespace zelto {

class BatchEditModel;
class CardImportModel;
class CardMonitor;
class CullModel;
class LibraryModel;
class MergeModel;
class TetherModel;

class ToastModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString actionNote READ actionNoteText NOTIFY actionNoteChanged)
  Q_PROPERTY(bool hasActionNote READ hasActionNote NOTIFY actionNoteChanged)
  Q_PROPERTY(bool finishedVisible READ finishedVisible NOTIFY finishedVisibleChanged)
  Q_PROPERTY(QString importResultText READ importResultText NOTIFY importResultChanged)
  Q_PROPERTY(bool importWarns READ importWarns NOTIFY importResultChanged)
  Q_PROPERTY(QString mergeResultText READ mergeResultText NOTIFY mergeChanged)
  Q_PROPERTY(QString mergeWarnings READ mergeWarnings NOTIFY mergeChanged)
  Q_PROPERTY(bool mergeHasWarnings READ mergeHasWarnings NOTIFY mergeChanged)
  Q_PROPERTY(QString bracketText READ bracketText NOTIFY mergeChanged)
  Q_PROPERTY(QString missingText READ missingText NOTIFY missingChanged)
  Q_PROPERTY(QString silentText READ silentText NOTIFY silentChanged)
  Q_PROPERTY(bool cardOffered READ cardOffered NOTIFY cardChanged)
  Q_PROPERTY(QString cardText READ cardText NOTIFY cardChanged)
  Q_PROPERTY(bool cardCanNeverAsk READ cardCanNeverAsk NOTIFY cardChanged)
  Q_PROPERTY(QString tetherText READ tetherText NOTIFY tetherChanged)

 public:
  /// The models whose notices show; any may be null.
  struct Sources {
    CullModel* cull = nullptr;
    MergeModel* merge = nullptr;
    BatchEditModel* batch = nullptr;
    TetherModel* tether = nullptr;
    CardMonitor* cardMonitor = nullptr;
    CardImportModel* cardImport = nullptr;
    /// Opens a window by its id ("import").
    std::function<void(const QString&)> openWindow;
  };

  ToastModel(LibraryModel& library, Sources sources, Delays& delays, QObject* parent = nullptr);

  const std::optional<std::string>& actionNote() const { return actionNote_; }
  QString actionNoteText() const;
  bool hasActionNote() const { return actionNote_.has_value(); }
  bool finishedVisible() const { return finishedVisible_; }
  QString importResultText() const;
  /// The finished import has a warning (a card's backup copy failed).
  bool importWarns() const { return !importWarning_.empty(); }
  QString mergeResultText() const;
  QString mergeWarnings() const;
  bool mergeHasWarnings() const;
  QString bracketText() const;
  QString missingText() const;
  /// Which volume does not answer, and how many photos on it cannot be read; empty for none.
  QString silentText() const;
  bool cardOffered() const;
  QString cardText() const;
  bool cardCanNeverAsk() const;
  QString tetherText() const;

  Q_INVOKABLE bool cullCanUndo() const;
  Q_INVOKABLE void undoCullAction();
  Q_INVOKABLE void viewMerge();
  Q_INVOKABLE void dismissMerge();
  Q_INVOKABLE void mergeBrackets();
  Q_INVOKABLE void dismissBrackets();
  Q_INVOKABLE void dismissError();
  Q_INVOKABLE void checkAgain();
  // Card notice: import the offered card, never offer it again, or close.
  Q_INVOKABLE void importCard();
  Q_INVOKABLE void neverAskCard();
  Q_INVOKABLE void closeCard();
  // Batch note.
  Q_INVOKABLE void undoBatch();
  Q_INVOKABLE void closeBatchNote();
  // Tether photo notice.
  Q_INVOKABLE void viewTetherPhoto();
  Q_INVOKABLE void closeTetherPhoto();

 signals:
  void actionNoteChanged();
  void finishedVisibleChanged();
  void importResultChanged();
  void mergeChanged();
  void missingChanged();
  void silentChanged();
  void cardChanged();
  void tetherChanged();

 private:
  void setActionNote(std::optional<std::string> note);
  void setFinishedVisible(bool v);
  void cullTitleChanged();
  void importChanged();
  void cardImportPhaseChanged();
  void mergeFinishedChanged();
  void errorChanged();

  LibraryModel& library_;
  Sources sources_;
  Delays& delays_;
  std::optional<std::string> actionNote_;
  bool finishedVisible_ = false;
  std::optional<bool> importFinished_;
  std::string importWarning_;  // of the card import that ended last, until its notice hides
  std::string heldWarning_;    // of a card import that ended with no notice standing, while it waits for one
  quint64 mergeGeneration_ = 0;
  quint64 errorGeneration_ = 0;
};

}  // namespace zelto
