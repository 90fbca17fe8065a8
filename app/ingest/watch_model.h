// app/ingest/watch_model.h: watched folders, whose new RAW photos join the
// library by themselves once they have finished being written.
//
// Each folder has one watch over the import engine's folder watcher:
// photos already catalogued below it are never handed over again, photos
// present when the watch starts are (the library's importer skips what it
// already has), and every new file that stays unchanged for two seconds
// goes to the library on its own. A folder that disappears (its volume
// ejected, the folder deleted) is listed as unavailable and watched on
// until it returns. The list survives restarts under "watchedFolders" as an
// array of paths; a stored value that is not an array of texts restores
// nothing and is left as it is until the list changes.
//
// Threads: GUI thread only. Each watch runs on a thread of its own and
// reports through the gate; events of a watch that was removed are dropped.
//
// Example:
//   WatchModel watch(defaults);
//   watch.attach(&library);                       // restores the stored folders
//   watch.addFolder("/home/ann/Hot", &library, true);
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ingest/folder_watcher.h"
#include "platform/defaults/user_defaults.h"

namespace zelto {

class GuiGate;
class LibraryModel;

class WatchModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList folders READ folderList NOTIFY foldersChanged)
  Q_PROPERTY(int importedCount READ importedCount NOTIFY importedCountChanged)
  Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)

 public:
  static constexpr std::string_view foldersKey = "watchedFolders";

  explicit WatchModel(std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);
  ~WatchModel() override;

  /// Remembers the library; the first time also restores the stored folders.
  void attach(LibraryModel* library);
  /// Watches `folder` (standardised) unless it is watched already.
  void addFolder(const std::filesystem::path& folder, LibraryModel* library, bool persist);
  void removeFolder(const std::filesystem::path& folder, bool persist);
  Q_INVOKABLE void addFolder(const QUrl& folder);
  Q_INVOKABLE void removeFolder(const QString& path);

  const std::vector<std::filesystem::path>& folders() const { return folders_; }
  const std::set<std::filesystem::path>& unavailable() const { return unavailable_; }
  int importedCount() const { return importedCount_; }
  const std::optional<std::string>& message() const { return message_; }
  /// Used for every watch started from now on.
  FolderWatcherConfiguration configuration;

  /// {path, name, unavailable} per folder, in order.
  QVariantList folderList() const;
  QString messageText() const { return QString::fromStdString(message_.value_or("")); }

  /// "/a/./b/../c/" as "/a/c".
  static std::filesystem::path standardised(const std::filesystem::path& folder);
  /// The watchers' settings: steady for 2 s, RAW files only, existing files reported.
  static FolderWatcherConfiguration standardConfiguration();

 signals:
  void foldersChanged();
  void importedCountChanged();
  void messageChanged();

 private:
  struct Watch;
  void save();
  void startWatching(const std::filesystem::path& folder);
  void handle(const std::filesystem::path& folder, const FolderWatchEvent& e);
  void setUnavailable(const std::filesystem::path& folder, bool gone);
  void setMessage(std::string text);

  std::shared_ptr<GuiGate> gate_;
  std::shared_ptr<UserDefaults> defaults_;
  LibraryModel* library_ = nullptr;
  std::vector<std::filesystem::path> folders_;
  std::set<std::filesystem::path> unavailable_;
  int importedCount_ = 0;
  std::optional<std::string> message_;
  std::map<std::filesystem::path, std::shared_ptr<Watch>> tasks_;
};

}  // namespace zelto
