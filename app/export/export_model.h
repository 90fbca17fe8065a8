// app/export/export_model.h: the export dialog's model.
//
// One `ExportModel` lives on the GUI thread for the whole process. It holds
// every setting the export sheet shows (`ExportFields`), the presets with
// the selected one, the destination with the current shoot event's export
// folder, and the state of the running export: `isRunning`, `progress`
// (the queue's totals), the one-line `message` and the per-photo
// `failures`. Each field is one property that notifies only on a real
// change, except `eventContext`, which notifies on every assignment.
// Enumerations face QML as their labels ("JPEG", "None") or, for the
// pickers, their case names ("displayP3", "bottomRight").
//
// The GUI thread never waits: preset files, catalog reads, event files,
// folder creation, the renderer's creation (it compiles shaders) and the
// export itself run on the worker pool; their answers come back as queued
// calls carrying the run, or the cursor photo, they were made for, and an
// answer for a run or photo that is no longer current is dropped. Settings
// are written in order on a serial queue.
//
// An export: checks (not running, a destination, templates that parse,
// targets), then on the pool: the event's export folder, the renderer and
// the queue with its subscription, the photos' rows; the library's offline
// check on the GUI thread; one batched read of the saved edits (a single
// read only for a photo whose edits do not decode, for the error's text),
// the capture facts for {camera} and {lens}, the jobs numbered in the order
// of the library's photo list; then the queue runs them and the result line
// sums up: "Exported 12, skipped 2, 1 failed, 3 cancelled".
//
// Example:
//   ExportModel model({.defaults = defaults});
//   model.chooseDestination("/home/ann/Exports");
//   model.startExport(library);
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/export/export_fields.h"
#include "catalog/catalog_types.h"
#include "export/export_queue.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/serial_queue.h"

