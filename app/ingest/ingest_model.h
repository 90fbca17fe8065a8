// app/ingest/ingest_model.h: the state behind the ingest sheet, which
// copies photos from a card or any folder into dated folders, checks every
// copy and adds the copies to the open catalog.
//
// The user picks a source (a folder, or a mounted card's camera folder)
// and a destination; `startPlanning` plans the copy with the import
// engine, `startCopy` runs the plan and hands each copied photo to the
// library in batches of 20. The sheet deselects items in place and reads
// every line it shows from here. Only the destination survives a restart
// (user default "ingestDestination").
//
// Threads: GUI thread only. Planning runs on the worker pool and the copy
// on a thread of its own; their results come back through the gate. A plan
// is installed only while the source, destination and options it was
// made for are still the model's: a choice made meanwhile drops it.
// Observers hear of a field only when its value really changed, except
// `planChanged`, which fires on every write of the plan.
//
// Example:
//   IngestModel model(defaults);
//   model.attach(&library, &monitor);
//   model.chooseSource(QUrl::fromLocalFile("/media/ann/EOS_DIGITAL/DCIM"));
//   model.startPlanning();   // later: model.startCopy();
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ingest/ingest_planner.h"
#include "ingest/ingest_session.h"
#include "ingest/volume_info.h"
#include "platform/defaults/user_defaults.h"

