// app/shell/launcher_progress.h: the running jobs' progress on the desktop's launcher.
//
// Launchers that show progress on an application's icon (Plasma's task
// manager, Ubuntu Dock, Dash to Dock) listen on the session bus for the
// signal com.canonical.Unity.LauncherEntry.Update, sent by the application
// with its desktop file ("application://zelto.desktop") and the properties
// "progress" (0...1) and "progress-visible". The launcher's bar shows the
// overall fraction of the running jobs in whole percent: a signal goes out
// when the bar appears, when its percentage changes and once when the last
// job ends (the bar disappears); a later absence sends nothing. Without a
// session bus, or with no launcher listening, nothing is shown.
//
// Example:
//   LauncherProgress launcher(activity, QDBusConnection::sessionBus());
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <optional>

namespace zelto {

class ActivityModel;

class LauncherProgress : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kAppURI = "application://zelto.desktop";
  static constexpr const char* kObjectPath = "/org/zelto/LauncherEntry";
  static constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";

  LauncherProgress(ActivityModel& activity, QDBusConnection bus, QObject* parent = nullptr);

  /// The percentage shown, or none while the bar is hidden.
  std::optional<int> shownPercent() const { return shown_; }

 private:
  void update();

  ActivityModel& activity_;
  QDBusConnection bus_;
  std::optional<int> shown_;
};

}  // namespace zelto
