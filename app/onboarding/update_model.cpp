/*
 * Turns an update check and a download into state on the GUI thread that the properties read. The
 * constructor creates `updater_` only when the feed address and key pass the setup check, and the
 * public update calls test for it first. A check or a download takes a new `generation_`, hands a
 * copy of the updater to the worker pool and posts its answer back through `gate_`, where an
 * answer with an older number is dropped. `offer_` carries the release from a finished check to
 * `acceptOffer`.
 */
#include "app/onboarding/update_model.h"

#include <QDesktopServices>
#include <QUrl>

#include "app/library/gui_gate.h"
#include "app/qt_text.h"
#include "platform/dispatch/worker_pool.h"
#include "platform/fs/user_dirs.h"
#include "platform/update/update_build.h"

namespace zelto {

UpdateModel::Options UpdateModel::standardOptions(std::shared_ptr<UserDefaults> defaults, std::string systemVersion) {
  const UpdateBuild& b = UpdateBuild::compiled();
  return {.feedURL = b.feedURL, .publicKeyBase64 = b.publicKey, .buildChannel = b.defaultChannel,
          .version = b.version, .systemVersion = std::move(systemVersion), .defaults = std::move(defaults)};
}

UpdateModel::UpdateModel(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), gate_(std::make_shared<GuiGate>(this)) {
  // Filled in ahead of the early return below, because `channel()` dereferences the defaults even
  // in a build that does not update.
  if (!options_.defaults) options_.defaults = std::make_shared<InMemoryDefaults>();
  if (options_.downloads.empty()) options_.downloads = downloadsFolder();
  UpdateSetup setup = checkUpdateSetup(options_.feedURL, options_.publicKeyBase64);
  if (!setup.configured) {
    explanation_ = q(setup.explanation);
    return;
  }
  updater_.emplace(Updater::Options{.feedURL = options_.feedURL, .publicKey = setup.publicKey,
                                    .version = options_.version, .systemVersion = options_.systemVersion,
                                    .defaults = options_.defaults.get(), .downloads = options_.downloads,
                                    .caFile = options_.caFile});
}

// The destructor body runs before the members are destroyed, so the gate closes while the fields
// used by its posted closures still exist.
UpdateModel::~UpdateModel() { gate_->close(); }

ReleaseChannel UpdateModel::channel() const {
  std::optional<std::string_view> build;
  if (options_.buildChannel) build = *options_.buildChannel;
  return currentReleaseChannel(*options_.defaults, build);
}

QString UpdateModel::channelText() const { return q(rawValue(channel())); }

void UpdateModel::setChannel(const QString& raw) {
  // An unknown name stores nothing, yet the revision still rises, so a bound control reads the
  // channel in force back.
  if (auto c = releaseChannelFromRaw(raw.toStdString())) options_.defaults->set(kUpdateChannelKey, std::string(rawValue(*c)));
  ++revision_;
  emit revisionChanged();
}

QString UpdateModel::channelDescriptionText() const { return q(channelDescription(channel())); }

bool UpdateModel::checksAutomatically() const { return updater_ && updater_->checksAutomatically(); }

void UpdateModel::setChecksAutomatically(bool on) {
  if (updater_) updater_->setChecksAutomatically(on);
  ++revision_;
  emit revisionChanged();
}

QString UpdateModel::offerVersion() const { return offer_ ? QString::fromStdString(offer_->version) : QString(); }
QString UpdateModel::offerNotes() const { return offer_ ? QString::fromStdString(offer_->notes) : QString(); }

void UpdateModel::setCheck(QString state, QString message) {
  checkState_ = std::move(state);
  checkMessage_ = std::move(message);
  emit checkChanged();
}

void UpdateModel::checkNow() {
  if (!updater_) return;
  runCheck(false);
}

void UpdateModel::checkIfDue() {
  // Starts only from the state "", so a quiet check does not replace a result or a download still
  // on show.
  if (updater_ && checkState_.isEmpty() && updater_->automaticCheckDue(std::chrono::system_clock::now())) runCheck(true);
}

void UpdateModel::runCheck(bool quiet) {
  const quint64 g = ++generation_;
  offer_.reset();
  savedPath_.clear();
  if (!quiet) setCheck("checking");
  // Noted before the work starts, so a check that then fails counts as made too.
  updater_->noteChecked(std::chrono::system_clock::now());
  // The worker gets its own copies of the updater and the channel names; `this` is used only
  // inside the closure posted back.
  WorkerPool::shared().submit(
      [gate = gate_, updater = *updater_, allowed = allowedChannelNames(channel()), this, g, quiet] {
        std::optional<FeedRelease> offer;
        QString failure;
        try {
          offer = updater.check(allowed).offer;
        } catch (const UpdateError& e) {
          failure = QString::fromStdString(e.what());
        }
        gate->post([this, g, quiet, offer = std::move(offer), failure] {
          // With check 1 in flight, `dismissCheck` raises the number to 2, and answer 1 then
          // changes nothing.
          if (g != generation_) return;
          if (!failure.isEmpty()) {
            // A quiet check that fails or finds nothing leaves the state as it was, so only an
            // offer shows.
            if (!quiet) setCheck("failed", failure);
            return;
          }
          offer_ = offer;
          if (offer_) {
            setCheck("available");
          } else if (!quiet) {
            setCheck("upToDate");
          }
        });
      },
      Priority::userInitiated);
}

void UpdateModel::acceptOffer() {
  // `offer_` stays set during and after the download, so it is the state test that keeps a second
  // call from starting another one.
  if (!updater_ || !offer_ || checkState_ != "available") return;
  const quint64 g = ++generation_;
  setCheck("downloading");
  WorkerPool::shared().submit(
      [gate = gate_, updater = *updater_, release = *offer_, this, g] {
        std::optional<std::filesystem::path> saved;
        QString failure;
        try {
          saved = updater.download(release);
        } catch (const UpdateError& e) {
          failure = QString::fromStdString(e.what());
        }
        gate->post([this, g, saved, failure] {
          if (g != generation_) return;
          if (!saved) {
            offer_.reset();
            setCheck("failed", failure);
            return;
          }
          savedPath_ = QString::fromStdString(saved->string());
          setCheck("downloaded");
          if (options_.reveal) {
            options_.reveal(*saved);
          } else {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(saved->parent_path().string())));
          }
        });
      },
      Priority::userInitiated);
}

void UpdateModel::dismissCheck() {
  // Only the answer is discarded: work already on the pool runs on, so a dismissed download may
  // still save its file.
  ++generation_;
  offer_.reset();
  setCheck("");
}

}  // namespace zelto

#include "moc_update_model.cpp"