namespace zelto {

class GuiGate;
class LibraryModel;

/// The event of the library's current photo: its event folder and the
/// folder its exports go to.
struct EventContext {
  std::filesystem::path importFolder;
  std::filesystem::path exportFolder;
  bool operator==(const EventContext&) const = default;
};

struct ExportModelOptions {
  std::shared_ptr<UserDefaults> defaults;  // in-memory ones when null
  std::filesystem::path presetDirectory = ExportPresetStore::defaultDirectory();
  /// Makes the renderer of one run, on a worker thread; may throw. The GPU
  /// renderer over LibRaw with two engines when empty.
  std::function<std::shared_ptr<ExportRenderer>()> makeRenderer;
  int concurrency = 0;  // jobs at once; 0: ExportQueue::defaultConcurrency()
  std::string version;  // of the software tag; the build's version when empty
};

class ExportModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isPresented READ isPresented WRITE setIsPresented NOTIFY isPresentedChanged)
  Q_PROPERTY(QVariantList presets READ presetList NOTIFY presetsChanged)
  Q_PROPERTY(QString selectedPresetID READ selectedPresetIDText WRITE setSelectedPresetIDText NOTIFY selectedPresetIDChanged)
  Q_PROPERTY(QString newPresetName READ newPresetNameText WRITE setNewPresetNameText NOTIFY newPresetNameChanged)
  Q_PROPERTY(QString formatKind READ formatKindText WRITE setFormatKindText NOTIFY formatKindChanged)
  Q_PROPERTY(double quality READ quality WRITE setQuality NOTIFY qualityChanged)
  Q_PROPERTY(bool sixteenBit READ sixteenBit WRITE setSixteenBit NOTIFY sixteenBitChanged)
  Q_PROPERTY(bool limitSize READ limitSize WRITE setLimitSize NOTIFY limitSizeChanged)
  Q_PROPERTY(qint64 longEdge READ longEdge WRITE setLongEdge NOTIFY longEdgeChanged)
  Q_PROPERTY(QString colorSpace READ colorSpaceText WRITE setColorSpaceText NOTIFY colorSpaceChanged)
  Q_PROPERTY(QString sharpening READ sharpeningText WRITE setSharpeningText NOTIFY sharpeningChanged)
  Q_PROPERTY(QString metadataMode READ metadataModeText WRITE setMetadataModeText NOTIFY metadataModeChanged)
  Q_PROPERTY(QString copyright READ copyrightText WRITE setCopyrightText NOTIFY copyrightChanged)
  Q_PROPERTY(QString creator READ creatorText WRITE setCreatorText NOTIFY creatorChanged)
  Q_PROPERTY(QString filenameTemplate READ filenameTemplateText WRITE setFilenameTemplateText NOTIFY filenameTemplateChanged)
  Q_PROPERTY(QString folderTemplate READ folderTemplateText WRITE setFolderTemplateText NOTIFY folderTemplateChanged)
  Q_PROPERTY(QString collision READ collisionText WRITE setCollisionText NOTIFY collisionChanged)
  Q_PROPERTY(QString destination READ destinationText NOTIFY destinationChanged)
  Q_PROPERTY(QUrl pickerFolder READ pickerFolder NOTIFY destinationChanged)
  Q_PROPERTY(QString watermarkKind READ watermarkKindText WRITE setWatermarkKindText NOTIFY watermarkKindChanged)
  Q_PROPERTY(QString watermarkText READ watermarkTextValue WRITE setWatermarkTextValue NOTIFY watermarkTextChanged)
  Q_PROPERTY(QString watermarkImagePath READ watermarkImagePathText WRITE setWatermarkImagePathText NOTIFY watermarkImagePathChanged)
  Q_PROPERTY(QString watermarkPosition READ watermarkPositionText WRITE setWatermarkPositionText NOTIFY watermarkPositionChanged)
  Q_PROPERTY(double watermarkSize READ watermarkSize WRITE setWatermarkSize NOTIFY watermarkSizeChanged)
  Q_PROPERTY(double watermarkOpacity READ watermarkOpacity WRITE setWatermarkOpacity NOTIFY watermarkOpacityChanged)
  Q_PROPERTY(double watermarkMargin READ watermarkMargin WRITE setWatermarkMargin NOTIFY watermarkMarginChanged)
  Q_PROPERTY(bool watermarkLightText READ watermarkLightText WRITE setWatermarkLightText NOTIFY watermarkLightTextChanged)
  Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
  Q_PROPERTY(QVariant progress READ progressValue NOTIFY progressChanged)
  Q_PROPERTY(QStringList failures READ failureList NOTIFY failuresChanged)
  Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)
  Q_PROPERTY(bool queue READ hasQueue NOTIFY queueChanged)
  Q_PROPERTY(QString presetStore READ presetStoreText NOTIFY presetStoreChanged)
  Q_PROPERTY(QVariant eventContext READ eventContextValue NOTIFY eventContextChanged)

 public:
  explicit ExportModel(ExportModelOptions options = {}, QObject* parent = nullptr);
  ~ExportModel() override;

  // ---- settings -------------------------------------------------------------
  const ExportFields& fields() const { return fields_; }
  /// Each field through its setter: only real changes notify.
  void setFields(const ExportFields& fields);
  const std::vector<ExportPreset>& presets() const { return presets_; }
  const std::string& selectedPresetID() const { return selectedPresetID_; }
  /// A different id is stored and its preset applied; the same id does nothing.
  void setSelectedPresetID(const std::string& id);
  const std::string& newPresetName() const { return newPresetName_; }
  void setNewPresetName(const std::string& name);
  const std::optional<std::filesystem::path>& destination() const { return destination_; }
  const std::optional<EventContext>& eventContext() const { return eventContext_; }
  const ExportPresetStore& presetStore() const { return presetStore_; }
  std::string softwareTag() const;

  void applySelectedPreset();
  /// The built-ins, then the stored presets of other ids, read on the pool.
  void reloadPresets(std::function<void()> done = {});
  /// The preset the fields describe; throws TemplateError.
  ExportPreset makePreset(const std::string& id, const std::string& name) const;
  std::optional<Watermark> currentWatermark() const { return zelto::currentWatermark(fields_); }
  std::optional<std::string> templateError() const { return zelto::templateError(fields_); }
  Q_INVOKABLE void savePreset();
  Q_INVOKABLE void deleteSelectedPreset();

  // ---- destination and the event's export folder -----------------------------
  /// "exportDestination" as a path; none when absent or not text.
  std::optional<std::filesystem::path> storedDestination() const;
  /// Makes `folder` the destination and remembers it: for the event of the
  /// context while there is one, else as the general destination.
  void chooseDestination(const std::filesystem::path& folder);
  /// Works out the event of the library's current photo and moves the
  /// destination to its export folder, or back to the general one.
  void refreshEventContext(LibraryModel& library);
  bool isEventExportFolder() const;

  // ---- the run ---------------------------------------------------------------
  bool isRunning() const { return isRunning_; }
  const std::optional<ExportProgress>& progress() const { return progress_; }
  const std::vector<std::string>& failures() const { return failures_; }
  const std::optional<std::string>& message() const { return message_; }
  const std::shared_ptr<ExportQueue>& queue() const { return queue_; }
  void startExport(LibraryModel& library);
  void exportOriginals(LibraryModel& library);
  /// Cancels every job of the running export's queue, on the pool.
  Q_INVOKABLE void cancelExport();

  bool isPresented() const { return isPresented_; }
  void setIsPresented(bool v);

  // ---- QML faces -------------------------------------------------------------
  Q_INVOKABLE void startExport(QObject* library);
  Q_INVOKABLE void exportOriginals(QObject* library);
  Q_INVOKABLE void refreshEventContext(QObject* library);
  Q_INVOKABLE void chooseDestination(const QUrl& folder);
  /// Where "Choose…" opens the folder picker: the destination (the folder
  /// last chosen) while it exists, else the user's Pictures folder
  /// (XDG_PICTURES_DIR), else the home folder.
  QUrl pickerFolder() const;
  /// The picked file's path becomes `watermarkImagePath`.
  Q_INVOKABLE void chooseWatermarkImage(const QUrl& file);
  Q_INVOKABLE QString templateErrorText() const;
  Q_INVOKABLE bool isEventExportFolderValue() const { return isEventExportFolder(); }
  /// "Exporting 13 of 40…" of the current progress; "" without one.
  Q_INVOKABLE QString progressText() const;
  Q_INVOKABLE QString photoCount(int count) const;
  /// [{value: "topLeft", label: "Topleft"}, ...] in declaration order.
  Q_INVOKABLE QVariantList watermarkPositions() const;
  /// `value` with the user's locale's grouping ("2,048").
  Q_INVOKABLE QString formatPixels(qint64 value) const;
  /// Reads a whole number in the user's locale into `longEdge`; false (and
  /// no change) for other text.
  Q_INVOKABLE bool setLongEdgeText(const QString& text);
  Q_INVOKABLE bool isBuiltIn(const QString& presetID) const;

  QVariantList presetList() const;
  QString selectedPresetIDText() const { return QString::fromStdString(selectedPresetID_); }
  void setSelectedPresetIDText(const QString& v) { setSelectedPresetID(v.toStdString()); }
  QString newPresetNameText() const { return QString::fromStdString(newPresetName_); }
  void setNewPresetNameText(const QString& v) { setNewPresetName(v.toStdString()); }
  QString formatKindText() const;
  void setFormatKindText(const QString& v);
  double quality() const { return fields_.quality; }
  void setQuality(double v);
  bool sixteenBit() const { return fields_.sixteenBit; }
  void setSixteenBit(bool v);
  bool limitSize() const { return fields_.limitSize; }
  void setLimitSize(bool v);
  qint64 longEdge() const { return fields_.longEdge; }
  void setLongEdge(qint64 v);
  QString colorSpaceText() const;
  void setColorSpaceText(const QString& v);
  QString sharpeningText() const;
  void setSharpeningText(const QString& v);
  QString metadataModeText() const;
  void setMetadataModeText(const QString& v);
  QString copyrightText() const { return QString::fromStdString(fields_.copyright); }
  void setCopyrightText(const QString& v);
  QString creatorText() const { return QString::fromStdString(fields_.creator); }
  void setCreatorText(const QString& v);
  QString filenameTemplateText() const { return QString::fromStdString(fields_.filenameTemplate); }
  void setFilenameTemplateText(const QString& v);
  QString folderTemplateText() const { return QString::fromStdString(fields_.folderTemplate); }
  void setFolderTemplateText(const QString& v);
  QString collisionText() const;
  void setCollisionText(const QString& v);
  QString destinationText() const;
  QString watermarkKindText() const;
  void setWatermarkKindText(const QString& v);
  QString watermarkTextValue() const { return QString::fromStdString(fields_.watermarkText); }
  void setWatermarkTextValue(const QString& v);
  QString watermarkImagePathText() const { return QString::fromStdString(fields_.watermarkImagePath); }
  void setWatermarkImagePathText(const QString& v);
  QString watermarkPositionText() const;
  void setWatermarkPositionText(const QString& v);
  double watermarkSize() const { return fields_.watermarkSize; }
  void setWatermarkSize(double v);
  double watermarkOpacity() const { return fields_.watermarkOpacity; }
  void setWatermarkOpacity(double v);
  double watermarkMargin() const { return fields_.watermarkMargin; }
  void setWatermarkMargin(double v);
  bool watermarkLightText() const { return fields_.watermarkLightText; }
  void setWatermarkLightText(bool v);
  QVariant progressValue() const;
  QStringList failureList() const;
  QString messageText() const { return message_ ? QString::fromStdString(*message_) : QString(); }
  bool hasQueue() const { return queue_ != nullptr; }
  QString presetStoreText() const { return QString::fromStdString(presetStore_.directory().string()); }
  QVariant eventContextValue() const;

 signals:
  void isPresentedChanged();
  void presetsChanged();
  void selectedPresetIDChanged();
  void newPresetNameChanged();
  void formatKindChanged();
  void qualityChanged();
  void sixteenBitChanged();
  void limitSizeChanged();
  void longEdgeChanged();
  void colorSpaceChanged();
  void sharpeningChanged();
  void metadataModeChanged();
  void copyrightChanged();
  void creatorChanged();
  void filenameTemplateChanged();
  void folderTemplateChanged();
  void collisionChanged();
  void destinationChanged();
  void watermarkKindChanged();
  void watermarkTextChanged();
  void watermarkImagePathChanged();
  void watermarkPositionChanged();
  void watermarkSizeChanged();
  void watermarkOpacityChanged();
  void watermarkMarginChanged();
  void watermarkLightTextChanged();
  void isRunningChanged();
  void progressChanged();
  void failuresChanged();
  void messageChanged();
  void queueChanged();
  void presetStoreChanged();
  void eventContextChanged();

 private:
  struct Run;

  template <class T>
  void assign(T ExportFields::*member, T value, void (ExportModel::*changed)());
  void setPresets(std::vector<ExportPreset> presets);
  void setDestination(std::optional<std::filesystem::path> d);
  void setEventContext(std::optional<EventContext> c);
  void dropEventContext();
  void setRunning(bool v);
  void setProgress(std::optional<ExportProgress> p);
  void setFailures(std::vector<std::string> f);
  void appendFailures(const std::vector<std::string>& lines);
  void setMessage(std::optional<std::string> m);
  void setQueue(std::shared_ptr<ExportQueue> q);
  void writeDefault(std::string key, Json value);
  std::map<std::string, std::string> storedEventFolders() const;
  /// `library`'s targets in the order of its photo list; sets "Nothing
  /// selected." and returns none when there are none.
  std::optional<std::vector<ImageID>> targets(LibraryModel& library);
  /// The event's export folder to create before a run, when the destination is one.
  std::optional<std::filesystem::path> eventFolderToCreate() const;
  /// Clears the run's state and marks it running; the run's token.
  std::shared_ptr<Run> beginRun();
  void endRun(std::optional<std::string> message);
  bool isCurrent(const std::shared_ptr<Run>& run) const { return run && run == run_; }
  void continueExport(std::shared_ptr<Run> run, LibraryModel* library, std::vector<ImageSummary> rows);
  void runQueue(std::shared_ptr<Run> run);

  ExportModelOptions options_;
  std::shared_ptr<UserDefaults> defaults_;
  ExportPresetStore presetStore_;
  std::shared_ptr<GuiGate> gate_;
  std::unique_ptr<SerialQueue> settingsWriter_;

  bool isPresented_ = false;
  std::vector<ExportPreset> presets_;
  std::string selectedPresetID_;
  std::string newPresetName_;
  ExportFields fields_;
  std::optional<std::filesystem::path> destination_;
  bool isRunning_ = false;
  std::optional<ExportProgress> progress_;
  std::vector<std::string> failures_;
  std::optional<std::string> message_;
  std::shared_ptr<ExportQueue> queue_;
  std::optional<EventContext> eventContext_;
  std::shared_ptr<Run> run_;
};

}  // namespace zelto
