// app/onboarding/update_model.h: whether this build updates, the channel, and the check's dialogs.
//
// Decided once at creation from the build's feed address and signing key:
// on (`isConfigured`) or off with the reason in `explanation`. While off,
// `checkNow` does nothing and the automatic-check setting reads false. The
// channel is the user's choice (stored at once) or the build's default.
// `revision` rises each time the channel or the automatic setting is set.
//
// A check runs off the GUI thread; its answer sets `checkState`:
//   "checking", "upToDate", "available" (`offerVersion`, `offerNotes`),
//   "downloading", "downloaded" (`savedPath`, shown in the file manager),
//   "failed" (`checkMessage`: one plain sentence; nothing of the feed kept)
// and `dismissCheck` returns it to "". The offered release is fetched only
// by `acceptOffer`, and is never run or opened.
//
// Example:
//   UpdateModel updates({.feedURL = ..., .publicKey = ..., .defaults = d});
//   updates.setChannel("beta");  updates.checkNow();
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/update/release_channel.h"
#include "platform/update/updater.h"

namespace zelto {

class GuiGate;

class UpdateModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isConfigured READ isConfigured CONSTANT)
  Q_PROPERTY(QString explanation READ explanation CONSTANT)
  Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)
  Q_PROPERTY(QString channel READ channelText WRITE setChannel NOTIFY revisionChanged)
  Q_PROPERTY(QString channelDescription READ channelDescriptionText NOTIFY revisionChanged)
  Q_PROPERTY(bool checksAutomatically READ checksAutomatically WRITE setChecksAutomatically NOTIFY revisionChanged)
  Q_PROPERTY(QString checkState READ checkState NOTIFY checkChanged)
  Q_PROPERTY(QString checkMessage READ checkMessage NOTIFY checkChanged)
  Q_PROPERTY(QString offerVersion READ offerVersion NOTIFY checkChanged)
  Q_PROPERTY(QString offerNotes READ offerNotes NOTIFY checkChanged)
  Q_PROPERTY(QString savedPath READ savedPath NOTIFY checkChanged)

 public:
  struct Options {
    std::string feedURL;
    std::string publicKeyBase64;
    std::optional<std::string> buildChannel;
    std::string version;
    std::string systemVersion;
    std::shared_ptr<UserDefaults> defaults;
    std::filesystem::path downloads;              // the Downloads folder when empty
    std::optional<std::filesystem::path> caFile;  // tests
    std::function<void(const std::filesystem::path&)> reveal;  // shows a saved file; the file manager when empty
  };
  /// The build's compiled keys.
  static Options standardOptions(std::shared_ptr<UserDefaults> defaults, std::string systemVersion);

  explicit UpdateModel(Options options, QObject* parent = nullptr);
  ~UpdateModel() override;

  bool isConfigured() const { return updater_.has_value(); }
  QString explanation() const { return explanation_; }
  qint64 revision() const { return revision_; }
  ReleaseChannel channel() const;
  QString channelText() const;
  void setChannel(const QString& raw);
  QString channelDescriptionText() const;
  bool checksAutomatically() const;
  void setChecksAutomatically(bool on);
  QString checkState() const { return checkState_; }
  QString checkMessage() const { return checkMessage_; }
  QString offerVersion() const;
  QString offerNotes() const;
  QString savedPath() const { return savedPath_; }

  Q_INVOKABLE void checkNow();
  Q_INVOKABLE void acceptOffer();
  Q_INVOKABLE void dismissCheck();
  /// At launch and daily: a quiet check when the automatic setting is on and one is due.
  void checkIfDue();

 signals:
  void revisionChanged();
  void checkChanged();

 private:
  void setCheck(QString state, QString message = {});
  void runCheck(bool quiet);

  Options options_;
  std::optional<Updater> updater_;
  QString explanation_;
  qint64 revision_ = 0;
  QString checkState_;
  QString checkMessage_;
  std::optional<FeedRelease> offer_;
  QString savedPath_;
  quint64 generation_ = 0;
  std::shared_ptr<GuiGate> gate_;
};

}  // namespace zelto
