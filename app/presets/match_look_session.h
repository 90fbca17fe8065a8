// app/presets/match_look_session.h: the model behind the match-look sheet.
//
// The session analyses the first target once (decoded on the GPU and kept
// for re-rendering), analyses each reference the photographer picks, and
// re-solves the match 0.12 s after the last change of options or strength,
// rendering a 560-pixel after image of the first target. Match hands the
// job to the batch model, which measures and changes every target as one
// undoable batch. Measuring and rendering run on the worker pool; results
// carry a generation number and are dropped when a newer one was asked for
// or the session was closed. Images are `QImage::Format_RGB32` (in memory:
// blue, green, red, ignored) and reach QML through `MatchLookImageProvider`.
//
// Example:
//   batch.openMatchLook(false);
//   auto* s = batch.matchSession();
//   s->chooseReference(otherPhoto);   // ... "Ready."
//   s->apply();
#pragma once

#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QUuid>
#include <QVariantList>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "app/develop/gui_timers.h"
#include "photo/image_id.h"
#include "recipe/edit_recipe.h"
#include "recipe/look_match.h"

namespace zelto {

class BatchEditModel;
class LibraryModel;
class LookSource;

/// "Full strength: exposure +0.35 EV · white balance unchanged · saturation +4, vibrance -2".
std::string matchResultSummary(const MatchLook::Result& result);

class MatchLookSession : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString matchTitle READ matchTitle CONSTANT)
  Q_PROPERTY(int targetCount READ targetCount CONSTANT)
  Q_PROPERTY(bool hasPreferredReferences READ hasPreferredReferences CONSTANT)
  Q_PROPERTY(qint64 reference READ referenceValue NOTIFY referenceChanged)
  Q_PROPERTY(bool matchTone READ matchTone WRITE setMatchTone NOTIFY optionsChanged)
  Q_PROPERTY(bool matchWhiteBalance READ matchWhiteBalance WRITE setMatchWhiteBalance NOTIFY optionsChanged)
  Q_PROPERTY(bool matchColor READ matchColor WRITE setMatchColor NOTIFY optionsChanged)
  Q_PROPERTY(bool matchGrading READ matchGrading WRITE setMatchGrading NOTIFY optionsChanged)
  Q_PROPERTY(bool fitCurve READ fitCurve WRITE setFitCurve NOTIFY optionsChanged)
  Q_PROPERTY(double strength READ strength WRITE setStrength NOTIFY strengthChanged)
  Q_PROPERTY(bool showBefore READ showBefore WRITE setShowBefore NOTIFY showBeforeChanged)
  Q_PROPERTY(QString imageSource READ imageSource NOTIFY imagesChanged)
  Q_PROPERTY(QString status READ statusText NOTIFY statusChanged)
  Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
  Q_PROPERTY(bool canMatch READ canMatch NOTIFY canMatchChanged)
  Q_PROPERTY(QString resultSummary READ resultSummaryText NOTIFY resultChanged)

 public:
  /// None when the library has no current photo.
  static std::unique_ptr<MatchLookSession> create(BatchEditModel& batch, bool selectionMode);
  MatchLookSession(BatchEditModel& batch, std::vector<ImageID> targets, std::vector<ImageID> preferred);
  ~MatchLookSession() override;

  const QUuid& id() const { return id_; }
  const std::vector<ImageID>& targets() const { return targets_; }
  const std::vector<ImageID>& preferredReferences() const { return preferred_; }
  const std::optional<ImageID>& reference() const { return reference_; }
  const MatchLook::Options& options() const { return options_; }
  void setOptions(const MatchLook::Options& o);
  double strength() const { return strength_; }
  void setStrength(double s);
  bool showBefore() const { return showBefore_; }
  void setShowBefore(bool v);
  const std::string& status() const { return status_; }
  bool isWorking() const { return isWorking_; }
  const std::optional<MatchLook::Result>& result() const { return result_; }
  const std::optional<LookStats>& targetStats() const { return targetStats_; }
  const std::optional<LookStats>& referenceStats() const { return referenceStats_; }
  const QImage& beforeImage() const { return before_; }
  const QImage& afterImage() const { return after_; }
  /// The target recipe with the solved look blended in; none without both analyses.
  std::optional<EditRecipe> matchedRecipe() const;

  QString title() const;
  QString matchTitle() const;
  int targetCount() const { return static_cast<int>(targets_.size()); }
  bool hasPreferredReferences() const { return !preferred_.empty(); }
  qint64 referenceValue() const { return reference_ ? reference_->rawValue : -1; }
  bool matchTone() const { return options_.matchTone; }
  bool matchWhiteBalance() const { return options_.matchWhiteBalance; }
  bool matchColor() const { return options_.matchColor; }
  bool matchGrading() const { return options_.matchGrading; }
  bool fitCurve() const { return options_.fitCurve; }
  void setMatchTone(bool v);
  void setMatchWhiteBalance(bool v);
  void setMatchColor(bool v);
  void setMatchGrading(bool v);
  void setFitCurve(bool v);
  QString imageSource() const;
  QString statusText() const { return QString::fromStdString(status_); }
  bool canMatch() const { return targetStats_ && referenceStats_ && !isWorking_; }
  QString resultSummaryText() const;

  /// Starts the target analysis (once).
  void prepare();
  Q_INVOKABLE void chooseReference(qint64 id);
  /// Hands the match to the batch model and closes the sheet; nothing without reference statistics.
  Q_INVOKABLE void apply();
  /// Stops the session's work and removes it from the sheet.
  Q_INVOKABLE void close();
  /// Stops the work only.
  void stop();
  /// The photos offered as references.
  Q_INVOKABLE QVariantList candidates(bool showAll) const;
  Q_INVOKABLE QString fileName(qint64 id) const;
  /// The image the view shows: before when `showBefore`, else after.
  QImage shownImage() const { return showBefore_ ? before_ : after_; }

 signals:
  void referenceChanged();
  void optionsChanged();
  void strengthChanged();
  void showBeforeChanged();
  void imagesChanged();
  void statusChanged();
  void isWorkingChanged();
  void canMatchChanged();
  void resultChanged();

 private:
  void setStatus(std::string s);
  void setWorking(bool v);
  void setImages(QImage before, QImage after);
  void setResult(std::optional<MatchLook::Result> r);
  void storeReference(ImageID photo, std::optional<LookStats> stats);
  void scheduleRefresh();
  void refresh();

  BatchEditModel& batch_;
  QUuid id_ = QUuid::createUuid();
  std::vector<ImageID> targets_;
  std::vector<ImageID> preferred_;
  std::optional<ImageID> reference_;
  MatchLook::Options options_;
  double strength_ = 100;
  bool showBefore_ = false;
  QImage before_;
  QImage after_;
  int imageRevision_ = 0;
  std::string status_ = "Choose a reference photo.";
  bool isWorking_ = false;
  std::optional<MatchLook::Result> result_;
  std::shared_ptr<LookSource> source_;
  std::optional<LookStats> targetStats_;
  std::optional<LookStats> referenceStats_;
  EditRecipe targetRecipe_;
  bool prepared_ = false;       // the target analysis has ended
  bool prepareStarted_ = false;
  bool stopped_ = false;
  std::optional<std::pair<ImageID, std::optional<LookStats>>> parkedReference_;  // waits for the target
  std::uint64_t refreshGeneration_ = 0;
  std::unique_ptr<GuiTimers::Handle> refreshTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/// A reference cell's thumbnail, read on QML's image thread while the
/// library lives: from memory, else from the disk cache or made anew.
class MatchLookThumbnails {
 public:
  explicit MatchLookThumbnails(LibraryModel& library) : library_(&library) {}
  /// The photo's unedited thumbnail; null when none can be had or once detached.
  QImage thumbnail(ImageID photo) const;
  /// Waits for a thumbnail being read, then answers none: the library is going.
  void detach();

 private:
  mutable std::shared_mutex mutex_;
  LibraryModel* library_;
};

/// "image://matchlook/<session>/<revision>": the image the current session shows;
/// "image://matchlook/thumb/<photo>": a reference cell's thumbnail. Its
/// images are asked for off the GUI thread (the sheet's cells load them
/// asynchronously).
class MatchLookImageProvider : public QQuickImageProvider {
 public:
  explicit MatchLookImageProvider(BatchEditModel& batch);
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

 private:
  BatchEditModel& batch_;
  std::shared_ptr<MatchLookThumbnails> thumbnails_;
};

}  // namespace zelto
