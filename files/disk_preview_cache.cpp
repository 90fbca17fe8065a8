/*
 * Keeps previews as JPEG files in one folder, with an in-memory index that drops the least
 * recently used ones once a byte limit is passed. File names carry the key and the source's stamp,
 * so the index is rebuilt from a directory listing on first use. store writes in the calling
 * thread; storeLater parks the image in pending_, where loads find it, until a queued task has
 * written it. lock_ guards the index, the pending images and the counters but is released while
 * images are encoded, decoded or written, so those paths check the state again afterwards.
 */
#include "files/disk_preview_cache.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "files/preview_coding.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/worker_pool.h"
#include "platform/fs/app_folders.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

// 64 bits need at most 16 hex digits, so the conversion always fits. to_chars writes no
// terminator, hence the length taken from r.ptr.
std::string hex(std::uint64_t v) {
  char buf[17];
  auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  return std::string(buf, r.ptr);
}

// Accepts one leading plus sign, which from_chars would refuse. Empty input, trailing characters
// and values beyond 64 bits give nullopt.
std::optional<std::uint64_t> parseHex(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

DiskPreviewCache::DiskPreviewCache(fs::path directory, std::int64_t maxBytes)
    : directory_(std::move(directory)),
      maxBytes_(maxBytes),
      writes_(WorkerPool::shared(), "preview.disk.writes", Priority::utility) {}

fs::path DiskPreviewCache::defaultDirectory() {
  const AppFolders folders = AppFolders::fromEnvironment();
  fs::path base = folders.caches.empty() ? folders.temporary / "Zelto" : folders.caches;
  fs::path retired = base / "Previews";
  std::error_code ec;
  if (fs::exists(retired, ec)) {
    // Deleting a large folder can take long, so it is left to a background task. The path is
    // captured by copy because this function has returned by then.
    WorkerPool::shared().submit(
        [retired] {
          std::error_code ignored;
          fs::remove_all(retired, ignored);
        },
        Priority::background);
  }
  return base / "Previews-v2";
}

std::int64_t DiskPreviewCache::maxBytesFromDefaults(const UserDefaults& defaults) {
  // A missing or non-numeric setting means 2, that is 2'000'000'000 bytes. Smaller settings are
  // raised to a quarter: 0.1 gives 250'000'000.
  double gb = 2;
  if (auto v = defaults.value("previewCacheGB"); v && v->is_number()) gb = v->get<double>();
  if (!(gb >= 0.25)) gb = 0.25;  // also catches NaN
  return static_cast<std::int64_t>(gb * 1e9);
}

// The stamp is left out on purpose: an image, recipe and tier share one entry, and a preview of a
// changed source replaces the older one.
std::string DiskPreviewCache::entryKey(const PreviewKey& key) {
  return hex(static_cast<std::uint64_t>(key.imageID.rawValue)) + "_" + hex(key.recipeHash) + "_" +
         codeLetter(key.tier);
}

// Signed values are written as their unsigned bit pattern, so negative ones survive the round trip
// through parseFileName. The mark `u` is no hex digit and cannot be mistaken for part of the size.
std::string DiskPreviewCache::fileName(const PreviewKey& key, SourceStamp stamp,
                                       bool isUndersized) {
  return entryKey(key) + "_" + hex(static_cast<std::uint64_t>(stamp.mtimeNanos)) + "_" +
         hex(static_cast<std::uint64_t>(stamp.size)) + (isUndersized ? "u" : "") + ".jpg";
}

// Reverses fileName. "a_b_c_10_20u.jpg" yields the entry key "a_b_c", the stamp 16 and 32, and the
// undersized flag. The first three pieces are joined again without being checked; the wrong number
// of pieces or a bad stamp gives nullopt.
std::optional<DiskPreviewCache::ParsedName> DiskPreviewCache::parseFileName(
    const std::string& name) {
  constexpr std::string_view suffix = ".jpg";
  if (name.size() < suffix.size() || name.compare(name.size() - 4, 4, suffix) != 0) {
    return std::nullopt;
  }
  const std::string_view rest(name.data(), name.size() - 4);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    auto pos = rest.find('_', start);
    pieces.push_back(rest.substr(start, pos == std::string_view::npos ? pos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  if (pieces.size() != 5) return std::nullopt;
  ParsedName out;
  std::string_view last = pieces[4];
  if (!last.empty() && last.back() == 'u') {
    out.isUndersized = true;
    last.remove_suffix(1);
  }
  auto mtime = parseHex(pieces[3]);
  auto size = parseHex(last);
  if (!mtime || !size) return std::nullopt;
  out.stamp = {static_cast<std::int64_t>(*mtime), static_cast<std::int64_t>(*size)};
  out.entryKey = std::string(pieces[0]) + "_" + std::string(pieces[1]) + "_" + std::string(pieces[2]);
  return out;
}

// The caller holds lock_. Runs once per cache object.
void DiskPreviewCache::loadIndexIfNeeded() {
  if (loaded_) return;
  // Set before the scan, so a folder that cannot be opened leaves an empty index and is not tried
  // again on every call.
  loaded_ = true;
  struct Item {
    ParsedName parsed;
    std::string name;
    std::int64_t size;
    fs::file_time_type date;
  };
  std::vector<Item> items;
  std::error_code ec;
  fs::directory_iterator it(directory_, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    auto parsed = parseFileName(name);
    if (!parsed) {
      // Names containing .tmp are cleared away; other names that do not parse are left alone and
      // not counted.
      if (name.find(".tmp") != std::string::npos) {
        std::error_code ignored;
        fs::remove(it->path(), ignored);
      }
      continue;
    }
    std::error_code e1, e2;
    auto size = it->file_size(e1);
    auto date = it->last_write_time(e2);
    // A file whose date cannot be read sorts as the oldest and is therefore evicted first.
    items.push_back({*parsed, name, e1 ? 0 : static_cast<std::int64_t>(size),
                     e2 ? fs::file_time_type::min() : date});
  }
  // Ticks are handed out from the oldest file to the newest, which carries the order of use over
  // from the previous run.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.date < b.date; });
  for (const Item& item : items) {
    ++clock_;
    // Two files may share an entry key, for example with different stamps. The later one wins, and
    // the earlier file is deleted with its bytes taken off the total.
    if (auto old = index_.find(item.parsed.entryKey); old != index_.end()) removeEntry(old);
    index_[item.parsed.entryKey] =
        Entry{item.name, item.parsed.stamp, item.parsed.isUndersized, item.size, clock_};
    total_ += item.size;
  }
  // The folder may already exceed the limit, for instance after the limit was lowered.
  evictIfNeeded(nullptr);
}

// The caller holds lock_. The index entry goes even if the file cannot be deleted, and `it` is
// invalid afterwards.
void DiskPreviewCache::removeEntry(std::unordered_map<std::string, Entry>::iterator it) {
  total_ -= it->second.bytes;
  std::error_code ignored;
  fs::remove(directory_ / it->second.filename, ignored);
  index_.erase(it);
}

// Frees a tenth more than needed, so that not every new preview triggers another eviction: with a
// limit of 1000 bytes nothing happens up to 1000, and at 1001 entries go until 900 or less remain.
// The protected key stays even if it alone exceeds the limit.
void DiskPreviewCache::evictIfNeeded(const std::string* protectedKey) {
  if (total_ <= maxBytes_) return;
  const std::int64_t target = maxBytes_ - maxBytes_ / 10;
  // The keys are copied and sorted first, since removeEntry erases from the map that would
  // otherwise be iterated.
  std::vector<std::pair<std::uint64_t, std::string>> byTick;
  byTick.reserve(index_.size());
  for (const auto& [k, e] : index_) byTick.emplace_back(e.tick, k);
  std::sort(byTick.begin(), byTick.end());
  for (const auto& [tick, k] : byTick) {
    if (protectedKey && k == *protectedKey) continue;
    auto it = index_.find(k);
    if (it == index_.end()) continue;
    removeEntry(it);
    if (total_ <= target) break;
  }
}

std::optional<std::pair<ImageRef, bool>> DiskPreviewCache::load(const PreviewKey& key,
                                                                SourceStamp stamp) {
  const std::string k = entryKey(key);
  std::string filename;
  bool undersized = false;
  {
    std::lock_guard guard(lock_);
    loadIndexIfNeeded();
    // An image still waiting to be written is served from memory, but only for the same stamp;
    // otherwise the index decides.
    if (auto p = pending_.find(k); p != pending_.end() && p->second.stamp == stamp) {
      ++hits_;
      return std::make_pair(p->second.image, p->second.isUndersized);
    }
    auto it = index_.find(k);
    // An entry with another stamp counts as a miss but is not deleted. loadIgnoringStamp can still
    // show it until record replaces it.
    if (it == index_.end() || it->second.stamp != stamp) {
      ++misses_;
      return std::nullopt;
    }
    ++hits_;
    it->second.tick = ++clock_;
    filename = it->second.filename;
    undersized = it->second.isUndersized;
  }
  const fs::path file = directory_ / filename;
  if (ImageRef image = loadImage(file)) {
    std::error_code ignored;
    // Moves the file's date to now, because the next run orders the entries by date and does not
    // know the ticks.
    fs::last_write_time(file, fs::file_time_type::clock::now(), ignored);
    return std::make_pair(std::move(image), undersized);
  }
  std::lock_guard guard(lock_);
  // The entry may have been evicted or replaced while the lock was released. It is removed only if
  // it still names the file that failed to load.
  if (auto it = index_.find(k); it != index_.end() && it->second.filename == filename) {
    removeEntry(it);
  }
  // The hit was counted before the file was read, so it is taken back and becomes a miss.
  --hits_;
  ++misses_;
  return std::nullopt;
}

// Returns whatever is held for the key, along with its stamp so that the caller can tell whether
// it is current. It changes neither the counters nor the order of use, and leaves an unreadable
// file in place.
std::optional<DiskPreviewCache::Stored> DiskPreviewCache::loadIgnoringStamp(const PreviewKey& key) {
  fs::path file;
  Stored stored;
  {
    std::lock_guard guard(lock_);
    loadIndexIfNeeded();
    const std::string k = entryKey(key);
    if (auto p = pending_.find(k); p != pending_.end()) {
      return Stored{p->second.image, p->second.isUndersized, p->second.stamp};
    }
    auto it = index_.find(k);
    if (it == index_.end()) return std::nullopt;
    file = directory_ / it->second.filename;
    stored.isUndersized = it->second.isUndersized;
    stored.stamp = it->second.stamp;
  }
  stored.image = loadImage(file);
  if (!stored.image) return std::nullopt;
  return stored;
}

// Encodes and writes without touching the index, so it runs without the lock; record must follow
// for the file to be counted.
std::optional<DiskPreviewCache::Written> DiskPreviewCache::write(const Image& image,
                                                                 const PreviewKey& key,
                                                                 SourceStamp stamp,
                                                                 bool isUndersized) {
  auto jpeg = encodeImage(image, "public.jpeg", jpegQuality);
  if (!jpeg) return std::nullopt;
  Written file{fileName(key, stamp, isUndersized), static_cast<std::int64_t>(jpeg->size())};
  std::error_code ignored;
  // Done on each write, because removeAll deletes the folder itself.
  fs::create_directories(directory_, ignored);
  try {
    writeFileAtomically(directory_ / file.filename,
                        std::string_view(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()));
  } catch (const FsError&) {
    return std::nullopt;  // a preview that cannot be written (full disk, no folder) is only a later miss
  }
  return file;
}

// The caller holds lock_ and has already written the file.
void DiskPreviewCache::record(const std::string& k, const Written& file, SourceStamp stamp,
                              bool isUndersized) {
  loadIndexIfNeeded();
  pending_.erase(k);  // what is recorded now supersedes a write still queued
  if (auto it = index_.find(k); it != index_.end()) {
    // Under another name the old file is obsolete and is deleted. Under the same name the new data
    // has already replaced it, so only the old byte count is withdrawn. That also covers a first
    // scan, just above, that has already counted the new file.
    if (it->second.filename != file.filename) {
      removeEntry(it);
    } else {
      total_ -= it->second.bytes;
      index_.erase(it);
    }
  }
  index_[k] = Entry{file.filename, stamp, isUndersized, file.bytes, ++clock_};
  total_ += file.bytes;
  evictIfNeeded(&k);
}

void DiskPreviewCache::store(const Image& image, const PreviewKey& key, SourceStamp stamp,
                             bool isUndersized) {
  const auto file = write(image, key, stamp, isUndersized);
  if (!file) return;
  std::lock_guard guard(lock_);
  record(entryKey(key), *file, stamp, isUndersized);
}

void DiskPreviewCache::storeLater(ImageRef image, const PreviewKey& key, SourceStamp stamp,
                                  bool isUndersized) {
  if (!image) return;
  std::uint64_t serial;
  {
    std::lock_guard guard(lock_);
    // The serial tells this request apart from later ones for the same key. A second storeLater
    // replaces the pending image, and the first task then finds a foreign serial and stops.
    serial = ++nextSerial_;
    pending_[entryKey(key)] = Pending{std::move(image), stamp, isUndersized, serial};
  }
  writes_.async([this, key, serial] { writeLater(key, serial); });
}

void DiskPreviewCache::writeLater(const PreviewKey& key, std::uint64_t serial) {
  const std::string k = entryKey(key);
  Pending job;
  {
    std::lock_guard guard(lock_);
    auto p = pending_.find(k);
    if (p == pending_.end() || p->second.serial != serial) return;  // superseded or cleared
    // Copying the job keeps the image alive while it is encoded, even if the pending entry is
    // erased in the meantime.
    job = p->second;
  }
  const auto file = write(*job.image, key, job.stamp, job.isUndersized);
  std::lock_guard guard(lock_);
  auto p = pending_.find(k);
  if (p != pending_.end() && p->second.serial == serial) {
    if (file) {
      // record erases the pending entry itself, so `p` must not be used after this call.
      record(k, *file, job.stamp, job.isUndersized);
    } else {
      // After a failed write the image is given up, and later loads for this key no longer find it
      // in memory.
      pending_.erase(p);
    }
    return;
  }
  // Cleared or replaced while writing: the file is not kept, unless the
  // index already names it (a newer store of the same name wrote it).
  if (!file) return;
  if (auto it = index_.find(k); it == index_.end() || it->second.filename != file->filename) {
    std::error_code ignored;
    fs::remove(directory_ / file->filename, ignored);
  }
}

void DiskPreviewCache::waitForWrites() { writes_.waitUntilIdle(); }

void DiskPreviewCache::removeAll() {
  // Held during the deletion, so lookups wait. A write already in progress finds its pending entry
  // gone and deletes its own file.
  std::lock_guard guard(lock_);
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
  index_.clear();
  pending_.clear();
  total_ = 0;
  // An emptied folder matches the empty index, so no scan is needed. The serial counter is not
  // reset, which keeps older queued tasks from matching new requests.
  loaded_ = true;
}

std::int64_t DiskPreviewCache::totalBytes() {
  std::lock_guard guard(lock_);
  loadIndexIfNeeded();
  return total_;
}

// Counts the files in the index; images still waiting in pending_ are not included.
std::int64_t DiskPreviewCache::count() {
  std::lock_guard guard(lock_);
  loadIndexIfNeeded();
  return static_cast<std::int64_t>(index_.size());
}

// Hits first, then misses. Only load changes them, and removeAll does not reset them.
std::pair<std::int64_t, std::int64_t> DiskPreviewCache::counters() const {
  std::lock_guard guard(lock_);
  return {hits_, misses_};
}

}  // namespace zelto
