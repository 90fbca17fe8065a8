/*
 * Passes imported files to a catalog in batches by two routes: MainCatalogSink hands them to the
 * LibraryModel on that object's thread, while SeparateCatalogSink opens a database of its own and
 * drains an Importer itself. In both, add collects paths under a mutex and sends them on once a
 * batch is full. A caller must end with finish, or the last partial batch is not catalogued.
 * Batches are worked through outside the lock on the pending list, so other threads can go on
 * adding meanwhile.
 */
#include "app/sidebar/event_catalog_sink.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include "app/library/library_model.h"
#include "catalog/catalog_store.h"
#include "files/importer.h"
#include "metadata/metadata_reader.h"
#include "raw/libraw_decoder.h"

namespace zelto {

namespace fs = std::filesystem;

// Names the folder that holds the database, not the database file. One file gives "1 photo stays
// in the event folder but is not catalogued.", two give "2 photos stay ... are not catalogued."
std::string eventCatalogFailureText(const fs::path& databasePath, const std::string& error, std::size_t files) {
  return "Could not open the event catalog " + databasePath.parent_path().string() + ": " + error + ". " +
         std::to_string(files) + (files == 1 ? " photo stays" : " photos stay") +
         " in the event folder but " + (files == 1 ? "is" : "are") + " not catalogued.";
}

// ---- batcher and main sink ------------------------------------------------------

void ImportBatcher::add(const fs::path& file) {
  std::vector<fs::path> batch;
  {
    std::lock_guard lock(pendingMutex_);
    pending_.push_back(file);
    if (pending_.size() < size_) return;
    // Swapping under the lock gives each path to exactly one batch. With a size of 3, the third
    // add takes all three and leaves the list empty.
    batch.swap(pending_);
  }
  deliver(std::move(batch));
}

void ImportBatcher::flush() {
  std::vector<fs::path> batch;
  {
    std::lock_guard lock(pendingMutex_);
    batch.swap(pending_);
  }
  if (!batch.empty()) deliver(std::move(batch));
}

void ImportBatcher::deliver(std::vector<fs::path> batch) {
  // A lock of its own keeps deliver_ from running twice at once, without holding up threads that
  // are still adding.
  std::lock_guard lock(deliverMutex_);
  deliver_(std::move(batch));
}

void MainCatalogSink::add(const std::vector<fs::path>& files) {
  for (const fs::path& f : files) batcher_.add(f);
}

void MainCatalogSink::finish() {
  batcher_.flush();
  end();
}

void MainCatalogSink::end() {
  // finish may follow an earlier end, or the other way round; the run is still reported as ended
  // once.
  std::call_once(endOnce_, [this] {
    if (ended_) ended_();
  });
}

std::unique_ptr<MainCatalogSink> MainCatalogSink::forLibrary(LibraryModel& library) {
  QPointer<LibraryModel> target(&library);
  // The same run number goes with each batch and with the final endImportRun, which ties them
  // together for the library.
  const std::uint64_t run = library.beginImportRun();
  auto deliver = [target, run](std::vector<fs::path> batch) {
    if (batch.empty() || !target) return;
    auto hand = [target, batch, run] {
      if (target) target->importFiles(batch, {}, run);  // starts the import and follows its progress
    };
    // A blocking queued call to the current thread would wait for itself forever, so on the
    // library's own thread the batch is handed over directly.
    if (QThread::currentThread() == target->thread()) {
      hand();
    } else {
      QMetaObject::invokeMethod(target.data(), hand, Qt::BlockingQueuedConnection);
    }
  };
  // Queued after the last batch's hand-over, from whichever thread ends the sink.
  auto ended = [target, run] {
    if (target) QMetaObject::invokeMethod(target.data(), [target, run] {
      if (target) target->endImportRun(run);
    }, Qt::QueuedConnection);
  };
  return std::make_unique<MainCatalogSink>(std::move(deliver), std::move(ended));
}

// ---- separate sink ------------------------------------------------------------

SeparateCatalogSink::SeparateCatalogSink(fs::path databasePath, FailureHandler onFailure)
    : path_(std::move(databasePath)), onFailure_(std::move(onFailure)) {}

SeparateCatalogSink::~SeparateCatalogSink() = default;

void SeparateCatalogSink::add(const std::vector<fs::path>& files) {
  bool full = false;
  {
    std::lock_guard lock(mutex_);
    pending_.insert(pending_.end(), files.begin(), files.end());
    full = pending_.size() >= batchSize;
  }
  // flush takes mutex_ itself, so it is called after the lock above is released.
  if (full) flush();
}

void SeparateCatalogSink::finish() {
  flush();
  // Taken only after flush has returned, since flush locks the same mutex.
  std::lock_guard lock(mutex_);
  importer_.reset();
  store_.reset();
}

std::optional<std::string> SeparateCatalogSink::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

bool SeparateCatalogSink::isOpen() const {
  std::lock_guard lock(mutex_);
  return store_ != nullptr;
}

void SeparateCatalogSink::flush() {
  std::vector<fs::path> batch;
  std::shared_ptr<Importer> importer;
  std::optional<std::string> failed;
  {
    // Opening happens under the lock, so two flushes never open the catalog twice.
    std::lock_guard lock(mutex_);
    if (pending_.empty()) return;
    batch.swap(pending_);
    // Opened with the first batch, so a sink that receives no files creates no database. After a
    // failed opening importer_ is still null, and the next batch tries again.
    if (!importer_) {
      try {
        store_ = std::make_shared<CatalogStore>(path_);
        importer_ = std::make_shared<Importer>(store_, std::make_shared<LibRawDecoder>(), 100,
                                               Importer::defaultConcurrency(), nullptr,
                                               MetadataReader::localCaptureTime);
      } catch (...) {
        // The store may have opened before the importer failed; dropping it makes isOpen answer
        // false.
        store_.reset();
        failure_ = currentErrorDescription();
        failed = failure_;
      }
    }
    // This copy keeps the importer alive for the batch even if finish on another thread resets the
    // member.
    importer = importer_;
  }
  if (failed) {
    // Called without the lock, so the handler may ask failure() or isOpen(). The batch has already
    // left pending_ and is not tried again, hence its size in the report.
    if (onFailure_) onFailure_(eventCatalogFailureText(path_, *failed, batch.size()), batch.size());
    return;
  }
  // Read to the end; only the catalogue matters here, not the figures.
  auto stream = importer->importFiles(batch);
  // Because this blocks until the stream ends, finish closes the store after its last batch has
  // been read through.
  while (stream->next()) {
  }
}

}  // namespace zelto
