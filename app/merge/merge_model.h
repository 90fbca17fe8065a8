// app/merge/merge_model.h: the merge dialog's model, for QML and the shell.
//
// `begin` checks the picked photos and fills the sheet in the background
// (catalog rows, then RAW metadata), `run` turns the sheet into a request
// and `execute` merges on the worker pool, imports the written DNG where it
// lies, gives it its starting exposure, stacks it with its sources and
// selects it; `finished` then holds it for the toasts. `findBrackets` scans
// the shown list for exposure brackets into `suggestions`. Refusals and
// failures become the library's error message. The sheet's options stay
// as the user set them for the next merge.
//
// Example (QML):
//   merge.begin("hdr", library)      // opens MergeSheet when isPresented
//   merge.run(library)
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

#include "app/library/library_model.h"
#include "merge/merge_dialog.h"

namespace zelto {

class MergeModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isPresented READ isPresented WRITE setIsPresented NOTIFY isPresentedChanged)
  Q_PROPERTY(QString kind READ kindText NOTIFY kindChanged)
  Q_PROPERTY(QVariantList sources READ sourceRows NOTIFY sourcesChanged)
  Q_PROPERTY(QString title READ title NOTIFY sourcesChanged)
  Q_PROPERTY(int alignment READ alignmentIndex WRITE setAlignmentIndex NOTIFY alignmentChanged)
  Q_PROPERTY(double deghost READ deghost WRITE setDeghost NOTIFY deghostChanged)
  Q_PROPERTY(QString strengthText READ strengthText NOTIFY deghostChanged)
  Q_PROPERTY(qint64 referenceID READ referenceIDValue WRITE setReferenceIDValue NOTIFY referenceIDChanged)
  Q_PROPERTY(int projection READ projectionIndex WRITE setProjectionIndex NOTIFY projectionChanged)
  Q_PROPERTY(int blend READ blendIndex WRITE setBlendIndex NOTIFY blendChanged)
  Q_PROPERTY(bool autoCrop READ autoCrop WRITE setAutoCrop NOTIFY autoCropChanged)
  Q_PROPERTY(bool matchExposure READ matchExposure WRITE setMatchExposure NOTIFY matchExposureChanged)
  Q_PROPERTY(QString outputName READ outputName WRITE setOutputName NOTIFY outputNameChanged)
  Q_PROPERTY(QString outputFolder READ outputFolder WRITE setOutputFolder NOTIFY outputFolderChanged)
  Q_PROPERTY(QString destinationNote READ destinationNote NOTIFY destinationNoteChanged)
  Q_PROPERTY(bool stackWithSources READ stackWithSources WRITE setStackWithSources NOTIFY stackWithSourcesChanged)
  Q_PROPERTY(QString note READ note NOTIFY noteChanged)
  Q_PROPERTY(bool noteIsWarning READ noteIsWarning NOTIFY noteChanged)
  Q_PROPERTY(bool isPreparing READ isPreparing NOTIFY isPreparingChanged)
  Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
  Q_PROPERTY(QString runKind READ runKindText NOTIFY runKindChanged)
  Q_PROPERTY(QVariant progress READ progressValue NOTIFY progressChanged)
  Q_PROPERTY(QVariant finished READ finishedValue WRITE clearFinished NOTIFY finishedChanged)
  Q_PROPERTY(QVariantList suggestions READ suggestionRows NOTIFY suggestionsChanged)
  Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
  Q_PROPERTY(QStringList alignmentNames READ alignmentNames CONSTANT)
  Q_PROPERTY(QStringList projectionNames READ projectionNames CONSTANT)
  Q_PROPERTY(QStringList blendNames READ blendNames CONSTANT)

 public:
  explicit MergeModel(QObject* parent = nullptr);
  ~MergeModel() override;

  // ---- starting and filling the sheet ---------------------------------------
  void begin(MergeKind kind, LibraryModel& library);
  Q_INVOKABLE void begin(const QString& kind, zelto::LibraryModel* library);
  void openSheet(MergeKind kind, const std::vector<ImageSummary>& rows,
                 const std::vector<std::optional<RawMetadata>>& metadata);
  void refreshNote();
  // The result's path from the name and folder; empty while either is missing.
  std::string destination() const;
  void refreshDestinationNote();

  // ---- the bracket scan -------------------------------------------------------
  Q_INVOKABLE void findBrackets(zelto::LibraryModel* library);
  /// Selects the suggestion's photos and opens the HDR sheet for them.
  Q_INVOKABLE void mergeSuggestion(int index, zelto::LibraryModel* library);
  /// "HDR: 3 shots from A.CR3 (4 EV)…" per suggestion.
  std::vector<std::string> suggestionTitles() const;

  // ---- the run ----------------------------------------------------------------
  Q_INVOKABLE void run(zelto::LibraryModel* library);
  /// Asks the running merge to stop; nothing when none runs.
  Q_INVOKABLE void cancel();
  /// The run button's state: not running, a name and a folder.
  Q_INVOKABLE bool canRun() const;

  // ---- values -----------------------------------------------------------------
  bool isPresented() const { return isPresented_; }
  void setIsPresented(bool v);
  MergeKind kind() const { return kind_; }
  QString kindText() const { return QString::fromStdString(rawText(kind_)); }
  const std::vector<MergeSource>& sources() const { return sources_; }
  QVariantList sourceRows() const;
  QString title() const;
  const MergeSettings& settings() const { return settings_; }
  int alignmentIndex() const { return static_cast<int>(settings_.alignment); }
  void setAlignmentIndex(int i);
  double deghost() const { return settings_.deghost; }
  void setDeghost(double v);
  QString strengthText() const;
  qint64 referenceIDValue() const { return settings_.referenceID ? settings_.referenceID->rawValue : 0; }
  void setReferenceIDValue(qint64 id);
  int projectionIndex() const { return static_cast<int>(settings_.projection); }
  void setProjectionIndex(int i);
  int blendIndex() const { return static_cast<int>(settings_.blend); }
  void setBlendIndex(int i);
  bool autoCrop() const { return settings_.autoCrop; }
  void setAutoCrop(bool v);
  bool matchExposure() const { return settings_.matchExposure; }
  void setMatchExposure(bool v);
  QString outputName() const { return outputName_; }
  void setOutputName(const QString& v);
  QString outputFolder() const { return outputFolder_; }
  void setOutputFolder(const QString& v);
  bool stackWithSources() const { return settings_.stackWithSources; }
  void setStackWithSources(bool v);
  QString destinationNote() const { return destinationNote_; }
  QString note() const { return note_ ? QString::fromStdString(note_->text) : QString(); }
  bool noteIsWarning() const { return note_ && note_->isWarning; }
  bool isPreparing() const { return isPreparing_; }
  bool isRunning() const { return isRunning_; }
  MergeKind runKind() const { return runKind_; }
  QString runKindText() const { return QString::fromStdString(rawText(runKind_)); }
  const std::optional<MergeProgress>& progress() const { return progress_; }
  QVariant progressValue() const;
  const std::optional<MergeFinished>& finished() const { return finished_; }
  QVariant finishedValue() const;
  /// The toasts take the finished merge away (any value clears it).
  void clearFinished(const QVariant& = {});
  const std::vector<BracketSuggestion>& suggestions() const { return suggestions_; }
  QVariantList suggestionRows() const;
  void setSuggestions(std::vector<BracketSuggestion> s);
  bool isScanning() const { return isScanning_; }
  QStringList alignmentNames() const;
  QStringList projectionNames() const;
  QStringList blendNames() const;

 signals:
  void isPresentedChanged();
  void kindChanged();
  void sourcesChanged();
  void alignmentChanged();
  void deghostChanged();
  void referenceIDChanged();
  void projectionChanged();
  void blendChanged();
  void autoCropChanged();
  void matchExposureChanged();
  void outputNameChanged();
  void outputFolderChanged();
  void stackWithSourcesChanged();
  void noteChanged();
  void destinationNoteChanged();
  void isPreparingChanged();
  void isRunningChanged();
  void runKindChanged();
  void progressChanged();
  void finishedChanged();
  void suggestionsChanged();
  void isScanningChanged();

 private:
  void execute(MergeRequest request, LibraryModel& library);
  void succeeded(const MergeRequest& request, const MergeOutput& output, LibraryModel& library);
  void waitForCatalogID(const MergeRequest& request, const MergeOutput& output, LibraryModel& library,
                        const ImportProgress& imported);
  void selectWhenShown(ImageID id, const MergeFinished& done, LibraryModel& library, int attempt);
  void failed(MergeKind kind, const std::string& text, bool cancelled, LibraryModel& library);
  void finishRun();
  void setProgress(std::optional<MergeProgress> p);
  void setBool(bool& field, bool value, void (MergeModel::*signal)());

  bool isPresented_ = false;
  MergeKind kind_ = MergeKind::hdr;
  std::vector<MergeSource> sources_;
  MergeSettings settings_;
  QString outputName_;
  QString outputFolder_;
  std::optional<MergeNote> note_;
  QString destinationNote_;
  bool isPreparing_ = false;
  bool isRunning_ = false;
  MergeKind runKind_ = MergeKind::hdr;
  std::optional<MergeProgress> progress_;
  std::optional<MergeFinished> finished_;
  std::vector<BracketSuggestion> suggestions_;
  bool isScanning_ = false;
  std::shared_ptr<MergeControl> control_;  // not observed
};

}  // namespace zelto