namespace zelto {

class CancellationSource;
class CardMonitor;
class GuiGate;
class LibraryModel;

class IngestModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isPresented READ isPresented WRITE setIsPresented NOTIFY isPresentedChanged)
  Q_PROPERTY(QString source READ sourceText NOTIFY sourceChanged)
  Q_PROPERTY(QString destination READ destinationText NOTIFY destinationChanged)
  Q_PROPERTY(QString folderTemplate READ folderTemplate WRITE setFolderTemplate NOTIFY optionsChanged)
  Q_PROPERTY(QString filenameTemplate READ filenameTemplate WRITE setFilenameTemplate NOTIFY optionsChanged)
  Q_PROPERTY(QString collision READ collision WRITE setCollision NOTIFY optionsChanged)
  Q_PROPERTY(bool includeCompanions READ includeCompanions WRITE setIncludeCompanions NOTIFY optionsChanged)
  Q_PROPERTY(bool detectDuplicates READ detectDuplicates WRITE setDetectDuplicates NOTIFY optionsChanged)
  Q_PROPERTY(bool verify READ verify WRITE setVerify NOTIFY optionsChanged)
  Q_PROPERTY(bool lowercaseExtensions READ lowercaseExtensions WRITE setLowercaseExtensions NOTIFY optionsChanged)
  Q_PROPERTY(QString creator READ creator WRITE setCreator NOTIFY optionsChanged)
  Q_PROPERTY(QString copyright READ copyright WRITE setCopyright NOTIFY optionsChanged)
  Q_PROPERTY(QString templateError READ templateError NOTIFY optionsChanged)
  Q_PROPERTY(QVariantList cards READ cardList NOTIFY cardsChanged)
  Q_PROPERTY(bool hasPlan READ hasPlan NOTIFY planChanged)
  Q_PROPERTY(QString planSummary READ planSummaryText NOTIFY planChanged)
  Q_PROPERTY(int copyCount READ copyCount NOTIFY planChanged)
  Q_PROPERTY(QString moreRows READ moreRowsText NOTIFY planChanged)
  Q_PROPERTY(QVariantList rows READ rowList NOTIFY rowsChanged)
  Q_PROPERTY(bool isPlanning READ isPlanning NOTIFY isPlanningChanged)
  Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
  Q_PROPERTY(bool canScan READ canScan NOTIFY formChanged)
  Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY progressChanged)
  Q_PROPERTY(double fraction READ fraction NOTIFY progressChanged)
  Q_PROPERTY(QString progressLine READ progressLine NOTIFY progressChanged)
  Q_PROPERTY(QStringList failures READ failureList NOTIFY failuresChanged)
  Q_PROPERTY(bool hasMessage READ hasMessage NOTIFY messageChanged)
  Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)

 public:
  static constexpr std::string_view destinationKey = "ingestDestination";
  static constexpr std::size_t batchSize = 20;

  explicit IngestModel(std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);
  ~IngestModel() override;

  /// The open library (planning asks its catalog, copies land in it) and
  /// the card monitor whose cards are offered as sources; either may be null.
  void attach(LibraryModel* library, CardMonitor* monitor);

  bool isPresented() const { return isPresented_; }
  void setIsPresented(bool v);

  // Source, destination and options.
  Q_INVOKABLE void chooseSource(const QUrl& folder);
  void chooseSource(const std::filesystem::path& folder);
  /// The card at `index` of `cards`: its camera folder, else its root.
  Q_INVOKABLE void chooseCard(int index);
  Q_INVOKABLE void chooseDestination(const QUrl& folder);
  void chooseDestination(const std::filesystem::path& folder);
  Q_INVOKABLE QUrl folderDialogStart() const;
  /// Throws TemplateError when a template does not parse.
  IngestOptions makeOptions() const;

  // The work.
  Q_INVOKABLE void startCardWatch();
  Q_INVOKABLE void stopCardWatch();
  Q_INVOKABLE void startPlanning();
  Q_INVOKABLE void startCopy();
  Q_INVOKABLE void togglePause();
  /// Cancels the running copy; nothing without one.
  Q_INVOKABLE void cancelCopy();
  /// Selects or deselects one planned item; nothing without a plan.
  Q_INVOKABLE void setItemSelected(qint64 id, bool selected);

  // State, for the sheet and tests.
  const std::optional<std::filesystem::path>& source() const { return source_; }
  const std::optional<std::filesystem::path>& destination() const { return destination_; }
  const std::optional<IngestPlan>& plan() const { return plan_; }
  const std::optional<IngestProgress>& progress() const { return progress_; }
  const std::optional<std::string>& message() const { return message_; }
  const std::vector<std::string>& failures() const { return failures_; }
  const std::unordered_map<std::int64_t, IngestFileState>& itemStates() const { return itemStates_; }
  const std::vector<VolumeInfo>& cards() const { return cards_; }
  bool isWatchingCards() const { return watchingCards_; }
  void setCards(std::vector<VolumeInfo> cards);

  QString sourceText() const;
  QString destinationText() const;
  QString folderTemplate() const { return QString::fromStdString(folderTemplate_); }
  void setFolderTemplate(const QString& v) { setOption(folderTemplate_, v.toStdString()); }
  QString filenameTemplate() const { return QString::fromStdString(filenameTemplate_); }
  void setFilenameTemplate(const QString& v) { setOption(filenameTemplate_, v.toStdString()); }
  QString collision() const;
  void setCollision(const QString& v);
  bool includeCompanions() const { return includeCompanions_; }
  void setIncludeCompanions(bool v) { setOption(includeCompanions_, v); }
  bool detectDuplicates() const { return detectDuplicates_; }
  void setDetectDuplicates(bool v) { setOption(detectDuplicates_, v); }
  bool verify() const { return verify_; }
  void setVerify(bool v) { setOption(verify_, v); }
  bool lowercaseExtensions() const { return lowercaseExtensions_; }
  void setLowercaseExtensions(bool v) { setOption(lowercaseExtensions_, v); }
  QString creator() const { return QString::fromStdString(creator_); }
  void setCreator(const QString& v) { setOption(creator_, v.toStdString()); }
  QString copyright() const { return QString::fromStdString(copyright_); }
  void setCopyright(const QString& v) { setOption(copyright_, v.toStdString()); }
  /// The template error in its case form, or "" when both parse.
  QString templateError() const;
  QVariantList cardList() const;
  bool hasPlan() const { return plan_.has_value(); }
  QString planSummaryText() const;
  int copyCount() const { return plan_ ? plan_->selectedFileCount() : 0; }
  QString moreRowsText() const;
  /// The first 500 items: id, name, relative path, selection and status.
  QVariantList rowList() const;
  bool isPlanning() const { return isPlanning_; }
  bool isRunning() const { return isRunning_; }
  bool canScan() const;
  bool hasProgress() const { return progress_.has_value(); }
  double fraction() const { return progress_ ? progress_->fractionCompleted : 0; }
  QString progressLine() const;
  QStringList failureList() const;
  bool hasMessage() const { return message_.has_value(); }
  QString messageText() const { return QString::fromStdString(message_.value_or("")); }

 signals:
  void isPresentedChanged();
  void sourceChanged();
  void destinationChanged();
  void optionsChanged();
  void cardsChanged();
  void planChanged();
  void rowsChanged();
  void isPlanningChanged();
  void isRunningChanged();
  void formChanged();
  void progressChanged();
  void failuresChanged();
  void messageChanged();

 private:
  struct Request;
  struct CopyRun;
  template <class T>
  void setOption(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    emit optionsChanged();
    emit formChanged();
  }
  std::string optionsKey() const;
  void setPlan(std::optional<IngestPlan> plan);
  void setPlanning(bool v);
  void setRunning(bool v);
  void setMessage(std::optional<std::string> m);
  void setFailures(std::vector<std::string> f);
  void setProgress(std::optional<IngestProgress> p);
  void showProgress(IngestProgress p);
  void clearStates();
  void abandonPlanning();
  void planned(const Request& request, IngestPlan plan);
  void planFailed(const Request& request, const std::string& text);
  void copyStarted(std::shared_ptr<IngestSession> session);
  void copyRefused(const std::string& text);
  void applyEvent(const IngestEvent& e, const std::vector<IngestItem>& items);
  void copyEnded(const IngestSummary& summary);
  void rowsDirty();
  void readCards();

  std::shared_ptr<GuiGate> gate_;
  std::shared_ptr<UserDefaults> defaults_;
  LibraryModel* library_ = nullptr;
  CardMonitor* monitor_ = nullptr;
  QMetaObject::Connection cardConnection_;
  bool watchingCards_ = false;

  bool isPresented_ = false;
  std::optional<std::filesystem::path> source_, destination_;
  std::string folderTemplate_ = "{date:yyyy}/{date:yyyy-MM-dd}";
  std::string filenameTemplate_ = "{name}";
  CollisionPolicy collision_ = CollisionPolicy::rename;
  bool includeCompanions_ = true, detectDuplicates_ = true, verify_ = true, lowercaseExtensions_ = false;
  std::string creator_, copyright_;
  std::vector<VolumeInfo> cards_;
  std::optional<IngestPlan> plan_;
  bool isPlanning_ = false, isRunning_ = false, starting_ = false;
  std::optional<IngestProgress> progress_;
  std::vector<std::string> failures_;
  std::optional<std::string> message_;
  std::unordered_map<std::int64_t, IngestFileState> itemStates_;
  std::shared_ptr<IngestSession> session_;
  std::shared_ptr<CancellationSource> planCancel_;
  std::uint64_t planGeneration_ = 0;
  bool rowsPending_ = false;
};

}  // namespace zelto
