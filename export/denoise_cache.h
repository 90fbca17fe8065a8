// export/denoise_cache.h: denoised source images kept in memory and on disk.
//
// Memory: an ordered list, least recently used first, evicted from the
// front while its cost (width x height x 8 bytes an entry) is above
// `budgetBytes`, never evicting the entry just added; emptied by a memory
// warning or critical level (render/memory_pressure_monitor.h). The budget
// follows physical memory: an eighth of it, within 1 and 4 GiB.
//
// Disk: one file per source file and texture size in the user's own folder
// $XDG_CACHE_HOME/Zelto/denoise (mode 0700; refused when it is a symbolic
// link or another user's), files mode 0600, cleaned oldest first under
// `diskBudgetBytes` (12 GiB) after each write. Writes and clean-ups run in
// order on one serial queue ("zelto.denoise.cache", utility priority); a
// file is written under a ".part" name and renamed into place, so a file of
// the final name is always complete, and an existing file is never
// rewritten. A disk hit sets the file's modification time to now, so the
// clean-up goes least recently used first.
//
// File (all integers unsigned 32-bit little-endian):
//   "ZDN1", width, height, rows per band R (256), then for each of
//   ceil(height / R) bands its length L (never 0) and L bytes: one zstd
//   frame of the band's rows, width x 8 bytes a row (four little-endian
//   half floats R, G, B, A a pixel). Bytes after the last band are ignored.
// Name: "<fingerprint>-<width>x<height>-<f|u>-v3.zdn" for a result of the
// classical stand-in, "<fingerprint>-<width>x<height>-<f|u>-<denoiser>-v3.zdn"
// for one of another denoiser (a model: "model-" and the model file's
// fingerprint). The fingerprint is "%016llx-%lld-%lld" of FNV-1a of the
// path, the size and the modification time in milliseconds. Files of the
// stand-in keep the name they had before the denoiser was recorded: until
// then no model was installed where they were made. Any fault of a file (short, other size, zero rows
// per band, band table outside the file, zero length, failed decompression,
// wrong band size) is a miss.
//
// Example:
//   DenoiseCache::Key key(photo, *source, "/photos/a.cr2", RawDenoiser::shared().identity());
//   if (auto t = DenoiseCache::shared().texture(key, device)) use(t);
//   DenoiseCache::shared().store(denoised, key);
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "export/nl_means_tile_denoiser.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/gpu/device.h"
#include "render/memory_pressure_monitor.h"

namespace zelto {

inline constexpr int kDenoiseCacheBandRows = 256;

class DenoiseCache {
 public:
  struct Key {
    std::int64_t photo = 0;
    bool isFloat = false;  // the source texture is rgba16Float
    int width = 0;
    int height = 0;
    std::optional<std::string> fingerprint;
    std::string denoiser = kStandInDenoiser;  // what made the result (RawDenoiser::identity)

    Key() = default;
    Key(std::int64_t photo, bool isFloat, int width, int height, std::optional<std::string> fingerprint,
        std::string denoiser = kStandInDenoiser)
        : photo(photo),
          isFloat(isFloat),
          width(width),
          height(height),
          fingerprint(std::move(fingerprint)),
          denoiser(std::move(denoiser)) {}
    /// The key of the result of `denoiser` on `texture` of `photo`, from `source`'s file.
    Key(std::int64_t photo, const Texture& texture, const std::optional<std::filesystem::path>& source,
        std::string denoiser);
    bool operator==(const Key&) const = default;
  };

  struct Options {
    std::optional<std::int64_t> budgetBytes;             // absent: from the memory the process may use
    std::optional<std::filesystem::path> directory;       // absent: the user's cache folder
    MemoryPressureMonitor::Options pressure;              // where memory pressure is read
  };

  DenoiseCache() : DenoiseCache(Options{}) {}
  explicit DenoiseCache(Options options);
  /// Waits for the queued writes.
  ~DenoiseCache();

  static DenoiseCache& shared();
  /// $XDG_CACHE_HOME/Zelto/denoise.
  static std::filesystem::path defaultDirectory();
  /// An eighth of physical memory, within 1 and 4 GiB; inside a memory
  /// limit at most an eighth of what the limit leaves caches.
  static std::int64_t memoryBudgetFor(const MemoryLimit& memory);
  static std::optional<std::string> fingerprint(const std::filesystem::path& file);
  static std::string fileName(const Key& key);

  std::int64_t budgetBytes() const;
  void setBudgetBytes(std::int64_t bytes);
  std::int64_t diskBudgetBytes() const;
  void setDiskBudgetBytes(std::int64_t bytes);
  const std::filesystem::path& directory() const { return directory_; }

  /// Memory only; never touches the disk. A memory hit may have been made
  /// by another device (Texture::belongsTo); the caller copies it over.
  std::shared_ptr<Texture> cachedTexture(const Key& key);
  /// Memory, then disk (a texture of `device`); blocking.
  std::shared_ptr<Texture> texture(const Key& key, const std::shared_ptr<Device>& device);
  /// The same on a worker of the shared pool; a memory hit is ready at once.
  std::future<std::shared_ptr<Texture>> fetchTexture(const Key& key, const std::shared_ptr<Device>& device);
  /// Keeps `texture` in memory and, for a key with a fingerprint, queues its file.
  void store(const std::shared_ptr<Texture>& texture, const Key& key);
  void purgeMemory();
  std::size_t memoryEntryCount() const;
  /// Blocks until every queued write and clean-up has run.
  void waitUntilIdle();

  /// Writes an rgba16Float texture's file (others are skipped); throws FsError.
  void writeFile(const Texture& texture, const std::filesystem::path& file) const;
  /// The texture of a file of `width` x `height`, or nullptr for any fault.
  static std::shared_ptr<Texture> readFile(const std::filesystem::path& file, int width, int height, Device& device);
  /// Deletes the oldest files while the folder holds more than the disk budget, keeping at least one.
  void trimDisk() const;

 private:
  struct Entry {
    Key key;
    std::shared_ptr<Texture> texture;
  };
  void insertInMemory(const std::shared_ptr<Texture>& texture, const Key& key);
  /// False when the folder is a link, not a folder or not ours.
  bool folderIsSafe() const;

  std::filesystem::path directory_;
  mutable std::mutex lock_;
  std::list<Entry> entries_;
  std::int64_t budgetBytes_ = 0;
  std::int64_t diskBudgetBytes_ = std::int64_t{12} << 30;
  SerialQueue io_;
  MemoryPressureMonitor pressure_;  // last: its thread stops before the rest goes
};

}  // namespace zelto
