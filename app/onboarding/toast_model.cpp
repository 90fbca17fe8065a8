/*
 * Turns change signals of the library, cull, merge, card and tether models into notice state, and
 * starts the delays that end a notice. Most texts are built from the models when they are read, so
 * a signal here only tells the view to read again. Since a delay is never cancelled, most
 * callbacks first check that their notice is still the current one, by comparing its value or a
 * generation number. The button methods pass the action back to the owning model. Pointers in
 * `sources_` may be null, except inside slots that are connected only when the model exists.
 */
#include "app/onboarding/toast_model.h"

#include <QPointer>
#include <filesystem>
#include <utility>

#include "app/cull/cull_model.h"
#include "app/presets/batch_edit_model.h"
#include "app/ingest/card_import_model.h"
#include "app/ingest/import_texts.h"
#include "app/ingest/card_monitor.h"
#include "app/ingest/event_workflow.h"
#include "app/library/library_model.h"
#include "app/merge/merge_model.h"
#include "app/onboarding/notice_texts.h"
#include "app/qt_text.h"
#include "app/tether/tether_model.h"

namespace zelto {

ToastModel::ToastModel(LibraryModel& library, Sources sources, Delays& delays, QObject* parent)
    : QObject(parent),
      library_(library),
      sources_(std::move(sources)),
      delays_(delays) {
  // Starting from the present state keeps an import that had finished before this object existed
  // from looking like a new finish in `importChanged`.
  if (library_.importProgress()) importFinished_ = library_.importProgress()->finished;
  connect(&library_, &LibraryModel::importProgressChanged, this, &ToastModel::importChanged);
  connect(&library_, &LibraryModel::errorMessageChanged, this, &ToastModel::errorChanged);
  connect(&library_, &LibraryModel::missingCountChanged, this, &ToastModel::missingChanged);
  connect(&library_, &LibraryModel::silentVolumesChanged, this, &ToastModel::silentChanged);
  if (sources_.cull) connect(sources_.cull, &CullModel::lastActionTitleChanged, this, &ToastModel::cullTitleChanged);
  if (sources_.merge) {
    connect(sources_.merge, &MergeModel::finishedChanged, this, &ToastModel::mergeFinishedChanged);
    connect(sources_.merge, &MergeModel::suggestionsChanged, this, &ToastModel::mergeChanged);
  }
  if (sources_.cardImport)
    connect(sources_.cardImport, &CardImportModel::phaseChanged, this, &ToastModel::cardImportPhaseChanged);
  if (sources_.cardMonitor) connect(sources_.cardMonitor, &CardMonitor::offerChanged, this, &ToastModel::cardChanged);
  if (sources_.tether) connect(sources_.tether, &TetherModel::viewToastChanged, this, &ToastModel::tetherChanged);
  // The keyed timers start with the overlay, for values already set.
  mergeFinishedChanged();
  errorChanged();
}

QString ToastModel::actionNoteText() const { return actionNote_ ? q(*actionNote_) : QString(); }

void ToastModel::setActionNote(std::optional<std::string> note) {
  // An equal note sends no signal, so clearing an already empty note is harmless.
  if (note == actionNote_) return;
  actionNote_ = std::move(note);
  emit actionNoteChanged();
}

void ToastModel::setFinishedVisible(bool v) {
  if (v == finishedVisible_) return;
  finishedVisible_ = v;
  emit finishedVisibleChanged();
}

void ToastModel::cullTitleChanged() {
  std::optional<std::string> title = sources_.cull->lastActionTitle();
  setActionNote(title);
  // With note A at 0 s and B at 5 s, A's callback at 8 s finds B and leaves it; B's own clears it
  // at 13 s. The title is captured by value for this comparison.
  delays_.after(8, this, [this, title] {
    if (actionNote_ == title) setActionNote(std::nullopt);
  });
}

void ToastModel::importChanged() {
  // Three states: null for no import, false while running, true when done. Going null, false, true
  // shows the notice once; further progress signals while it stays true start no second delay.
  std::optional<bool> finished;
  if (library_.importProgress()) finished = library_.importProgress()->finished;
  const bool changed = finished != importFinished_;
  importFinished_ = finished;
  const bool shows = changed && finished == true;
  // Taking the held warning also empties `heldWarning_`, so the 2 s callback in
  // `cardImportPhaseChanged` no longer matches and does not repeat it as an error. This comes
  // before the signal so that the text read in answer to it includes the warning.
  if (shows && !heldWarning_.empty()) importWarning_ = std::exchange(heldWarning_, {});  // the notice it waited for
  // Sent on every progress change, not just at the end, because the counts in the text move too.
  emit importResultChanged();
  if (!shows) return;
  setFinishedVisible(true);
  delays_.after(6, this, [this] {
    setFinishedVisible(false);
    // The warning went with its notice: a later import starts without it.
    importWarning_.clear();
    emit importResultChanged();
  });
}

// A card import's run ends after the library has taken its photos: its
// warning joins the notice of them that stands, or waits a little for it
// (the library's import of the last photos may still be on its way). With
// no notice then (the photos went to an event catalog, or the notice left
// before a long backup ended) the warning is said on its own, so that no
// later import's notice carries it.
void ToastModel::cardImportPhaseChanged() {
  const bool finished = sources_.cardImport->phase() == CardImportModel::Phase::finished;
  // In any phase but finished the warning is empty, so a card import that starts anew drops both
  // the held and the shown warning of the one before.
  std::string warning = finished ? sources_.cardImport->importWarning() : std::string();
  const auto& progress = library_.importProgress();
  // `finishedVisible_` alone is not enough: it can still be true from the last import while the
  // next one is already running.
  const bool noticeStands = finishedVisible_ && progress && progress->finished;
  heldWarning_.clear();
  if (!warning.empty() && !noticeStands) {
    heldWarning_ = warning;
    // Say the import notice appears at 0 s and hides at 6 s. A card import ending at 3 s adds its
    // warning at once; one ending at 10 s holds it, and with no new notice by 12 s it becomes the
    // library's error message.
    delays_.after(2, this, [this, warning] {
      if (heldWarning_ != warning) return;
      heldWarning_.clear();
      library_.setErrorMessage(warning);
    });
    // The held text must not also be stored as the shown warning, so the code below stores an
    // empty one.
    warning.clear();
  }
  if (warning == importWarning_) return;
  importWarning_ = std::move(warning);
  emit importResultChanged();
}

void ToastModel::mergeFinishedChanged() {
  // Every change takes a new number, which outdates the callbacks already waiting. A result at 0 s
  // takes number 1 and another at 10 s number 2: the callback at 14 s does nothing, the one at 24
  // s clears. The constructor calls this even without a merge model, hence the null check below.
  const quint64 g = ++mergeGeneration_;
  emit mergeChanged();
  if (!sources_.merge || !sources_.merge->finished()) return;
  delays_.after(14, this, [this, g] {
    if (g == mergeGeneration_) sources_.merge->clearFinished();
  });
}

void ToastModel::errorChanged() {
  // The number rises before the early return, so the delay of an earlier message cannot clear a
  // lasting one that replaced it.
  const quint64 g = ++errorGeneration_;
  if (!library_.errorMessage() || library_.messageLasts()) return;
  delays_.after(9, this, [this, g] {
    if (g == errorGeneration_) library_.setErrorMessage(std::nullopt);
  });
}

QString ToastModel::importResultText() const {
  const auto& p = library_.importProgress();
  if (!p) return {};
  // The `zelto::` is needed: inside the class the plain name finds this member, which takes no
  // arguments, and hides the free function. `mergeResultText` below does the same.
  std::string text = zelto::importResultText(p->imported, p->duplicates, p->failed);
  if (!p->leftOut.empty()) text += ". " + leftOutText(p->leftOut);
  if (const std::string unread = unreadPhotosText(p->unread, p->unreadCount); !unread.empty()) text += ". " + unread;
  if (const std::string silent = unansweredPhotosText(p->unanswered, p->unansweredCount); !silent.empty())
    text += ". " + silent;
  if (p->cancelled) {
    // What was scanned but never dealt with: 100 scanned, 60 imported, 10 duplicates and 5 failed
    // leave 25.
    if (const std::string stopped = stoppedImportText(p->scanned - p->imported - p->duplicates - p->failed); !stopped.empty())
      text += ". " + stopped;
  }
  if (const std::string left = leftSidecarsText(p->leftSidecars, p->leftSidecarCount); !left.empty()) text += ". " + left;
  if (!importWarning_.empty()) text += ". " + importWarning_;
  return q(text);
}

QString ToastModel::mergeResultText() const {
  if (!sources_.merge || !sources_.merge->finished()) return {};
  const MergeFinished& f = *sources_.merge->finished();
  return q(zelto::mergeResultText(rawText(f.kind), f.name, f.warnings));
}

QString ToastModel::mergeWarnings() const {
  if (!sources_.merge || !sources_.merge->finished()) return {};
  QStringList lines;
  // One warning per line, unlike `mergeResultText`, which hands the whole list to the text
  // function.
  for (const std::string& w : sources_.merge->finished()->warnings) lines << q(w);
  return lines.join('\n');
}

bool ToastModel::mergeHasWarnings() const { return sources_.merge && sources_.merge->finished() && !sources_.merge->finished()->warnings.empty(); }

QString ToastModel::bracketText() const {
  return sources_.merge ? q(bracketNoticeText(sources_.merge->suggestions().size())) : QString();
}

QString ToastModel::missingText() const { return q(missingOriginalsText(library_.missingCount())); }

QString ToastModel::silentText() const { return q(silentVolumesNotice(library_.silentVolumes())); }

bool ToastModel::cullCanUndo() const { return sources_.cull && sources_.cull->undoEntry().has_value(); }

void ToastModel::undoCullAction() {
  if (!sources_.cull) return;
  // The note goes first: the undo may post its own title at once.
  setActionNote(std::nullopt);
  sources_.cull->undoLastAction();
}

void ToastModel::viewMerge() {
  if (!sources_.merge || !sources_.merge->finished()) return;
  // The id lives in the finished result, so the loupe opens before that result is cleared.
  library_.openLoupe(sources_.merge->finished()->id);
  sources_.merge->clearFinished();
}

void ToastModel::dismissMerge() {
  if (sources_.merge) sources_.merge->clearFinished();
}

void ToastModel::mergeBrackets() {
  if (!sources_.merge || sources_.merge->suggestions().empty()) return;
  // Only the first suggestion is merged. It is a copy, so it stays valid whatever the calls below
  // do to the model's list.
  const BracketSuggestion first = sources_.merge->suggestions().front();
  // `front()` on an empty list is undefined, so a suggestion without photos sets no cursor or
  // anchor.
  if (first.ids.empty()) {
    library_.setSelection({});
  } else {
    library_.setSelection({first.ids.begin(), first.ids.end()});
    library_.setCursor(first.ids.front());
    library_.setAnchor(first.ids.front());
  }
  sources_.merge->begin(MergeKind::hdr, library_);
}

void ToastModel::dismissBrackets() {
  // Drops all suggestions, not just the first one that `mergeBrackets` would take.
  if (sources_.merge) sources_.merge->setSuggestions({});
}

void ToastModel::dismissError() { library_.setErrorMessage(std::nullopt); }

void ToastModel::checkAgain() {
  // Queued, so the check starts from the event loop after the button's handler has returned. With
  // `this` as context it is dropped if this object is destroyed first.
  QMetaObject::invokeMethod(this, [this] { library_.verifyFiles(); }, Qt::QueuedConnection);
}

// The other card methods test this before they dereference the offer.
bool ToastModel::cardOffered() const { return sources_.cardMonitor && sources_.cardMonitor->offer(); }

QString ToastModel::cardText() const {
  return cardOffered() ? q(cardNoticeText(sources_.cardMonitor->offer()->volume.name)) : QString();
}

// Without a uuid there is nothing to remember the card by.
bool ToastModel::cardCanNeverAsk() const { return cardOffered() && sources_.cardMonitor->offer()->volume.uuid; }

void ToastModel::importCard() {
  if (!cardOffered()) return;
  // A copy, because the calls that follow may end the offer it came from.
  const VolumeInfo volume = sources_.cardMonitor->offer()->volume;
  // During an import the offer stays; the window only comes to the front.
  if (sources_.cardImport) sources_.cardImport->prepareCard(volume);
  if (sources_.openWindow) sources_.openWindow("import");
}

void ToastModel::neverAskCard() {
  if (!cardOffered()) return;
  const VolumeInfo volume = sources_.cardMonitor->offer()->volume;
  // Without a workflow or a uuid nothing is recorded, but the notice still closes.
  if (EventWorkflow* workflow = sources_.cardMonitor->workflow(); workflow && volume.uuid) {
    workflow->dismissCard(q(*volume.uuid), q(volume.name));
  }
  closeCard();
}

void ToastModel::closeCard() {
  if (sources_.cardMonitor) sources_.cardMonitor->endPrompt();
}

void ToastModel::undoBatch() {
  // The batch model may be gone by the time the queued call runs; the QPointer is then null and
  // the undo is skipped.
  QPointer<BatchEditModel> batch = sources_.batch;
  QMetaObject::invokeMethod(this, [batch] { if (batch) batch->undoLastBatch(); }, Qt::QueuedConnection);
}

void ToastModel::closeBatchNote() {
  if (sources_.batch) sources_.batch->postNote(std::nullopt);  // clears the note and stops its timer
}

QString ToastModel::tetherText() const {
  if (!sources_.tether || sources_.tether->viewToastName().isEmpty()) return {};
  return q(tetherPhotoText(sources_.tether->viewToastName().toStdString()));
}

void ToastModel::viewTetherPhoto() {
  TetherModel* tether = sources_.tether;
  if (!tether || !tether->viewToastID() || !tether->library()) return;
  // The id is copied before `clearViewToast`, as it belongs to the notice being cleared. The
  // selection goes to the tether model's library, not to `library_`.
  const ImageID id = *tether->viewToastID();
  tether->clearViewToast();
  tether->library()->select(id, false, false);
}

void ToastModel::closeTetherPhoto() {
  if (sources_.tether) sources_.tether->clearViewToast();
}

}  // namespace zelto

#include "moc_toast_model.cpp"
