#include "app/library/file_revealer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>
#include <algorithm>

namespace zelto {

std::vector<std::filesystem::path> fallbackFolders(const std::vector<std::filesystem::path>& files) {
  std::vector<std::filesystem::path> folders;
  for (const auto& f : files) {
    auto folder = f.parent_path();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  return folders;
}

namespace {

void openFolders(const std::vector<std::filesystem::path>& files) {
  for (const auto& folder : fallbackFolders(files)) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
  }
}

}  // namespace

void revealFiles(const std::vector<std::filesystem::path>& files) {
  if (files.empty()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return openFolders(files);
  QStringList uris;
  for (const auto& f : files) uris << QUrl::fromLocalFile(QString::fromStdString(f.string())).toString();
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << uris << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [files](QDBusPendingCallWatcher* w) {
    if (w->isError()) openFolders(files);
    w->deleteLater();
  });
}

}  // namespace zelto
