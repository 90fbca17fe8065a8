// app/sidebar/catalog_center.h: creating, adding and switching catalogs.
//
// One `CatalogCenter` lives on the GUI thread for the whole process. It
// holds the registry of known catalogs as last read, the folder of the
// catalog this process has open (never changed: a running process never
// reopens another catalog) and the text of the last failed catalog action.
// Switching marks the chosen catalog active in "catalogs.json" and
// relaunches the program through the injected relauncher; the new process
// opens the active catalog at start-up.
//
// Everything that touches the disk (creating a catalog folder and its
// database, reading the registry once it is made, checking that a catalog's database is
// there, marking one active) runs on the worker pool; the answers come back
// to the GUI thread. The restart question is a pending `confirmation` that
// the window shows and answers through `answerConfirmation`.
//
// Example:
//   CatalogCenter centre(dataFolder, CatalogCenter::standardRelauncher());
//   centre.newCatalog("Trip", false);   // creates, then asks to restart
//   centre.answerConfirmation(true);    // marks it active and relaunches
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "photo/catalog_registry.h"

namespace zelto {

class GuiGate;

class CatalogCenter : public QObject {
  Q_OBJECT
  /// [{id, name, path, isActive}] in registry order, the main catalog first.
  Q_PROPERTY(QVariantList catalogs READ catalogList NOTIFY registryChanged)
  Q_PROPERTY(QString activeName READ activeName NOTIFY registryChanged)
  Q_PROPERTY(QString activePath READ activePath CONSTANT)
  Q_PROPERTY(QString message READ messageText WRITE setMessageText NOTIFY messageChanged)
  /// {title, text} of the pending restart question; empty when none.
  Q_PROPERTY(QVariantMap confirmation READ confirmationMap NOTIFY confirmationChanged)
  /// True while a catalog action waits for the disk.
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

 public:
  /// Starts the program anew and ends this process.
  using Relauncher = std::function<void()>;

  /// Reads the registry of `dataFolder` and resolves the open catalog.
  CatalogCenter(std::filesystem::path dataFolder, Relauncher relauncher, QObject* parent = nullptr);
  /// With the registry as read already (the start reads it off the GUI
  /// thread) and the folder of the catalog open: reads nothing.
  CatalogCenter(std::filesystem::path dataFolder, CatalogRegistry registry, std::filesystem::path activeDirectory,
                Relauncher relauncher, QObject* parent = nullptr);
  ~CatalogCenter() override;

  /// The program's relaunch: "/bin/sh" runs, one second later, the same
  /// executable alone (a folder it was started with was imported into the
  /// catalog it leaves, not into the one it opens), then the application
  /// quits whether or not the start succeeded.
  static Relauncher standardRelauncher();

  const CatalogRegistry& registry() const { return registry_; }
  void setRegistry(CatalogRegistry r);
  const std::filesystem::path& dataFolder() const { return dataFolder_; }
  const std::filesystem::path& activeDirectory() const { return activeDirectory_; }
  /// The registry entry whose standardised path is the open catalog's
  /// folder; the first entry (the main catalog) when none matches.
  CatalogEntry activeEntry() const;
  const std::optional<std::string>& message() const { return message_; }
  void setMessage(std::optional<std::string> text);
  /// The entry waiting for the restart answer.
  const std::optional<CatalogEntry>& pendingEntry() const { return pending_; }

  /// Makes the catalog folder `name` ("<clean name>.zeltocatalog") in
  /// `parent` with its registry entry and, when it has no database yet, the
  /// database. Blocks on disk; throws the file system's error (naming the
  /// folder) or the database's. A registry entry already made stays.
  static CatalogEntry openCatalogStore(const std::string& name, const std::filesystem::path& parent,
                                       const std::filesystem::path& dataFolder);

  /// After "Create and Open": trims spaces and tabs (nothing for an empty
  /// name), creates the catalog in "Catalogs" of the data folder, re-reads
  /// the registry and asks to restart into it. A failure sets `message` to
  /// "Could not create the catalog: " + the error.
  Q_INVOKABLE void newCatalog(const QString& name, bool importRunning);
  /// A folder chosen in the open dialog: registered (it must hold
  /// "catalog.sqlite"), then the restart question. A failure sets
  /// `message` to the error's text alone.
  Q_INVOKABLE void openOtherCatalog(const QUrl& folder, bool importRunning);
  /// A backup file ("catalog-yyyyMMdd-HHmmss.sqlite") copied into a new
  /// catalog "Backup of yyyy-MM-dd HH.mm" in "Catalogs" (the copy is made
  /// once; the backup itself is left as it is), then the restart question.
  /// A failure sets `message` to "Could not open the backup: " + the error.
  Q_INVOKABLE void openBackup(const QString& backup, bool importRunning);
  /// The name of the catalog `openBackup` makes of `backup`: "Backup of
  /// 2026-12-19 18.40.05" for "catalog-20261219-184005.sqlite" (with " no. 2"
  /// for "…-184005-2.sqlite"), else "Backup " + the file's stem.
  static std::string backupCatalogName(const std::filesystem::path& backup);
  /// A catalog of the switcher, by id: `confirmOpen` of its entry.
  Q_INVOKABLE void chooseCatalog(const QString& id, bool importRunning);
  /// Nothing for the open catalog; a catalog whose database is gone sets
  /// the "could not be found" message; otherwise the restart question.
  void confirmOpen(const CatalogEntry& entry, bool importRunning);
  /// "Restart": the entry becomes active and the program relaunches;
  /// "Cancel": nothing changes.
  Q_INVOKABLE void answerConfirmation(bool restart);
  /// Re-reads "catalogs.json" into `registry`.
  Q_INVOKABLE void reloadRegistry();
  /// Shows the open catalog's folder in the file manager.
  /// Shows the open catalog's folder; `message` says so when nothing could.
  Q_INVOKABLE void showActiveFolder();

  QVariantList catalogList() const;
  QString activeName() const;
  QString activePath() const;
  QString messageText() const;
  void setMessageText(const QString& text);
  QVariantMap confirmationMap() const;
  bool busy() const { return busy_ > 0; }

 signals:
  void registryChanged();
  void messageChanged();
  void confirmationChanged();
  void busyChanged();
  /// The menus ask for the "New Catalog" dialog or the open dialog.
  void newCatalogRequested();
  void openCatalogRequested();

 private:
  template <class Work, class Done>
  void onDisk(Work work, Done done);
  void setPending(std::optional<CatalogEntry> entry, bool importRunning);

  std::filesystem::path dataFolder_;
  std::filesystem::path activeDirectory_;
  Relauncher relauncher_;
  CatalogRegistry registry_;
  std::optional<std::string> message_;
  std::optional<CatalogEntry> pending_;
  bool pendingImportRunning_ = false;
  int busy_ = 0;
  std::shared_ptr<GuiGate> gate_;
};

}  // namespace zelto
