// files/disk_preview_cache.h: previews kept as JPEG files across launches.
//
// One folder holds one file per (photo, recipe hash, tier); the file name
// carries the key, the source stamp and the undersized mark, so the index
// is rebuilt from a directory listing alone (names, sizes, dates) on first
// use, never when the cache is created. Entries are valid only while the
// stamp matches. The cache is capped by the summed file size; when a store
// pushes the total over the cap, least recently used files go until the
// total is at nine tenths of it. Recency is a tick per use in this process
// and the file's modification date (renewed on every hit) across launches.
// Files are written to a temporary name and renamed into place. No member
// reports an error: every file-system failure is absorbed. Safe from any
// thread; encoding, writing and decoding run outside the lock.
//
// `storeLater` hands the encode and write to the worker pool (one write at
// a time, in order) so a freshly made preview reaches its caller first.
// Until its file is in place, loads of that key and version answer with the
// image itself: nobody reads half a file or makes the preview again. A
// failed write only loses the entry; the cache waits for queued writes
// before it goes away.
//
// File names: <image id>_<recipe hash>_<tier letter>_<mtime ns>_<size>[u].jpg,
// numbers in lower-case hexadecimal of their 64 bits, e.g.
// 2a_9f3a6c1d2e4b5a70_g_17979cfe3d85cd15_1800000.jpg.
//
// Example:
//   DiskPreviewCache disk(DiskPreviewCache::defaultDirectory(),
//                         DiskPreviewCache::maxBytesFromDefaults(defaults));
//   disk.store(image, key, stamp, false);
//   disk.storeLater(imageRef, key, stamp, false);   // returns at once
//   if (auto hit = disk.load(key, stamp)) show(hit->first);
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "files/preview_types.h"
#include "platform/dispatch/serial_queue.h"

namespace zelto {

class UserDefaults;

class DiskPreviewCache {
 public:
  struct Entry {
    std::string filename;
    SourceStamp stamp;
    bool isUndersized = false;
    std::int64_t bytes = 0;
    std::uint64_t tick = 0;
  };
  struct ParsedName {
    std::string entryKey;
    SourceStamp stamp;
    bool isUndersized = false;
    bool operator==(const ParsedName&) const = default;
  };

  static constexpr std::int64_t defaultMaxBytes = 2'147'483'648;
  static constexpr double jpegQuality = 0.82;

  explicit DiskPreviewCache(std::filesystem::path directory,
                            std::int64_t maxBytes = defaultMaxBytes);
  DiskPreviewCache(const DiskPreviewCache&) = delete;
  DiskPreviewCache& operator=(const DiskPreviewCache&) = delete;

  /// "Zelto/Previews-v2" in the user's caches folder (not created). Also
  /// deletes the retired "Zelto/Previews" folder there in the background.
  static std::filesystem::path defaultDirectory();
  /// The user default "previewCacheGB" (2 when absent or not a number),
  /// at least 0.25, × 10^9 bytes.
  static std::int64_t maxBytesFromDefaults(const UserDefaults& defaults);

  static std::string entryKey(const PreviewKey& key);
  static std::string fileName(const PreviewKey& key, SourceStamp stamp, bool isUndersized);
  static std::optional<ParsedName> parseFileName(const std::string& name);

  /// The stored preview of this version; counts a hit or a miss. A file
  /// that no longer decodes is deleted and the load counts as a miss.
  std::optional<std::pair<ImageRef, bool>> load(const PreviewKey& key, SourceStamp stamp);
  /// The stored preview whatever its stamp, with the stamp it was stored
  /// under; counts and changes nothing.
  struct Stored {
    ImageRef image;
    bool isUndersized = false;
    SourceStamp stamp;
  };
  std::optional<Stored> loadIgnoringStamp(const PreviewKey& key);
  /// Encodes at quality 0.82 and writes atomically, replacing the key's
  /// older file, then evicts (never this key).
  void store(const Image& image, const PreviewKey& key, SourceStamp stamp, bool isUndersized);
  /// `store` on the worker pool; the image answers loads of this key and
  /// stamp until then. A later store of the key or `removeAll` drops a
  /// write that has not been recorded yet.
  void storeLater(ImageRef image, const PreviewKey& key, SourceStamp stamp, bool isUndersized);
  /// Blocks until every `storeLater` made so far has finished.
  void waitForWrites();
  void removeAll();
  std::int64_t totalBytes();
  std::int64_t count();
  /// (hits, misses) of stamp-matched loads since creation.
  std::pair<std::int64_t, std::int64_t> counters() const;

  const std::filesystem::path& directory() const { return directory_; }
  std::int64_t maxBytes() const { return maxBytes_; }

 private:
  struct Pending {
    ImageRef image;
    SourceStamp stamp;
    bool isUndersized = false;
    std::uint64_t serial = 0;
  };
  struct Written {
    std::string filename;
    std::int64_t bytes = 0;
  };
  std::optional<Written> write(const Image& image, const PreviewKey& key, SourceStamp stamp,
                               bool isUndersized);
  void record(const std::string& key, const Written& file, SourceStamp stamp,
              bool isUndersized);                              // under lock_
  void writeLater(const PreviewKey& key, std::uint64_t serial);
  void loadIndexIfNeeded();                                    // under lock_
  void evictIfNeeded(const std::string* protectedKey);         // under lock_
  void removeEntry(std::unordered_map<std::string, Entry>::iterator it);  // under lock_

  const std::filesystem::path directory_;
  const std::int64_t maxBytes_;
  mutable std::mutex lock_;
  std::unordered_map<std::string, Entry> index_;
  bool loaded_ = false;
  std::int64_t total_ = 0;
  std::uint64_t clock_ = 0;
  std::int64_t hits_ = 0;
  std::int64_t misses_ = 0;
  std::unordered_map<std::string, Pending> pending_;
  std::uint64_t nextSerial_ = 0;
  // Last: destroyed first, so queued writes finish while the rest is whole.
  SerialQueue writes_;
};

}  // namespace zelto
