/*
 * Keeps the first-run tour's page and completion, supplies the rows of its tables, and opens the
 * welcome window after a wait. Completion lives in the defaults store, while page and revision
 * live in the model. `FirstRunWelcome` reads the completion once when content appears, then tracks
 * its waits with a pending count and a generation number, so each wait leads to one opening
 * whether it runs out or is cut short.
 */
#include "app/onboarding/onboarding_model.h"

#include <QDesktopServices>
#include <algorithm>

#include "app/onboarding/notice_texts.h"
#include "platform/fs/app_folders.h"

#include "platform/defaults/user_defaults.h"

namespace zelto {

// A null store is replaced by an in-memory one, so the other methods use `defaults_` without
// checking it.
OnboardingModel::OnboardingModel(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent), defaults_(defaults ? std::move(defaults) : std::make_shared<InMemoryDefaults>()) {}

void OnboardingModel::setPage(int page) {
  if (page == page_) return;
  page_ = page;
  emit pageChanged();
}

bool OnboardingModel::isCompleted() const { return defaults_->boolOr(completedKey, false); }

void OnboardingModel::markCompleted() {
  defaults_->set(completedKey, true);
  // Raised on every call, even when the flag was already set.
  ++completionRevision_;
  emit completionRevisionChanged();
}

void OnboardingModel::reset() {
  defaults_->remove(completedKey);
  setPage(0);
}

// The clamp to 0 and `lastPage` is applied here, not in `setPage`: from page 3 a step of 9 gives
// 12 and lands on 6.
void OnboardingModel::step(int delta) { setPage(std::clamp(page_ + delta, 0, lastPage)); }

QString OnboardingModel::shortcut(const QString& command) const { return shortcuts_ ? shortcuts_(command) : QString(); }

// A flat list read in pairs, keys then description, so entries must be added two at a time. The
// last two rows have empty keys while no shortcut lookup is set.
QStringList OnboardingModel::keyRows() const {
  return {"Arrow keys", "Move through photos; Space or Return opens the viewer, Esc goes back",
          "0 \u2013 5", "Rate. Sidecars update immediately",
          "P  X  U", "Pick, reject, clear the flag",
          "6 \u2013 9", "Red, yellow, green, blue labels",
          "Shift+C  N", "Compare two photos, or survey many",
          "C", "Crop and straighten the current photo",
          "G", "Review similar shots: bursts grouped, blur and closed eyes flagged",
          "E  or  D", "Edit the current photo; Esc leaves the tool, then the editor",
          "\\  (hold)", "Peek at the original while editing; M applies a Magic starting point",
          shortcut("palette"), "Command palette: every action by name",
          shortcut("shortcuts"), "All keyboard shortcuts"};
}

QVariantList OnboardingModel::storageRows() const {
  const AppFolders f = AppFolders::fromEnvironment();
  auto place = [&](const std::filesystem::path& p) {
    return QString::fromStdString(abbreviatingHome(p.string(), f.home.string()) + "/");
  };
  return {QVariantMap{{"label", "Catalog and edits"}, {"place", place(f.data)}},
          QVariantMap{{"label", "Preview cache (safe to delete)"}, {"place", place(f.caches)}},
          QVariantMap{{"label", "Log files (tethering)"}, {"place", place(f.logs)}},
          QVariantMap{{"label", "Ratings, flags, labels, keywords"}, {"place", "an .xmp sidecar next to each RAW"}}};
}

void OnboardingModel::showFolder(const QString& kind) const {
  const AppFolders f = AppFolders::fromEnvironment();
  // Any kind other than "logs" shows the data folder.
  const std::filesystem::path folder = kind == "logs" ? f.logs : f.data;
  std::error_code ignored;
  // The error_code overload keeps a failed creation from throwing.
  std::filesystem::create_directories(folder, ignored);
  if (reveal_) {
    reveal_(folder);
  } else {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
  }
}

QString OnboardingModel::localPath(const QUrl& url) const { return url.toLocalFile(); }

FirstRunWelcome::FirstRunWelcome(OnboardingModel& onboarding, Delays& delays,
                                 std::function<void(const QString&)> openWindow, QObject* parent)
    : QObject(parent), onboarding_(onboarding), delays_(delays), openWindow_(std::move(openWindow)) {}

void FirstRunWelcome::contentAppeared() {
  if (onboarding_.isCompleted()) return;
  ++pending_;
  // The wait carries the generation it was started in, so one that ends after the content went
  // away does nothing.
  delays_.after(0.6, this, [this, g = generation_] {
    if (g == generation_) open();
  });
}

void FirstRunWelcome::contentDisappeared() {
  // The waits end early: their openings happen now, once each.
  const int n = pending_;
  // Disowns the timers still running, which would otherwise open the window again. Both fields are
  // updated before the callbacks run.
  ++generation_;
  pending_ = 0;
  for (int i = 0; i < n; ++i) openWindow_("welcome");
}

void FirstRunWelcome::open() {
  // Taken off first, so a later disappearance does not repeat this opening.
  if (pending_ > 0) --pending_;
  openWindow_("welcome");
}

}  // namespace zelto

#include "moc_onboarding_model.cpp"
