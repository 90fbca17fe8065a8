// app/presets/batch_edit_model.h: batch edits over many photos, with one undo step.
//
// The library's one model of batch edits: Sync Settings, Magic Edit, Apply
// Rules and Match Look, each run through `runBatch` (one catalog read, the
// transforms on the worker pool, one write, the open photo handed to the
// develop model), the undo of the last batch that changed photos, the
// batch sheet to show and a one-line note that clears itself 9 seconds
// after it was posted (on the injectable `GuiTimers`). Everything here runs
// on the GUI thread; background results come back through a `GuiGate`.
// A second batch while one runs, and an undo while a batch runs, do
// nothing. Failures go to the library's error message.
//
// Example:
//   BatchEditModel batch(library, &develop, &service);
//   batch.magicEdit(batch.actionTargets());
//   batch.undoLastBatch();
#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/develop/gui_timers.h"
#include "photo/image_id.h"
#include "presets/batch_runner.h"
#include "presets/preset_scope.h"
#include "recipe/look_match.h"

namespace zelto {

class AutoApplyService;
class DevelopModel;
class GuiGate;
class LibraryModel;
class MatchLookSession;
class MatchLookThumbnails;
class WorkerPool;

class BatchEditModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString sheetKind READ sheetKind NOTIFY sheetChanged)
  Q_PROPERTY(QString sheetID READ sheetID NOTIFY sheetChanged)
  Q_PROPERTY(QObject* matchSession READ matchSessionObject NOTIFY sheetChanged)
  Q_PROPERTY(bool isBusy READ isBusy NOTIFY progressChanged)
  Q_PROPERTY(QString progressTitle READ progressTitle NOTIFY progressChanged)
  Q_PROPERTY(int progressDone READ progressDone NOTIFY progressChanged)
  Q_PROPERTY(int progressTotal READ progressTotal NOTIFY progressChanged)
  Q_PROPERTY(bool canUndo READ canUndo NOTIFY lastRecordChanged)
  Q_PROPERTY(QString undoTitle READ undoTitle NOTIFY lastRecordChanged)
  Q_PROPERTY(QString note READ noteText WRITE setNoteText NOTIFY noteChanged)
  Q_PROPERTY(bool noteOffersUndo READ noteOffersUndo NOTIFY noteChanged)

 public:
  struct SyncSheet {
    ImageID source;
    std::vector<ImageID> targets;  // the other selected photos
    std::optional<PresetScope> scope;
  };
  struct Progress {
    std::string title;
    int done = 0;
    int total = 0;
    bool operator==(const Progress&) const = default;
  };
  struct Options {
    GuiTimers* timers = nullptr;  // none: GuiTimers::real()
    WorkerPool* pool = nullptr;   // none: the shared pool
  };
  using Done = std::function<void(BatchReport)>;

  BatchEditModel(LibraryModel& library, DevelopModel* develop, AutoApplyService* autoApply, Options options,
                 QObject* parent = nullptr);
  BatchEditModel(LibraryModel& library, DevelopModel* develop, AutoApplyService* autoApply)
      : BatchEditModel(library, develop, autoApply, Options{}) {}
  ~BatchEditModel() override;

  LibraryModel& library() const { return library_; }
  AutoApplyService* autoApply() const { return autoApply_; }
  WorkerPool& pool() const { return pool_; }
  GuiTimers& timers() const { return timers_; }
  const std::shared_ptr<GuiGate>& gate() const { return gate_; }

  // ---- state ----------------------------------------------------------------
  const std::optional<SyncSheet>& syncSheet() const { return sync_; }
  MatchLookSession* matchSession() const { return match_.get(); }
  /// The reference cells' thumbnails, for QML's image thread; answers none once this model is gone.
  const std::shared_ptr<MatchLookThumbnails>& matchThumbnails() const { return thumbnails_; }
  const std::optional<Progress>& progress() const { return progress_; }
  const std::optional<BatchRecord>& lastRecord() const { return lastRecord_; }
  const std::optional<std::string>& note() const { return note_; }
  QString sheetKind() const;
  QString sheetID() const;
  QObject* matchSessionObject() const;
  bool isBusy() const { return progress_.has_value(); }
  QString progressTitle() const;
  int progressDone() const { return progress_ ? progress_->done : 0; }
  int progressTotal() const { return progress_ ? progress_->total : 0; }
  bool canUndo() const { return lastRecord_.has_value(); }
  QString undoTitle() const;
  QString noteText() const;
  /// The note tells of the batch that `lastRecord` undoes (a batch that
  /// changed nothing, or any other note, offers no Undo).
  bool noteOffersUndo() const { return noteOfRecord_ && lastRecord_.has_value(); }
  void setNoteText(const QString& text);  // leaves the timer alone

  // ---- commands -------------------------------------------------------------
  /// The selection when it holds two or more photos, else the cursor.
  std::vector<ImageID> actionTargets() const;
  /// Opens the sync sheet (a scope of -1: none given).
  Q_INVOKABLE void openSyncSettings(int scope = -1);
  Q_INVOKABLE void openMatchLook(bool selectionMode);
  Q_INVOKABLE void closeSheet();
  /// Clears the match-look sheet when it still shows `session`.
  void closeMatchSheet(const MatchLookSession* session);
  /// The menu commands: each counts one use ("feature.magic-edit",
  /// "feature.apply-rules") and runs over `actionTargets`.
  Q_INVOKABLE void magicEditSelection();
  Q_INVOKABLE void applyRulesSelection();
  Q_INVOKABLE void undoLast() { undoLastBatch(); }

  void runBatch(const std::string& title, const std::vector<ImageID>& targets, int limit, BatchTransform transform,
                Done done = {});
  void syncSettings(ImageID source, PresetScope scope, std::vector<ImageID> targets, Done done = {});
  /// Pastes the `scope` sections of `clipboard` onto the targets as one
  /// batch ("Paste Settings"): undone by `undoLastBatch`, and the open photo
  /// also by one editor undo step.
  void pasteSettings(const EditRecipe& clipboard, PresetScope scope, const std::vector<ImageID>& targets,
                     Done done = {});
  void magicEdit(const std::vector<ImageID>& targets, Done done = {});
  void applyRules(const std::vector<ImageID>& targets, Done done = {});
  void applyMatchLook(const std::vector<ImageID>& targets, const LookStats& reference, MatchLook::Options options,
                      double strength, Done done = {});
  void undoLastBatch(std::function<void(int)> done = {});
  /// The photo's recipe: the editor's live one when it is open, else the stored one, else the default.
  void currentRecipe(ImageID id, std::function<void(EditRecipe)> done);
  /// The photos' file paths, the first of a repeated id winning; empty on a failed read.
  void fileURLs(const std::vector<ImageID>& ids, std::function<void(FileURLs)> done);
  /// Sets the note and restarts the 9-second timer; none clears it.
  /// `ofLastRecord`: the note tells of the batch just recorded.
  void postNote(std::optional<std::string> text, bool ofLastRecord = false);
  /// The photo open in the editor (while the library is editing).
  std::optional<ImageID> openPhoto() const;
  std::optional<EditRecipe> liveRecipe(ImageID id) const;
  /// While the open photo's saved recipe is still being read, `retry` waits
  /// for it (and true is returned): a batch reads and hands over that photo's
  /// live recipe, which is its own only from then on.
  bool waitForOpenRecipe(std::function<void()> retry);

  // ---- the sync sheet, for its view ----------------------------------------
  Q_INVOKABLE qint64 syncSource() const { return sync_ ? sync_->source.rawValue : -1; }
  Q_INVOKABLE int syncSelectedCount() const { return sync_ ? static_cast<int>(sync_->targets.size()) : 0; }
  Q_INVOKABLE int syncInitialScope() const;
  /// Every photo in view but the source.
  std::vector<ImageID> syncAllTargets() const;
  Q_INVOKABLE int syncAllCount() const { return static_cast<int>(syncAllTargets().size()); }
  Q_INVOKABLE QString syncDescription();
  Q_INVOKABLE void confirmSync(int scope, bool toAll);
  Q_INVOKABLE QVariantList scopeSections() const;
  Q_INVOKABLE QVariantList quickScopes() const;
  Q_INVOKABLE QVariantList onlyScopes() const;

 signals:
  void sheetChanged();
  void progressChanged();
  void lastRecordChanged();
  void noteChanged();

 private:
  class Editor;
  void setSheet(std::optional<SyncSheet> sync, std::unique_ptr<MatchLookSession> match);
  void setProgress(std::optional<Progress> p);
  void setNote(std::optional<std::string> text, bool ofLastRecord = false);
  void setLastRecord(std::optional<BatchRecord> r);

  LibraryModel& library_;
  QPointer<DevelopModel> develop_;
  AutoApplyService* autoApply_;
  GuiTimers& timers_;
  WorkerPool& pool_;
  std::shared_ptr<GuiGate> gate_;
  std::unique_ptr<Editor> editor_;
  std::shared_ptr<BatchRunner> runner_;

  std::optional<SyncSheet> sync_;
  std::unique_ptr<MatchLookSession> match_;
  std::shared_ptr<MatchLookThumbnails> thumbnails_;
  std::optional<Progress> progress_;
  std::optional<BatchRecord> lastRecord_;
  std::optional<std::string> note_;
  bool noteOfRecord_ = false;
  std::unique_ptr<GuiTimers::Handle> noteTimer_;
};

}  // namespace zelto
