/*
 * Lists the known catalogs, makes new ones, turns backups into catalogs and switches the program
 * to another catalog by restarting it. Disk work goes through `onDisk`, which runs one function on
 * a worker and hands its outcome to a second one posted through the gate, where the members are
 * changed and the signals emitted. The routes to a switch meet in `confirmOpen`, which checks that
 * the database is there and then sets the pending question. `answerConfirmation` stores the chosen
 * catalog as the active one and only then calls the relauncher, so the new process can start on
 * it.
 */
#include "app/sidebar/catalog_center.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "app/library/file_revealer.h"
#include "app/library/gui_gate.h"
#include "app/library/library_model.h"
#include "app/library/logic/photo_list_query.h"
#include "app/qt_text.h"
#include "catalog/catalog_store.h"
#include "photo/catalog_locator.h"
#include "platform/dispatch/worker_pool.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The `error_code` overload does not throw: a path that cannot be examined, such as one on a disk
// that fails, counts as absent.
bool databaseExists(const CatalogEntry& entry) {
  std::error_code ec;
  return fs::exists(entry.databaseURL(), ec);
}

std::runtime_error notSound(const fs::path& backup) {
  return std::runtime_error(backup.filename().string() + " is not a sound catalog (empty, damaged or missing)");
}

// Whether the catalog database `file` is one that a copy of a backup of
// the catalog `identity` may open as: sound, and of that catalog.
bool isCopyOf(const fs::path& file, std::optional<std::int32_t> identity) {
  // The test of `identity` comes first because two empty optionals compare equal: without it, a
  // file with no readable identity would match a backup that has none either.
  return identity && CatalogBackups::catalogIdentity(file) == identity && CatalogBackups::isUsable(file);
}

// Copies the backup `from` to `to` through a temporary, so that `to` is
// whole or absent; the copy is checked as the backup was (sound, and of the
// same catalog) before it takes its name.
void copyBackup(const fs::path& from, const fs::path& to) {
  const std::optional<std::int32_t> identity = CatalogBackups::catalogIdentity(from);
  if (!isCopyOf(from, identity)) throw notSound(from);
  std::ifstream in(from, std::ios::binary);
  if (!in) throw FsError::fromErrno(errno, "read", from);
  AtomicFile out(to);
  std::vector<char> chunk(1 << 20);
  // The last read is usually short and sets the fail bit along with end of file, so `gcount` gives
  // the bytes to write. A file of 2.5 MiB is written as 1, 1 and 0.5 MiB.
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    out.write(std::string_view(chunk.data(), static_cast<std::size_t>(in.gcount())));
  }
  // Reaching the end also leaves the stream failed, so only `bad()` tells a read error from a
  // normal finish.
  if (in.bad()) throw FsError::fromErrno(EIO, "read", from);
  // The check below opens the temporary by its path, so buffered bytes must have left this object
  // first. A throw there skips `commit`, and `to` does not get the copy.
  out.flush();
  if (!isCopyOf(out.temporaryPath(), identity))
    throw std::runtime_error("the copy of " + from.filename().string() + " did not read back as a sound catalog");
  out.commit();
}

// The catalog the backup `file` opens as: the one named after it, copied
// there unless an earlier copy is; an earlier copy opens again only while it
// is sound and of the backup's catalog. Whatever else holds the name is left
// as it is, and the copy goes beside it under the name with a number.
CatalogEntry backupCopy(const fs::path& file, const fs::path& data) {
  const std::string name = CatalogCenter::backupCatalogName(file);
  const std::optional<std::int32_t> identity = CatalogBackups::catalogIdentity(file);
  constexpr int kNames = 100;
  // The first try uses the plain name, the later ones "name (2)" up to "name (100)". A free name
  // gets a fresh copy; a taken one is returned only if it passes `isCopyOf`, so opening the same
  // backup twice normally leads to the same catalog, with the edits made in it since.
  for (int n = 1; n <= kNames; ++n) {
    CatalogEntry entry = CatalogRegistry::createCatalog(n == 1 ? name : name + " (" + std::to_string(n) + ")",
                                                        CatalogLocator::catalogsDirectory(data), data);
    if (!databaseExists(entry)) {
      copyBackup(file, entry.databaseURL());
      return entry;
    }
    if (isCopyOf(entry.databaseURL(), identity)) return entry;
  }
  throw std::runtime_error("every name for a copy of " + file.filename().string() + " is taken by another catalog");
}

}  // namespace

