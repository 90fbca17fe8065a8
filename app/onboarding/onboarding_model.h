// app/onboarding/onboarding_model.h: the first-run tour's state and the welcome window's trigger.
//
// `OnboardingModel` keeps whether the tour was completed (the Boolean
// "onboarding.completed.v1" in the user defaults, read afresh on every
// call), the page on show (0 to 6, in memory only) and how often the tour
// was completed in this run (`completionRevision`, which the consent
// prompt watches). Every way out of the tour calls `markCompleted`;
// closing the window by its close control does not. `reset` forgets the
// completion and goes back to page 0 without touching the revision.
//
// `FirstRunWelcome`: each time the library window comes on screen, when the
// tour is not completed, it opens the "welcome" window 0.6 s later (at once
// when the library window goes away first); the flag is not read again
// after the wait.
//
// Example:
//   OnboardingModel model(defaults);
//   FirstRunWelcome welcome(model, delays, [&](QString id) { app.openWindow(id); });
//   welcome.contentAppeared();
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/onboarding/delays.h"

namespace zelto {

class UserDefaults;

class OnboardingModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)
  Q_PROPERTY(qint64 completionRevision READ completionRevision NOTIFY completionRevisionChanged)

 public:
  static constexpr const char* completedKey = "onboarding.completed.v1";
  static constexpr int lastPage = 6;

  explicit OnboardingModel(std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);

  int page() const { return page_; }
  void setPage(int page);
  qint64 completionRevision() const { return completionRevision_; }

  Q_INVOKABLE bool isCompleted() const;
  Q_INVOKABLE void markCompleted();
  Q_INVOKABLE void reset();
  /// The page moved by `delta`, kept within 0 to 6.
  Q_INVOKABLE void step(int delta);

  /// The key sequence of a command of the menu table ("Ctrl+Shift+I").
  Q_INVOKABLE QString shortcut(const QString& command) const;
  void setShortcutLookup(std::function<QString(const QString&)> lookup) { shortcuts_ = std::move(lookup); }
  /// The tour's key table: keys and description, row after row.
  Q_INVOKABLE QStringList keyRows() const;
  /// The tour's storage table: [{label, place}].
  Q_INVOKABLE QVariantList storageRows() const;
  /// Creates (ignoring failure) and shows the "logs" or "data" folder.
  Q_INVOKABLE void showFolder(const QString& kind) const;
  void setFolderRevealer(std::function<void(const std::filesystem::path&)> reveal) { reveal_ = std::move(reveal); }
  Q_INVOKABLE QString localPath(const QUrl& url) const;

 signals:
  void pageChanged();
  void completionRevisionChanged();

 private:
  std::shared_ptr<UserDefaults> defaults_;
  std::function<QString(const QString&)> shortcuts_;
  std::function<void(const std::filesystem::path&)> reveal_;
  int page_ = 0;
  qint64 completionRevision_ = 0;
};

class FirstRunWelcome : public QObject {
 public:
  FirstRunWelcome(OnboardingModel& onboarding, Delays& delays, std::function<void(const QString&)> openWindow,
                  QObject* parent = nullptr);
  /// The library window's content came on screen.
  void contentAppeared();
  /// It went away: a pending opening happens now.
  void contentDisappeared();

 private:
  void open();
  OnboardingModel& onboarding_;
  Delays& delays_;
  std::function<void(const QString&)> openWindow_;
  int pending_ = 0;     // openings waiting
  quint64 generation_ = 0;
};

}  // namespace zelto
