// app/sidebar/event_catalog_sink.h: where a card import's copied photos are catalogued.
//
// A card import copies each shoot event into its own folder and hands the
// URLs of the photos that landed to that event's sink, then calls `finish`
// on every sink once its event stream has ended. Two sinks share the
// interface:
//   - `MainCatalogSink` catalogues into the open catalog through the library
//     model, in batches of exactly 20 (the last batch holds the rest), so
//     the photos appear in the library while the import runs; one sink
//     serves every event of a card import that goes to the open catalog;
//   - `SeparateCatalogSink` catalogues into an event catalog of its own,
//     which it opens at its first flush, in batches of at least 20, without
//     touching the library model.
// Both are safe from any thread; `add` of a separate sink that flushes
// returns once that batch has been indexed.
//
// A separate sink whose catalog cannot be opened keeps the files on disk
// uncatalogued and says so: `failure()` holds the newest error text and the
// failure handler hears of every dropped batch; the next flush tries again.
//
// Example:
//   SeparateCatalogSink sink(entry.databaseURL(), reportToUser);
//   sink.add(landedFiles);
//   sink.finish();     // the rest; the event catalog is closed again
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zelto {

class CatalogStore;
class Importer;
class LibraryModel;

class EventCatalogSink {
 public:
  virtual ~EventCatalogSink() = default;
  /// Takes photos that have landed in the event folder.
  virtual void add(const std::vector<std::filesystem::path>& files) = 0;
  /// Catalogues whatever is still pending.
  virtual void finish() = 0;
};

/// Collects file URLs and hands them on in batches of `size`, in order.
class ImportBatcher {
 public:
  using Deliver = std::function<void(std::vector<std::filesystem::path>)>;
  ImportBatcher(std::size_t size, Deliver deliver) : size_(size), deliver_(std::move(deliver)) {}

  /// Appends `file`; at `size` pending, delivers them and returns after `deliver`.
  void add(const std::filesystem::path& file);
  /// Delivers any pending files as a last batch; nothing when none.
  void flush();

 private:
  void deliver(std::vector<std::filesystem::path> batch);
  std::size_t size_;
  Deliver deliver_;
  std::mutex pendingMutex_, deliverMutex_;  // deliveries keep the order of their batches
  std::vector<std::filesystem::path> pending_;
};

class MainCatalogSink final : public EventCatalogSink {
 public:
  static constexpr std::size_t batchSize = 20;
  /// `deliver` receives each batch (exactly 20, the last the rest);
  /// `ended`, when given, runs once after the first `finish` delivered the
  /// rest, or at the end of a sink never finished.
  explicit MainCatalogSink(ImportBatcher::Deliver deliver, std::function<void()> ended = {})
      : batcher_(batchSize, std::move(deliver)), ended_(std::move(ended)) {}
  ~MainCatalogSink() override { end(); }
  /// Delivers to `library`'s importer on the GUI thread (waiting for the
  /// hand-over only, not for the indexing), all batches in one import run
  /// of the library, so that its notice counts the whole import. Made on
  /// the GUI thread.
  static std::unique_ptr<MainCatalogSink> forLibrary(LibraryModel& library);

  void add(const std::vector<std::filesystem::path>& files) override;
  void finish() override;

 private:
  void end();
  ImportBatcher batcher_;
  std::function<void()> ended_;
  std::once_flag endOnce_;
};

class SeparateCatalogSink final : public EventCatalogSink {
 public:
  static constexpr std::size_t batchSize = 20;
  /// Told the text of each failure to open the event catalog, with the
  /// number of photos left uncatalogued.
  using FailureHandler = std::function<void(const std::string& message, std::size_t files)>;

  explicit SeparateCatalogSink(std::filesystem::path databasePath, FailureHandler onFailure = nullptr);
  ~SeparateCatalogSink() override;

  void add(const std::vector<std::filesystem::path>& files) override;
  /// Flushes the rest, then closes the event catalog.
  void finish() override;

  const std::filesystem::path& path() const { return path_; }
  std::optional<std::string> failure() const;
  bool isOpen() const;

 private:
  void flush();

  const std::filesystem::path path_;
  FailureHandler onFailure_;
  mutable std::mutex mutex_;
  std::shared_ptr<CatalogStore> store_;
  std::shared_ptr<Importer> importer_;
  std::vector<std::filesystem::path> pending_;
  std::optional<std::string> failure_;
};

/// "Could not open the event catalog <path>: <error>. N photo(s) stay in the
/// event folder but are not catalogued."
std::string eventCatalogFailureText(const std::filesystem::path& databasePath,
                                    const std::string& error, std::size_t files);

}  // namespace zelto