// `dataFolder` is copied, not moved, into the delegated call because `loadRegistry` reads it in
// the same argument list, whose order of evaluation is unspecified. The active folder is resolved
// in the body, once `registry_` and `dataFolder_` hold their values.
CatalogCenter::CatalogCenter(fs::path dataFolder, Relauncher relauncher, QObject* parent)
    : CatalogCenter(dataFolder, CatalogLocator::loadRegistry(dataFolder), {}, std::move(relauncher), parent) {
  activeDirectory_ = CatalogLocator::resolveActiveCatalog(registry_, dataFolder_);
}

CatalogCenter::CatalogCenter(fs::path dataFolder, CatalogRegistry registry, fs::path activeDirectory,
                             Relauncher relauncher, QObject* parent)
    : QObject(parent),
      dataFolder_(std::move(dataFolder)),
      activeDirectory_(std::move(activeDirectory)),
      relauncher_(std::move(relauncher)),
      registry_(std::move(registry)),
      gate_(std::make_shared<GuiGate>(this)) {}

// Worker jobs share ownership of the gate, so it outlives this object while a job still runs. They
// touch `this` only inside the function they post to the gate, which is why closing it belongs
// here.
CatalogCenter::~CatalogCenter() { gate_->close(); }

CatalogCenter::Relauncher CatalogCenter::standardRelauncher() {
  return [] {
    // The shell waits a second so that this process has let go of its
    // catalog, then replaces itself with the program; the program's path
    // travels as "$0", never as text of the command.
    QProcess::startDetached("/bin/sh", {"-c", "sleep 1; exec \"$0\"", QCoreApplication::applicationFilePath()});
    QCoreApplication::exit(0);  // the user has answered the restart question: nothing more to ask
  };
}

// `work` runs on a worker thread, so it must capture copies (the callers pass `data =
// dataFolder_`) and leave the members alone; `done` may use them. Whatever `work` throws becomes
// the outcome's error text, so `done` runs for failures too and has to check `ok()` before it
// reads the value. `busy_` is a count, not a flag, because several jobs can overlap.
template <class Work, class Done>
void CatalogCenter::onDisk(Work work, Done done) {
  ++busy_;
  emit busyChanged();
  WorkerPool::shared().submit(
      [gate = gate_, work = std::move(work), done = std::move(done), this]() mutable {
        auto outcome = std::make_shared<Outcome<std::decay_t<decltype(work())>>>();
        try {
          outcome->value = work();
        } catch (...) {
          outcome->error = currentErrorDescription();
        }
        // The count drops before `done` runs. When `done` starts a further job, as `newCatalog`
        // does through `confirmOpen`, a lone job takes `busy_` from 1 to 0 and back to 1, with a
        // signal each time.
        gate->post([this, outcome, done = std::move(done)]() mutable {
          --busy_;
          emit busyChanged();
          done(std::move(*outcome));
        });
      },
      Priority::userInitiated);
}

void CatalogCenter::setRegistry(CatalogRegistry r) {
  if (registry_ == r) return;
  registry_ = std::move(r);
  emit registryChanged();
}

void CatalogCenter::setMessage(std::optional<std::string> text) {
  if (message_ == text) return;
  message_ = std::move(text);
  emit messageChanged();
}

// Matches by folder, not by id. When no entry lies at the active folder the first of the list
// stands in, so callers can get an entry whose path is not `activeDirectory_`.
CatalogEntry CatalogCenter::activeEntry() const {
  for (const CatalogEntry& e : registry_.catalogs) {
    if (e.matchesLocation(activeDirectory_)) return e;
  }
  return registry_.catalogs.empty() ? CatalogEntry{} : registry_.catalogs.front();
}

