// app/cull/cull_model.h: cull mode's model on the GUI thread.
//
// One `CullModel` lives beside the library model for the whole process. It
// keeps the cull analysis of the library's photo list up to date: 1.5 s
// after the list settles (at once on entering cull mode) it reads capture
// facts, hands the photos without an analysis to the analyzer and turns
// the results into suggestions, review groups and per-photo badges, about
// once a second while results stream in. Catalog reads, job building and
// the grouping run on the worker pool; the analyzer runs on its own
// threads; only publishing happens here. Late results carry the run they
// belong to and are dropped when a newer run has started.
//
// Flag-writing actions (the three bulk actions, the review's key actions
// and undo) run one after another: each reads the photos' current flags,
// keeps them as the undo entry and writes its flags through the library
// model (catalog and sidecars), and only then does the next one start, so
// an action always reads the flags its predecessor left and undo restores
// exactly the last action.
//
// Example:
//   CullModel cull(library, std::nullopt, defaults);
//   cull.setReviewFilter(ReviewFilter::blurry);   // narrows the library
//   cull.rejectBlurry();  ...  cull.undoLastAction();
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QTimer>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <memory>
#include <optional>

#include "app/cull/cull_review.h"
#include "app/library/logic/key_input.h"
#include "app/library/logic/library_types.h"
#include "cull/cull_analyzer.h"
#include "cull/cull_pass.h"
#include "cull/cull_session.h"

