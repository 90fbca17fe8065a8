// files/importer.h: indexing RAW files where they lie into the catalog.
//
// For each file: the partial content hash, the RAW metadata, rating/flag/
// label from an existing XMP sidecar and the GPS position and place become
// one `NewImage` (its capture time from the importer's capture-time reader
// when it has one and finds a date, else the decoder's); photos go to the
// catalog in batches of `batchSize`, one catalog write each, or sooner once
// the first of a batch has waited a second for the rest (a file that hangs
// holds none back), and the catalog reports known hashes or paths as
// duplicates. Files are read on the shared worker pool at utility priority,
// at most `concurrency` at a time; only the import's own thread touches
// the progress record and the pending batch. Every file found is counted in
// `scanned` as the walk finds it. A file is opened through the RAW file
// opener (raw/raw_file_opener.h) and its hash read on the opener's threads
// within a deadline: one whose open has not answered within 2 s is put
// aside (its open goes on) and looked at again once every other file has
// been read, until it answers or the opener's verdict says that it does not;
// such a file is left out and named in `unanswered`. Progress arrives through an
// `ImportStream` that keeps only the newest value: after each batch, and
// as the counts change (the first file found at once, then at most every
// 250 ms); dropping the stream (or `cancel`) stops taking files, writes
// what was prepared at once, waits for the reads under way a moment only,
// and records no rate metric; its last value has `cancelled` set. Nothing
// is thrown: progress values are the whole report.
//
// Example:
//   auto importer = std::make_shared<Importer>(store, decoder, 100, 4);
//   auto stream = importer->importFolder("/photos");
//   while (auto p = stream->next()) show(*p);   // the last has finished set
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <string>
#include <vector>

#include "catalog/catalog_store.h"
#include "files/raw_file_scanner.h"
#include "raw/raw_decoder.h"

namespace zelto {

struct ImportProgress {
  std::int64_t scanned = 0;
  std::int64_t imported = 0;
  std::int64_t duplicates = 0;
  std::int64_t failed = 0;
  bool finished = false;
  std::optional<ImageID> duplicateOf;  // the catalogued photo the latest duplicate matched
  std::vector<std::filesystem::path> leftOut;  // a folder's files passed over as not RAW photos, once finished
  // Files that could not be read (they count among `failed`), and the names
  // of the first kMaxUnreadNames of them in the order they failed.
  std::int64_t unreadCount = 0;
  std::vector<std::string> unread;
  static constexpr std::size_t kMaxUnreadNames = 20;
  // Photos imported without their sidecar, which was no regular file or
  // too large to read (files/sidecar_file.h), and the first kMaxUnreadNames
  // of those sidecars: "IMG_1.xmp (not a regular file)".
  std::int64_t leftSidecarCount = 0;
  std::vector<std::string> leftSidecars;
  // Files that did not answer (their volume held their open or their
  // reads past the opener's verdict): they count among `failed`, not among
  // `unreadCount`, and the first kMaxUnreadNames of them are named.
  std::int64_t unansweredCount = 0;
  std::vector<std::string> unanswered;
  // The import was cancelled: files found and not read count nowhere.
  bool cancelled = false;
  /// Adds `other`'s counts and names to these (names up to kMaxUnreadNames
  /// each), as for imports shown as one; `finished` and `duplicateOf` are the caller's.
  void add(const ImportProgress& other);
  bool operator==(const ImportProgress&) const = default;
};

/// Newest-value-only progress of one import. `next` waits for a value
/// newer than the last one taken; nullopt once the last value was taken.
class ImportStream {
 public:
  ImportStream() = default;
  ~ImportStream();
  ImportStream(const ImportStream&) = delete;
  ImportStream& operator=(const ImportStream&) = delete;

  std::optional<ImportProgress> next();
  void cancel();

 private:
  friend class Importer;
  void deliver(const ImportProgress& p);
  void finish();
  std::mutex m_;
  std::condition_variable cv_;
  std::optional<ImportProgress> pending_;
  bool ended_ = false;
  std::jthread task_;
};

class Importer : public std::enable_shared_from_this<Importer> {
 public:
  using NewImagesCallback = std::function<void(const std::vector<InsertResult>&)>;
  /// A photo's capture time, read beside the decoder (the application reads
  /// the date tags the import planner groups by); nothing leaves the
  /// decoder's date.
  using CaptureTimeReader = std::function<std::optional<TimePoint>(const std::filesystem::path&)>;

  Importer(std::shared_ptr<CatalogStore> store, std::shared_ptr<const RawDecoder> decoder,
           std::int64_t batchSize, std::int64_t concurrency,
           NewImagesCallback onNewImages = nullptr, CaptureTimeReader captureTime = nullptr);

  /// max(cores − 2, 2): what the application creates importers with.
  static std::int64_t defaultConcurrency();

  /// Indexes every RAW file under `folder` while the scan runs. The
  /// importer must be owned by a shared_ptr; the import holds it.
  std::unique_ptr<ImportStream> importFolder(const std::filesystem::path& folder);
  /// Indexes the given files: names without a RAW extension, missing
  /// files and non-regular files are dropped uncounted.
  std::unique_ptr<ImportStream> importFiles(const std::vector<std::filesystem::path>& files);

  /// One file's catalog description; nullopt when it cannot be read or
  /// does not answer.
  std::optional<NewImage> makeNewImage(const ScannedFile& file) const;

 private:
  /// The source's next file by a time: a file, none yet, or the end.
  struct Next {
    std::optional<ScannedFile> file;
    bool ended = false;
  };
  using Source = std::function<Next(std::chrono::steady_clock::time_point)>;
  /// How long a file's open is waited for: a first look, or until the
  /// file answers or the opener's verdict says that it does not.
  enum class Patience { firstLook, untilVerdict };
  struct FileRead {
    enum class Outcome { photo, unreadable, unanswered, putAside };
    Outcome outcome = Outcome::unreadable;
    std::optional<NewImage> image;  // with Outcome::photo
  };
  FileRead readFile(const ScannedFile& file, Patience patience) const;
  void run(std::stop_token stop, ImportStream& stream, Source source, const char* metric,
           std::optional<std::filesystem::path> sourceURL, std::function<std::vector<std::filesystem::path>()> leftOut = {});

  std::shared_ptr<CatalogStore> store_;
  std::shared_ptr<const RawDecoder> decoder_;
  std::int64_t batchSize_;
  std::int64_t concurrency_;
  NewImagesCallback onNewImages_;
  CaptureTimeReader captureTime_;
};

}  // namespace zelto