CatalogEntry CatalogCenter::openCatalogStore(const std::string& name, const fs::path& parent,
                                             const fs::path& dataFolder) {
  CatalogEntry entry = CatalogRegistry::createCatalog(name, parent, dataFolder);
  if (!databaseExists(entry)) CatalogStore store(entry.databaseURL());  // created, migrated, closed
  return entry;
}

// A name of only spaces and tabs is ignored without a message. The registry is read again in the
// same job, after the catalog is made, and is set before `confirmOpen`, which looks up the active
// entry in it.
void CatalogCenter::newCatalog(const QString& name, bool importRunning) {
  const std::string trimmed = trimSpacesAndTabs(name.toStdString());
  if (trimmed.empty()) return;
  onDisk(
      [trimmed, data = dataFolder_] {
        CatalogEntry entry = openCatalogStore(trimmed, CatalogLocator::catalogsDirectory(data), data);
        return std::make_pair(entry, CatalogLocator::loadRegistry(data));
      },
      [this, importRunning](Outcome<std::pair<CatalogEntry, CatalogRegistry>> o) {
        if (!o.ok()) return setMessage("Could not create the catalog: " + o.error);
        setRegistry(std::move(o.value->second));
        confirmOpen(o.value->first, importRunning);
      });
}

std::string CatalogCenter::backupCatalogName(const fs::path& backup) {
  const std::string stem = backup.stem().string();  // "catalog-20261219-184005", "catalog-20261219-184005-2"
  const auto digits = [&](std::size_t at, std::size_t n) {
    return stem.size() >= at + n && std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(at),
                                                 stem.begin() + static_cast<std::ptrdiff_t>(at + n),
                                                 [](char c) { return c >= '0' && c <= '9'; });
  };
  // The later backups of a second add "-N" (N from 2, no leading zero).
  const std::size_t numbered = stem.size() - std::min<std::size_t>(stem.size(), 24);
  // Positions in "catalog-20261219-184005-2": the date at 8, a dash at 16, the time at 17, a dash
  // at 23, the number from 24. This gives "Backup of 2026-12-19 18.40.05 no. 2". A number has one
  // to four digits; any other stem, such as "old", becomes "Backup old". The length tests stand
  // before the indexing they guard.
  const bool timed = stem.starts_with("catalog-") && stem.size() >= 23 && digits(8, 8) && stem[16] == '-' &&
                     digits(17, 6) &&
                     (stem.size() == 23 || (stem[23] == '-' && numbered >= 1 && numbered <= 4 &&
                                            stem[24] != '0' && digits(24, numbered)));
  if (!timed) return "Backup " + stem;
  // To the second, as the backup's own name: two backups of one minute
  // are two catalogs, never one copy opened for the other.
  std::string name = "Backup of " + stem.substr(8, 4) + "-" + stem.substr(12, 2) + "-" + stem.substr(14, 2) + " " +
                     stem.substr(17, 2) + "." + stem.substr(19, 2) + "." + stem.substr(21, 2);
  if (stem.size() > 23) name += " no. " + stem.substr(24);
  return name;
}

void CatalogCenter::openBackup(const QString& backup, bool importRunning) {
  onDisk(
      [file = fs::path(backup.toStdString()), data = dataFolder_] {
        // Checked before `backupCopy`, which calls `createCatalog` before it looks at the backup's
        // contents: an unusable file is refused before that happens.
        if (!CatalogBackups::isUsable(file)) throw notSound(file);
        CatalogEntry entry = backupCopy(file, data);
        return std::make_pair(entry, CatalogLocator::loadRegistry(data));
      },
      [this, importRunning](Outcome<std::pair<CatalogEntry, CatalogRegistry>> o) {
        if (!o.ok()) return setMessage("Could not open the backup: " + o.error);
        setRegistry(std::move(o.value->second));
        confirmOpen(o.value->first, importRunning);
      });
}

void CatalogCenter::openOtherCatalog(const QUrl& folder, bool importRunning) {
  if (!folder.isLocalFile()) return;
  onDisk([path = fs::path(folder.toLocalFile().toStdString()),
          data = dataFolder_] { return CatalogRegistry::addExistingCatalog(path, data); },
         [this, importRunning](Outcome<CatalogEntry> o) {
           if (!o.ok()) return setMessage(o.error);
           confirmOpen(*o.value, importRunning);
         });
}

