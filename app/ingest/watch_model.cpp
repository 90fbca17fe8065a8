/*
 * Watches a list of folders and hands new raw files in them to the library for import. Each folder
 * has a detached thread that reads events from a watch stream and posts them through the gate,
 * where handle() turns them into imports, messages and availability marks. The folder list is
 * stored in the defaults and restored by attach(). tasks_ maps each folder to its current Watch,
 * which is both the way to stop the thread and the proof that an event is still wanted.
 */
#include "app/ingest/watch_model.h"

#include <QPointer>
#include <QVariantMap>
#include <mutex>
#include <thread>

#include "app/library/gui_gate.h"
#include "app/library/library_model.h"
#include "catalog/catalog_store.h"
#include "files/raw_file_scanner.h"

namespace zelto {

namespace fs = std::filesystem;

/// One folder's watch, shared with its thread; closing ends the thread.
struct WatchModel::Watch {
  std::mutex mutex;
  bool closed = false;
  std::shared_ptr<FolderWatchStream> stream;

  // The stream is copied under the lock but closed after it is released, so the mutex is not held
  // during the stream's own close.
  void close() {
    std::shared_ptr<FolderWatchStream> s;
    {
      std::lock_guard lock(mutex);
      closed = true;
      s = stream;
    }
    if (s) s->close();
  }
  /// Keeps `s` unless closed meanwhile; false then.
  bool adopt(std::shared_ptr<FolderWatchStream> s) {
    std::lock_guard lock(mutex);
    if (closed) return false;
    stream = std::move(s);
    return true;
  }
};

// Without defaults an in-memory store takes their place, so later code needs no null check, but
// the list then lives only as long as that store.
WatchModel::WatchModel(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent),
      configuration(standardConfiguration()),
      gate_(std::make_shared<GuiGate>(this)),
      defaults_(defaults ? std::move(defaults) : std::make_shared<InMemoryDefaults>()) {}

WatchModel::~WatchModel() {
  // The threads are not joined. They share ownership of the gate and of their watch, so both
  // outlive this object for as long as a thread needs them.
  gate_->close();
  for (auto& [folder, watch] : tasks_) watch->close();
}

FolderWatcherConfiguration WatchModel::standardConfiguration() {
  FolderWatcherConfiguration c;
  c.debounce = 0.5;
  c.stability = 2.0;
  c.pollInterval = 0.25;
  c.safetyRescanInterval = 30.0;
  c.reportExistingFiles = true;
  c.filter = [](const fs::path& p) { return RawFileScanner::isRawFile(p); };
  return c;
}

// Gives each folder one spelling to compare by: "/photos/./" becomes "/photos/" and then
// "/photos", while "/" keeps its slash. Only the text is changed; symbolic links are not resolved.
fs::path WatchModel::standardised(const fs::path& folder) {
  std::string s = folder.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void WatchModel::attach(LibraryModel* library) {
  library_ = library;
  // Restores only into an empty model; a later attach just switches the library.
  if (!folders_.empty() || !tasks_.empty()) return;
  const std::optional<Json> stored = defaults_->value(foldersKey);
  if (!stored || !stored->is_array()) return;
  for (const Json& v : *stored) {
    if (!v.is_string()) return;  // one wrong element: nothing is restored
  }
  // Not saved again, since the list was just read from the defaults.
  for (const Json& v : *stored) addFolder(fs::path(v.get<std::string>()), library, false);
}

void WatchModel::addFolder(const fs::path& folder, LibraryModel* library, bool persist) {
  library_ = library;
  const fs::path f = standardised(folder);
  // A folder already listed gets no second watch, though the library passed in has been taken over
  // by then.
  if (std::find(folders_.begin(), folders_.end(), f) != folders_.end()) return;
  folders_.push_back(f);
  if (persist) save();
  emit foldersChanged();
  startWatching(f);
}

void WatchModel::removeFolder(const fs::path& folder, bool persist) {
  const fs::path f = standardised(folder);
  // Dropping the watch from tasks_ also makes events that are already queued for it fail the check
  // in startWatching().
  if (auto it = tasks_.find(f); it != tasks_.end()) {
    it->second->close();
    tasks_.erase(it);
  }
  const auto before = folders_.size();
  std::erase(folders_, f);
  const bool wasGone = unavailable_.erase(f) > 0;
  if (persist) save();
  if (before != folders_.size() || wasGone) emit foldersChanged();
}

void WatchModel::addFolder(const QUrl& folder) {
  if (folder.isLocalFile()) addFolder(fs::path(folder.toLocalFile().toStdString()), library_, true);
}

void WatchModel::removeFolder(const QString& path) { removeFolder(fs::path(path.toStdString()), true); }

void WatchModel::save() {
  Json list = Json::array();
  for (const fs::path& f : folders_) list.push_back(f.string());
  try {
    defaults_->set(foldersKey, std::move(list));
  } catch (const std::exception&) {
    // Kept in memory; the next change tries again.
  }
}

void WatchModel::startWatching(const fs::path& folder) {
  auto watch = std::make_shared<Watch>();
  tasks_[folder] = watch;
  // Fetched here, before the thread starts, so the thread does not touch library_. With no library
  // the set of known paths stays empty.
  std::shared_ptr<CatalogStore> store = library_ ? library_->store() : nullptr;
  // The configuration is copied, so later changes to it affect only watches started afterwards.
  std::thread([gate = gate_, this, folder, watch, store, config = configuration] {
    std::set<std::string> known;
    if (store) {
      try {
        known = store->cataloguedPaths(folder.string());
      } catch (const std::exception&) {
        // Everything is handed over; the importer skips what it has.
      }
    }
    std::shared_ptr<FolderWatchStream> stream = FolderWatcher{folder, config, known, {}}.events();
    if (!watch->adopt(stream)) return;
    // Ends when the stream has no more events to give, which finishes the thread.
    while (auto e = stream->next()) {
      gate->post([this, folder, watch, e = std::move(*e)] {
        auto it = tasks_.find(folder);
        // Comparing the pointer matters when a folder is removed and added again: the path is
        // found, but events of the old watch are dropped.
        if (it != tasks_.end() && it->second == watch) handle(folder, e);
      });
    }
  }).detach();
}

void WatchModel::handle(const fs::path& folder, const FolderWatchEvent& e) {
  switch (e.kind) {
    case FolderWatchEvent::Kind::newFile: {
      // Without a library the file is neither counted nor announced.
      if (!library_) return;
      library_->importFiles({e.file.url});
      // Counts files handed to the library, whatever the import then makes of them.
      ++importedCount_;
      emit importedCountChanged();
      setMessage("Imported " + e.file.url.filename().string() + " from " + folder.filename().string());
      break;
    }
    case FolderWatchEvent::Kind::passedOver:
      setMessage("Passed over " + e.from.filename().string() + " in " + folder.filename().string() + ": " + e.reason);
      break;
    case FolderWatchEvent::Kind::folderUnavailable: setUnavailable(folder, true); break;
    case FolderWatchEvent::Kind::folderAvailable: setUnavailable(folder, false); break;
    case FolderWatchEvent::Kind::fileMoved:
    // Moves and removals change nothing here.
    case FolderWatchEvent::Kind::fileRemoved: break;
  }
}

void WatchModel::setMessage(std::string text) {
  if (message_ == text) return;
  message_ = std::move(text);
  emit messageChanged();
}

void WatchModel::setUnavailable(const fs::path& folder, bool gone) {
  // Both calls report whether the set really changed, so repeated events of the same kind emit no
  // signal.
  const bool changed = gone ? unavailable_.insert(folder).second : unavailable_.erase(folder) > 0;
  if (changed) emit foldersChanged();
}

QVariantList WatchModel::folderList() const {
  QVariantList out;
  for (const fs::path& f : folders_) {
    out.append(QVariantMap{{"path", QString::fromStdString(f.string())},
                           {"name", QString::fromStdString(f.filename().string())},
                           {"unavailable", unavailable_.count(f) > 0}});
  }
  return out;
}

}  // namespace zelto

#include "moc_watch_model.cpp"