namespace zelto {

class GuiGate;
class LibraryModel;
class UserDefaults;

class CullModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isRunning READ isRunning NOTIFY progressChanged)
  Q_PROPERTY(int completed READ completedValue NOTIFY progressChanged)
  Q_PROPERTY(int total READ totalValue NOTIFY progressChanged)
  Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)
  Q_PROPERTY(QString reviewFilter READ reviewFilterTitle WRITE setReviewFilterTitle NOTIFY reviewFilterChanged)
  Q_PROPERTY(QStringList reviewFilters READ reviewFilterTitles CONSTANT)
  Q_PROPERTY(int blurryCount READ blurryCount NOTIFY suggestionsChanged)
  Q_PROPERTY(int closedEyesCount READ closedEyesCount NOTIFY suggestionsChanged)
  Q_PROPERTY(int pickBestCount READ pickBestCount NOTIFY suggestionsChanged)
  Q_PROPERTY(QString lastActionTitle READ lastActionTitleText NOTIFY lastActionTitleChanged)
  Q_PROPERTY(QString undoTitle READ undoTitleText NOTIFY undoEntryChanged)
  Q_PROPERTY(QString statusLine READ statusLineText NOTIFY sessionChanged)
  Q_PROPERTY(bool showFaces READ showFaces WRITE setShowFaces NOTIFY showFacesChanged)
  // The review as the cull view shows it.
  Q_PROPERTY(qint64 currentID READ currentID NOTIFY sessionChanged)
  Q_PROPERTY(bool currentIsSuggested READ currentIsSuggested NOTIFY sessionChanged)
  Q_PROPERTY(int groupIndex READ groupIndexValue NOTIFY sessionChanged)
  Q_PROPERTY(QVariantList groupRows READ groupRows NOTIFY sessionChanged)

 public:
  struct UndoEntry {
    std::string title;
    std::unordered_map<ImageID, Flag> previous;
  };

  /// `cacheFolder`: where analyses are kept between runs (none: nowhere).
  CullModel(LibraryModel& library, std::optional<std::filesystem::path> cacheFolder,
            std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);
  ~CullModel() override;
  /// The process ends at once after this model: an analysis under way is
  /// cancelled and left to the process's end, not waited for.
  void leaveRunningAnalysesAtEnd() { analyzer_.leaveRunningJobsAtEnd(); }

  /// The cache folder for the catalog in `catalogFolder`.
  static std::filesystem::path cacheFolderFor(const std::filesystem::path& catalogFolder,
                                              const std::filesystem::path& dataFolder);

  // ---- analysis --------------------------------------------------------------
  void scheduleAnalysis(bool immediate);
  bool isRunning() const { return isRunning_; }
  std::int64_t completed() const { return completed_; }
  std::int64_t total() const { return total_; }
  std::int64_t runsStarted() const { return runsStarted_; }
  std::int64_t revision() const { return revision_; }
  const CullSuggestions& suggestions() const { return suggestions_; }
  const std::vector<CullGroup>& groups() const { return groups_; }
  const CullAnalysisMap& analyses() const { return analyses_; }
  CullBadge badge(ImageID id) const;
  /// Seconds the list must stay unchanged before a run starts.
  void setSettleDelay(int ms) { settle_.setInterval(ms); }

  // ---- review filter ---------------------------------------------------------
  ReviewFilter reviewFilter() const { return reviewFilter_; }
  void setReviewFilter(ReviewFilter f);

  // ---- review ------------------------------------------------------------------
  const std::optional<CullSession>& session() const { return session_; }
  void beginSession();
  void endSession();
  void syncCursorToSession();
  std::optional<std::string> statusLine() const;
  bool handleKey(const KeyInput& key);

  // ---- actions and undo --------------------------------------------------------
  Q_INVOKABLE void rejectBlurry();
  Q_INVOKABLE void rejectClosedEyes();
  Q_INVOKABLE void pickBestOfEachGroup();
  Q_INVOKABLE void rejectGroup();
  void flagCurrent(Flag flag);
  void keepThisRejectRest();
  Q_INVOKABLE void undoLastAction();
  const std::optional<UndoEntry>& undoEntry() const { return undoEntry_; }
  const std::optional<std::string>& lastActionTitle() const { return lastActionTitle_; }
  /// True while flag writes are queued or running.
  bool actionsPending() const { return stepRunning_ || !steps_.empty(); }

  bool showFaces() const { return showFaces_; }
  void setShowFaces(bool v);

  /// The sharpness score of the photo's analysis, none without one.
  std::optional<float> sharpness(ImageID id) const;
  /// Whether the photo's faces have closed eyes; none without a verdict.
  std::optional<bool> eyesClosed(ImageID id) const;
  /// QML: the score, or -1 without an analysis.
  Q_INVOKABLE qreal sharpnessOf(qint64 id) const;
  /// QML: "closed", "open" or "" without a verdict.
  Q_INVOKABLE QString eyesOf(qint64 id) const;
  /// The faces of the photo's analysis, in detection order; none without one.
  std::vector<FaceInfo> faces(ImageID id) const;
  /// QML: per face {box (fractions of the photo), eyesClosed, attention}, where
  /// attention marks closed eyes or a face sharpness below the blur floor.
  Q_INVOKABLE QVariantList facesOf(qint64 id) const;
  /// A click on a photo of the review: the review and the cursor move to it.
  Q_INVOKABLE void selectPhoto(qint64 id);

 signals:
  void progressChanged();
  void revisionChanged();
  void suggestionsChanged();
  void reviewFilterChanged();
  void lastActionTitleChanged();
  void undoEntryChanged();
  void sessionChanged();
  void showFacesChanged();

 private:
  using Step = std::function<void(std::function<void()> done)>;

  int completedValue() const { return static_cast<int>(completed_); }
  int totalValue() const { return static_cast<int>(total_); }
  QString reviewFilterTitle() const;
  void setReviewFilterTitle(const QString& t);
  QStringList reviewFilterTitles() const;
  int blurryCount() const { return static_cast<int>(suggestions_.blurry.size()); }
  int closedEyesCount() const { return static_cast<int>(suggestions_.closedEyes.size()); }
  int pickBestCount() const { return static_cast<int>(suggestions_.duplicateGroups.size()); }
  QString lastActionTitleText() const;
  QString undoTitleText() const;
  QString statusLineText() const;
  qint64 currentID() const;
  bool currentIsSuggested() const;
  int groupIndexValue() const { return session_ ? static_cast<int>(session_->groupIndex) : -1; }
  QVariantList groupRows() const;

  void runAnalysis();
  void jobsReady(std::uint64_t run, CullMetadataMap facts, std::vector<AnalysisJob> jobs, std::vector<ImageID> damaged);
  /// The view's photos that are judged: those not known to be damaged.
  std::vector<ImageID> judgedIDs() const;
  void progress(std::uint64_t run, const CullProgress& p);
  void runFinished(std::uint64_t run);
  void recompute();
  void publish(CullPass::Result result);
  void applyFilter();
  void setProgress(bool running, std::int64_t completed, std::int64_t total);
  void setSession(std::optional<CullSession> s);
  void setLastActionTitle(std::optional<std::string> t);
  void libraryModeChanged();
  /// The review's groups: the last grouping (one group per photo before
  /// there is one), narrowed to the photos the review filter lets through.
  std::vector<CullGroup> reviewGroups() const;
  void refreshSessionGroups();

  void runAction(CullAction action);
  void sessionAction(const std::function<std::optional<CullAction>(CullSession&)>& change);
  void writeFlags(const std::map<Flag, std::vector<ImageID>>& flags, std::function<void()> done);
  void enqueue(Step step);
  void nextStep();

  QPointer<LibraryModel> library_;
  std::shared_ptr<UserDefaults> defaults_;
  std::shared_ptr<GuiGate> gate_;
  CullAnalyzer analyzer_;
  std::unique_ptr<CullBatch> batch_;  // after the analyzer: destroyed first
  QTimer settle_;

  bool isRunning_ = false;
  std::int64_t completed_ = 0, total_ = 0, runsStarted_ = 0, revision_ = 0;
  std::uint64_t run_ = 0;
  CullSuggestions suggestions_;
  std::vector<CullGroup> groups_;
  CullAnalysisMap analyses_;
  std::unordered_set<ImageID> damaged_;  // RAW data that do not decode whole: no verdict on them
  CullBadgeMap badges_;
  CullMetadataMap metadata_;
  std::vector<ImageID> viewIDs_;
  CullThresholds thresholds_;
  bool recomputing_ = false, dirty_ = false;
  std::chrono::steady_clock::time_point lastRecompute_;

  ReviewFilter reviewFilter_ = ReviewFilter::none;
  std::optional<UndoEntry> undoEntry_;
  std::optional<std::string> lastActionTitle_;
  std::optional<CullSession> session_;
  bool showFaces_ = true;
  LibraryMode lastMode_;

  std::deque<Step> steps_;
  bool stepRunning_ = false;
};

}  // namespace zelto