// An id that is not in the list does nothing.
void CatalogCenter::chooseCatalog(const QString& id, bool importRunning) {
  for (const CatalogEntry& e : registry_.catalogs) {
    if (q(e.id) == id) return confirmOpen(e, importRunning);
  }
}

// Choosing the active catalog asks nothing. The existence test runs on a worker, as a slow or
// absent disk could hold up the caller. If it fails, only the message changes and a question
// already pending stays.
void CatalogCenter::confirmOpen(const CatalogEntry& entry, bool importRunning) {
  if (entry.id == activeEntry().id) return;
  onDisk([entry] { return databaseExists(entry); },
         [this, entry, importRunning](Outcome<bool> o) {
           if (!o.ok() || !*o.value) {
             return setMessage("The catalog " + quoted(entry.name) + " could not be found at " +
                               entry.path + ". Is its disk connected?");
           }
           setPending(entry, importRunning);
         });
}

// `importRunning` is kept as it was when the switch was asked for; the question's text does not
// follow an import that ends later.
void CatalogCenter::setPending(std::optional<CatalogEntry> entry, bool importRunning) {
  pending_ = std::move(entry);
  pendingImportRunning_ = importRunning;
  emit confirmationChanged();
}

QVariantMap CatalogCenter::confirmationMap() const {
  if (!pending_) return {};
  std::string text;
  if (pendingImportRunning_) {
    text = "An import is still running. It will be cancelled; files already copied stay where they are.\n\n";
  }
  text += "Zelto closes the current catalog (" + quoted(activeEntry().name) +
          ", nothing is lost) and restarts with the other one.";
  return {{"title", q("Open " + quoted(pending_->name) + "?")}, {"text", q(text)}};
}

// The entry is copied out and the question cleared before the job starts, so a second answer finds
// nothing pending and cannot cause a second restart.
void CatalogCenter::answerConfirmation(bool restart) {
  if (!pending_) return;
  CatalogEntry entry = *pending_;
  setPending(std::nullopt, false);
  if (!restart) return;
  onDisk(
      [entry, data = dataFolder_] {
        CatalogRegistry::setActiveCatalog(entry, data);
        // `onDisk` stores what the work returns, so the work needs a value to return even when
        // nobody reads it.
        return true;
      },
      [this](Outcome<bool>) {
        // A failed write leaves the old file; the relaunch still happens,
        // as the program ends either way.
        if (relauncher_) relauncher_();
      });
}

// A failed read keeps the list already shown and reports nothing.
void CatalogCenter::reloadRegistry() {
  onDisk([data = dataFolder_] { return CatalogLocator::loadRegistry(data); },
         [this](Outcome<CatalogRegistry> o) {
           if (o.ok()) setRegistry(std::move(*o.value));
         });
}

void CatalogCenter::showActiveFolder() {
  // The callback may come after this object is gone, hence the `QPointer` instead of a plain
  // `this`.
  revealFiles({activeDirectory_}, [center = QPointer<CatalogCenter>(this)](const std::string& problem) {
    if (center) center->setMessage(problem);
  });
}

QVariantList CatalogCenter::catalogList() const {
  QVariantList out;
  // Uses the same fallback as `activeEntry`: with no entry at the active folder, the first one is
  // marked active.
  const std::string active = activeEntry().id;
  for (const CatalogEntry& e : registry_.catalogs) {
    out.append(QVariantMap{{"id", q(e.id)}, {"name", q(e.name)}, {"path", q(e.path)}, {"isActive", e.id == active}});
  }
  return out;
}

QString CatalogCenter::activeName() const { return q(activeEntry().name); }
QString CatalogCenter::activePath() const { return q(activeDirectory_.string()); }
QString CatalogCenter::messageText() const { return message_ ? q(*message_) : QString(); }

// Empty text clears the message, the counterpart of `messageText`, which gives an empty string
// when there is none.
void CatalogCenter::setMessageText(const QString& text) {
  setMessage(text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString()));
}

}  // namespace zelto

#include "moc_catalog_center.cpp"
