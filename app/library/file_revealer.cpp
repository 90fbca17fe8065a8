/*
 * Shows files through an asynchronous D-Bus call and falls back to starting one opener process per
 * folder. The fallback runs at once without a session bus, or later from the reply handler when
 * the call ends in an error. The call watcher and the processes outlive the functions that create
 * them, so their handlers hold copies of what they need and delete them afterwards.
 */
#include "app/library/file_revealer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QProcess>
#include <QStringList>
#include <QUrl>
#include <algorithm>

namespace zelto {

// For /a/1, /b/2 and /a/3 this gives /a and /b. The linear search keeps the order, which a set
// would lose.
std::vector<std::filesystem::path> fallbackFolders(const std::vector<std::filesystem::path>& files) {
  std::vector<std::filesystem::path> folders;
  for (const auto& f : files) {
    auto folder = f.parent_path();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  return folders;
}

std::string revealFailedText(const std::filesystem::path& folder) {
  return "No file manager on this computer could show \u201c" + folder.string() + "\u201d.";
}

namespace {

// Each folder through the desktop's opener (xdg-open), whose exit status
// says whether anything showed it.
void openFolders(const std::vector<std::filesystem::path>& files, const std::function<void(const std::string&)>& failed) {
  for (const auto& folder : fallbackFolders(files)) {
    // Has no parent and must outlive this function, so one of the two handlers below has to delete
    // it.
    auto* opener = new QProcess();
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({QString::fromStdString(folder.string())});
    const auto fail = [failed, folder] {
      if (failed) failed(revealFailedText(folder));
    };
    QObject::connect(opener, &QProcess::finished, opener, [opener, fail](int code, QProcess::ExitStatus status) {
      if (code != 0 || status != QProcess::NormalExit) fail();
      opener->deleteLater();
    });
    // A process that never started emits no `finished`, so it is reported and deleted here. Other
    // errors, such as a crash, are left to `finished`; handling them here as well would report the
    // folder twice.
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, fail](QProcess::ProcessError error) {
      if (error != QProcess::FailedToStart) return;
      fail();
      opener->deleteLater();
    });
    // Started last, when both handlers are connected, so that no outcome is missed.
    opener->start();
  }
}

}  // namespace

void revealFiles(const std::vector<std::filesystem::path>& files, std::function<void(const std::string&)> failed) {
  if (files.empty()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return openFolders(files, failed);
  QStringList uris;
  for (const auto& f : files) uris << QUrl::fromLocalFile(QString::fromStdString(f.string())).toString();
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << uris << QString();
  // A file manager that stays silent for 5000 ms counts as an error, which leads to the fallback.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [files, failed](QDBusPendingCallWatcher* w) {
    if (w->isError()) openFolders(files, failed);
    w->deleteLater();
  });
}

}  // namespace zelto
